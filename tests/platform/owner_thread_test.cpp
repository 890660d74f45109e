// The owner-thread queue, the thread class built on it and the notify window: calls handed to
// the owner run there, in order, with their failures carried back; waiting for a thread keeps the
// owner's queue (and only it) serviced.
#include "platform/owner_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/notify_window.h"
#include "platform/serial_device.h"
#include "platform/thread.h"
#include "tests/fakes/test_support.h"

namespace {

using platform::TOwnerQueue;

// Three calls and one throwing call are handed over from another thread while the owner keeps
// servicing until the sender ends. The count of 4 shows that WaitAndService also counts the call
// that threw, whose exception reached the sender's Send rather than the owner.
TEST(OwnerQueueTest, CallsRunOnTheOwnerInOrderAndFailuresTravelBack) {
  const auto Queue = TOwnerQueue::Current();
  const std::thread::id Owner = std::this_thread::get_id();
  std::vector<int> Ran;
  // Ran is written only by calls that run on the owner, and the sender's Send does not return
  // until its call has run, so the vector needs no lock.
  auto Sender = std::async(std::launch::async, [&] {
    for (int I = 0; I < 3; ++I)
      Queue->Send([&, I] {
        EXPECT_EQ(std::this_thread::get_id(), Owner);
        Ran.push_back(I);
      });
    try {
      Queue->Send([] { throw std::runtime_error("refused"); });
    } catch (const std::runtime_error& E) {
      return std::string(E.what());
    }
    return std::string("nothing raised");
  });
  int Serviced = 0;
  // Polling the future without waiting, together with the bounded WaitAndService, lets the loop
  // notice that the sender has finished.
  while (Sender.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    Serviced += Queue->WaitAndService(10);
  EXPECT_EQ(Sender.get(), "refused");
  EXPECT_EQ(Serviced, 4);
  EXPECT_EQ(Ran, (std::vector<int>{0, 1, 2}));
}

// On the owner itself Send runs the call before it returns, so Ran is already true; calling
// Service from any other thread raises logic_error.
TEST(OwnerQueueTest, SendOnTheOwnerRunsAtOnceAndOthersMayNotService) {
  const auto Queue = TOwnerQueue::Current();
  bool Ran = false;
  Queue->Send([&] { Ran = true; });
  EXPECT_TRUE(Ran);
  auto Other = std::async(std::launch::async, [&] {
    try {
      Queue->Service();
    } catch (const std::logic_error&) {
      return true;
    }
    return false;
  });
  EXPECT_TRUE(Other.get());
}

TEST(OwnerQueueTest, WakeHookHearsOfEveryHandOver) {
  const auto Queue = TOwnerQueue::Current();
  // Atomic, because the hook may run on the sending thread rather than on the owner.
  std::atomic<int> Wakes{0};
  Queue->SetWakeHook([&] { ++Wakes; });
  auto Sender = std::async(std::launch::async, [&] {
    Queue->Send([] {});
    Queue->Send([] {});
  });
  while (Sender.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    Queue->WaitAndService(10);
  // The hook is removed before Wakes goes out of scope, because this thread's queue outlives the
  // test.
  Queue->SetWakeHook(nullptr);
  EXPECT_EQ(Wakes.load(), 2);
}

// When the wake hook throws, Send passes the error back to its caller and withdraws its hand-over,
// so nothing stays pending.
TEST(OwnerQueueTest, AWakeHookThatFailsTakesItsHandOverBack) {
  const auto Queue = TOwnerQueue::Current();
  Queue->SetWakeHook([] { throw std::runtime_error("no event loop"); });
  auto Sender = std::async(std::launch::async, [&] {
    try {
      Queue->Send([] {});
    } catch (const std::runtime_error& E) {
      return std::string(E.what());
    }
    return std::string("nothing raised");
  });
  // The owner services nothing before this get, so it returns only because the failed hook made
  // Send give up instead of waiting.
  const std::string Raised = Sender.get();
  Queue->SetWakeHook(nullptr);
  EXPECT_EQ(Raised, "no event loop");
  EXPECT_EQ(Queue->Pending(), 0u);
  // Nothing of it is left behind for the owner to run or to wait for.
  EXPECT_EQ(Queue->WaitAndService(0), 0);
}

// Hand-overs that wait in the owner's queue: a call, and a message to a notify window.
struct TPendingCase {
  const char* Name;
  // True hands the message over through TNotifyWindow::Send, false through Queue->Send.
  bool ThroughWindow;
};

// In each case the sender blocks in its hand-over, and the owner polls Pending until it reads 1 or
// ten seconds pass. The owner then checks that the sender is still waiting and runs the one
// pending item.
TEST(OwnerQueueTest, PendingCountsHandOversUntilTheyRun) {
  const TPendingCase Cases[] = {{"QueueSend", false}, {"NotifyWindowSend", true}};
  const auto Queue = TOwnerQueue::Current();
  for (const TPendingCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    platform::TNotifyWindow Window(
        [](std::uint32_t, std::uintptr_t, std::intptr_t) { return std::intptr_t{1}; });
    EXPECT_EQ(Queue->Pending(), 0u);
    auto Sender = std::async(std::launch::async, [&] {
      if (Case.ThroughWindow)
        Window.Send(platform::WM_USER + 1, 0, 0);
      else
        Queue->Send([] {});
    });
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Queue->Pending() == 0 && std::chrono::steady_clock::now() < Deadline)
      Sender.wait_for(std::chrono::milliseconds(1));
    EXPECT_EQ(Queue->Pending(), 1u) << "the sender waits for the owner";
    EXPECT_EQ(Sender.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // Service runs only what is already pending and returns how many items it ran, here 1.
    EXPECT_EQ(Queue->Service(), 1);
    EXPECT_EQ(Queue->Pending(), 0u);
    // Joins the sender, and passes on anything it threw, before Window is destroyed at the end of
    // the iteration.
    Sender.get();
  }
}

// A thread that hands its owner a number of calls, then ends.
class TSyncingThread : public platform::TThread {
 public:
  explicit TSyncingThread(int Calls) : FCalls(Calls) {}
  // Waiting here ends the body while RanOn and FCalls still exist.
  ~TSyncingThread() override { WaitFor(); }
  std::vector<std::thread::id> RanOn;

 protected:
  // Each Synchronize blocks until the owner runs the call, so the body ends only after the owner
  // has run FCalls calls.
  void Execute() override {
    for (int I = 0; I < FCalls; ++I)
      Synchronize([this] { RanOn.push_back(std::this_thread::get_id()); });
  }

 private:
  int FCalls;
};

// The shared_ptr keeps the queue of an ended thread alive; a Send to it throws logic_error, does
// not run the call and queues nothing.
TEST(OwnerQueueTest, AHandOverToAThreadThatHasEndedIsRefused) {
  std::shared_ptr<TOwnerQueue> Ended;
  // The join makes sure the queue's owner has ended before the Send.
  std::thread([&] { Ended = TOwnerQueue::Current(); }).join();
  bool Ran = false;
  try {
    Ended->Send([&] { Ran = true; });
    ADD_FAILURE() << "nothing raised";
  } catch (const std::logic_error& E) {
    EXPECT_STREQ(E.what(), "a call was handed to a thread that has ended");
  }
  EXPECT_FALSE(Ran);
  EXPECT_EQ(Ended->Pending(), 0u);
}

TEST(ThreadTest, WaitingForTheEndServicesTheOwnerSoABlockedThreadFinishes) {
  TSyncingThread Thread(3);
  Thread.Start();
  Thread.WaitFor();  // the thread is blocked in Synchronize until this services the queue
  EXPECT_TRUE(Thread.Finished());
  // All three calls ran on the test thread, the one inside WaitFor.
  EXPECT_EQ(Thread.RanOn, std::vector<std::thread::id>(3, std::this_thread::get_id()));
}

TEST(ThreadTest, WaitingRunsWhatOthersHandToTheOwnerMeanwhile) {
  // The thread ends only once a call handed to the owner by a third thread has run: the owner is
  // inside WaitFor all that time.
  platform::TStopEvent Release;
  // The body waits for Release, and only the call that Releaser hands to the owner sets it.
  class TWaitingThread : public platform::TThread {
   public:
    explicit TWaitingThread(const platform::TStopEvent& Release) : FRelease(Release) {}
    ~TWaitingThread() override { WaitFor(); }

   protected:
    // A wait of -1 has no limit; its result is ignored.
    void Execute() override { (void)FRelease.Wait(-1); }

   private:
    // Release is declared before Thread, so it outlives the thread and this reference.
    const platform::TStopEvent& FRelease;
  } Thread(Release);
  Thread.Start();
  std::thread::id RanOn;
  auto Releaser = std::async(std::launch::async, [&] {
    // The handed call sets RanOn and then Release, in that order, so RanOn is written before the
    // body can end.
    Thread.OwnerQueue()->Send([&] {
      RanOn = std::this_thread::get_id();
      Release.Set();
    });
  });
  Thread.WaitFor();
  // Releaser's Send returns once its call has run, which happened inside WaitFor.
  Releaser.get();
  EXPECT_EQ(RanOn, std::this_thread::get_id());
}

// The exception escaping Execute reaches the application's recorder with its message, and WaitFor
// itself does not throw.
TEST(ThreadTest, FailureThatEscapesTheBodyGoesToTheApplication) {
  test_support::TExceptionRecorder Recorder;
  class TFailingThread : public platform::TThread {
   public:
    ~TFailingThread() override { WaitFor(); }

   protected:
    void Execute() override { throw std::runtime_error("body failed"); }
  } Thread;
  Thread.Start();
  Thread.WaitFor();
  EXPECT_EQ(Recorder.Messages(), std::vector<std::string>{"body failed"});
}

// Polls Done for up to ten seconds.
bool WithinTenSeconds(const std::function<bool()>& Done) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Done()) {
    // Done is checked before the deadline, so a condition that is met on the last poll still
    // counts as met.
    if (std::chrono::steady_clock::now() > Deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A thread that waits for a release, then ends; its destructor says on which thread it ran.
class TReleasedThread : public platform::TThread {
 public:
  // Both references must stay valid until the destructor has run.
  TReleasedThread(const platform::TStopEvent& Release, std::promise<std::thread::id>& FreedOn)
      : FRelease(Release), FFreedOn(FreedOn) {}
  // WaitFor comes before set_value, so FreedOn becomes ready only after the body has ended; the id
  // shows which thread deleted the object.
  ~TReleasedThread() override {
    WaitFor();
    FFreedOn.set_value(std::this_thread::get_id());
  }
  // Set while the body runs: the thread hands itself over from inside its own body.
  std::unique_ptr<TReleasedThread>* HandOverFromBody = nullptr;

 protected:
  void Execute() override {
    // The unique_ptr that owns this very object is moved to the thread from inside its own body,
    // which leaves the test's pointer empty.
    if (HandOverFromBody) FreeOnTerminate(std::move(*HandOverFromBody));
    (void)FRelease.Wait(-1);
  }

 private:
  const platform::TStopEvent& FRelease;
  std::promise<std::thread::id>& FFreedOn;
};

TEST(ThreadTest, AThreadHandedOverToItselfIsFreedOnItsOwnThreadWithoutAWait) {
  enum THandOver { FromHolderWhileRunning, FromItsOwnBody, AfterTheBodyEnded };
  const struct {
    const char* Name;
    THandOver When;
  } Cases[] = {{"FromHolderWhileRunning", FromHolderWhileRunning},
               {"FromItsOwnBody", FromItsOwnBody},
               {"AfterTheBodyEnded", AfterTheBodyEnded}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A holder that waits for the body would wait for the release that only comes afterwards.
    test_support::TWatchdog Guard("a thread handed over to itself was waited for");
    // LiveCount counts TThread objects that are alive; Before lets each case look only at its own
    // object.
    const int Before = platform::TThread::LiveCount();
    platform::TStopEvent Release;
    std::promise<std::thread::id> FreedOn;
    std::future<std::thread::id> Freed = FreedOn.get_future();
    auto Thread = std::make_unique<TReleasedThread>(Release, FreedOn);
    TReleasedThread* const Raw = Thread.get();
    EXPECT_EQ(platform::TThread::LiveCount(), Before + 1);
    // Set before Start, so the body is sure to see it.
    if (Case.When == FromItsOwnBody) Raw->HandOverFromBody = &Thread;
    Raw->Start();
    if (Case.When == AfterTheBodyEnded) {
      Release.Set();
      // An ASSERT here ends the whole test, not just this case.
      ASSERT_TRUE(WithinTenSeconds([&] { return Raw->Finished(); }));
    }
    if (Case.When == FromHolderWhileRunning) platform::TThread::FreeOnTerminate(std::move(Thread));
    if (Case.When == AfterTheBodyEnded) {
      platform::TThread::FreeOnTerminate(std::move(Thread));
      // Because the body has ended, FreeOnTerminate deletes the object on the calling thread
      // before it returns.
      EXPECT_EQ(platform::TThread::LiveCount(), Before) << "an ended body is freed at once";
    }
    // The holder went on without waiting: the body is still waiting for its release.
    if (Case.When != AfterTheBodyEnded) {
      // The release has not been given yet, so the object must still be alive even though the
      // holder has let go of it.
      EXPECT_EQ(Freed.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    }
    Release.Set();
    ASSERT_EQ(Freed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const std::thread::id FreedBy = Freed.get();
    if (Case.When == AfterTheBodyEnded) {
      EXPECT_EQ(FreedBy, std::this_thread::get_id());
    } else {
      EXPECT_NE(FreedBy, std::this_thread::get_id()) << "freed on its own thread";
    }
    // Polled, because the promise is set in the derived destructor, before the TThread part has
    // been destroyed.
    EXPECT_TRUE(WithinTenSeconds([&] { return platform::TThread::LiveCount() == Before; }));
  }
}

// The window procedure destroys its own window while it handles a message, and the copy of TMarker
// in its closure reports when the closure is destroyed.
TEST(NotifyWindowTest, AWindowFreedInsideItsOwnMessageFinishesThatMessage) {
  // The procedure's closure holds a marker that says when it is destroyed: freeing the window
  // inside the message must not free the procedure while it still runs.
  static std::atomic<bool> ProcedureGone{false};
  struct TMarker {
    TMarker() = default;
    TMarker(const TMarker&) = default;
    // Every TMarker sets the flag when it is destroyed, including the temporary used to build the
    // closure.
    ~TMarker() { ProcedureGone = true; }
  };
  for (const bool FromAnotherThread : {false, true}) {
    SCOPED_TRACE(FromAnotherThread ? "sent from another thread" : "sent on the owner");
    std::unique_ptr<platform::TNotifyWindow> Window;
    // Starts true, so a procedure that never ran fails the check below.
    bool GoneInside = true;
    Window = std::make_unique<platform::TNotifyWindow>(
        [&Window, &GoneInside, Marker = TMarker()](std::uint32_t, std::uintptr_t,
                                                   std::intptr_t) -> std::intptr_t {
          bool& Seen = GoneInside;  // read before the window, and maybe the closure, goes
          // Clears what the temporaries set while the window was being built.
          ProcedureGone = false;
          Window.reset();
          Seen = ProcedureGone;
          // Send returning 5 shows the message ran to its end after the reset.
          return 5;
        });
    std::intptr_t Result = 0;
    if (FromAnotherThread) {
      auto Sender =
          std::async(std::launch::async, [&] { return Window->Send(platform::WM_USER + 1, 0, 0); });
      const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // The deadline makes a sender that never finishes fail the test instead of hanging it.
      while (Sender.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
             std::chrono::steady_clock::now() < Deadline)
        platform::TOwnerQueue::Current()->WaitAndService(10);
      ASSERT_EQ(Sender.wait_for(std::chrono::seconds(0)), std::future_status::ready);
      Result = Sender.get();
    } else {
      Result = Window->Send(platform::WM_USER + 1, 0, 0);
    }
    EXPECT_EQ(Result, 5);
    EXPECT_FALSE(GoneInside) << "the procedure was freed while it ran";
    EXPECT_TRUE(ProcedureGone) << "and is freed once it has returned";
    EXPECT_EQ(Window, nullptr);
    EXPECT_EQ(platform::TNotifyWindow::LiveCount(), 0);
  }
}

// WM_USER+1 is recorded and answered with 7, while WM_USER+2 goes to DefWindowProc, whose answer
// here is 0, and is not recorded. A send from the owner runs at once.
TEST(NotifyWindowTest, MessagesFromOtherThreadsAreHandledOnTheOwner) {
  const std::thread::id Owner = std::this_thread::get_id();
  std::vector<std::uintptr_t> Handled;
  {
    platform::TNotifyWindow Window([&](std::uint32_t Msg, std::uintptr_t WParam, std::intptr_t) {
      EXPECT_EQ(std::this_thread::get_id(), Owner);
      if (Msg != platform::WM_USER + 1) return platform::DefWindowProc(Msg, WParam, 0);
      Handled.push_back(WParam);
      return std::intptr_t{7};
    });
    EXPECT_EQ(platform::TNotifyWindow::LiveCount(), 1);
    auto Sender = std::async(std::launch::async, [&] {
      return std::vector<std::intptr_t>{Window.Send(platform::WM_USER + 1, 32, 0),
                                        Window.Send(platform::WM_USER + 2, 64, 0)};
    });
    while (Sender.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      platform::TOwnerQueue::Current()->WaitAndService(10);
    EXPECT_EQ(Sender.get(), (std::vector<std::intptr_t>{7, 0}));
    EXPECT_EQ(Window.Send(platform::WM_USER + 1, 256, 0), 7) << "sent on the owner: at once";
  }
  // Only 32 and 256 were recorded; leaving the block destroyed the window, so no window is left
  // alive.
  EXPECT_EQ(Handled, (std::vector<std::uintptr_t>{32, 256}));
  EXPECT_EQ(platform::TNotifyWindow::LiveCount(), 0);
}

TEST(StopEventTest, WaitsEndWhenSetAndBoundedWaitsTimeOut) {
  platform::TStopEvent A, B;
  // A wait of 0 does not block, and an unset event reports false.
  EXPECT_FALSE(A.Wait(0));
  // WaitAny returns -1 when it times out.
  EXPECT_EQ(platform::TStopEvent::WaitAny(A, B, 0), -1);
  auto Setter = std::async(std::launch::async, [&] { B.Set(); });
  // Blocks until Setter sets B, then returns B's index, 1.
  EXPECT_EQ(platform::TStopEvent::WaitAny(A, B, -1), 1);
  Setter.get();
  A.Set();
  EXPECT_TRUE(A.Wait(-1));
  // Waiting does not clear the event; A is still set here and on the next line.
  EXPECT_TRUE(A.IsSet());
  EXPECT_EQ(platform::TStopEvent::WaitAny(A, B, -1), 0) << "the first wins when both are set";
}

}  // namespace
