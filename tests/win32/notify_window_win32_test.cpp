// The notify window and the owner-thread queue as Windows has them: real message-only windows,
// hand-overs as sent messages that any message loop of the owner runs, and services that
// dispatch sent messages only.
#include "platform/notify_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/owner_thread.h"
#include "platform/thread.h"
#include "tests/fakes/test_support.h"
#include "tests/win32/win32_test_support.h"
// Last: its macros share our constants' names (WM_USER below is the system's).
#include "platform/win32/windows_api.h"

namespace {

using namespace std::chrono_literals;
using platform::TNotifyWindow;
using platform::TOwnerQueue;

HWND HandleOf(const TNotifyWindow& Window) {
  return reinterpret_cast<HWND>(Window.Handle());
}

// Services the calling thread's queue until Done holds; false after ten seconds.
bool ServiceUntil(const std::function<bool()>& Done) {
  const auto Deadline = std::chrono::steady_clock::now() + 10s;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > Deadline) return false;
    TOwnerQueue::Current()->WaitAndService(10);
  }
  return true;
}

// A message as a window procedure saw it.
struct THeard {
  DWORD Thread;
  std::uint32_t Msg;
  std::uintptr_t WParam;
  std::intptr_t LParam;
};

// A notify window whose procedure keeps what it hears and answers LParam + 1.
class TListeningWindow {
 public:
  TListeningWindow()
      : Window([this](std::uint32_t Msg, std::uintptr_t WParam, std::intptr_t LParam) {
          std::lock_guard Guard(FLock);
          FHeard.push_back({::GetCurrentThreadId(), Msg, WParam, LParam});
          return LParam + 1;
        }) {}
  std::vector<THeard> Heard() const {
    std::lock_guard Guard(FLock);
    return FHeard;
  }
  bool HeardMessage(std::uint32_t Msg) const {
    for (const THeard& Each : Heard())
      if (Each.Msg == Msg) return true;
    return false;
  }

 private:
  mutable std::mutex FLock;
  std::vector<THeard> FHeard;

 public:
  TNotifyWindow Window;
};

TEST(NotifyWindowWin32Test, IsAMessageOnlyWindowOfItsThreadAndGoesWithTheObject) {
  HWND Handle;
  {
    TListeningWindow Listener;
    Handle = HandleOf(Listener.Window);
    ASSERT_TRUE(::IsWindow(Handle));
    char ClassName[64] = {};
    ASSERT_GT(::GetClassNameA(Handle, ClassName, sizeof ClassName), 0);
    EXPECT_STREQ(ClassName, "VyxNotifyWindow");
    EXPECT_EQ(::GetWindowThreadProcessId(Handle, nullptr), ::GetCurrentThreadId());
    EXPECT_FALSE(::IsWindowVisible(Handle));
    // Message-only windows hang under their own parent, not the desktop, and only a search
    // under HWND_MESSAGE finds them.
    const HWND Parent = ::GetAncestor(Handle, GA_PARENT);
    EXPECT_NE(Parent, nullptr);
    EXPECT_NE(Parent, ::GetDesktopWindow());
    bool Found = false;
    for (HWND Each = ::FindWindowExA(HWND_MESSAGE, nullptr, "VyxNotifyWindow", nullptr); Each;
         Each = ::FindWindowExA(HWND_MESSAGE, Each, "VyxNotifyWindow", nullptr))
      Found = Found || Each == Handle;
    EXPECT_TRUE(Found);
    if (win32_test::UnderWine())
      // Wine's FindWindowEx without a parent searches the message-only windows as well.
      std::printf("[  SKIPPED ] not among the top-level windows: Wine searches them all\n");
    else
      EXPECT_EQ(::FindWindowExA(nullptr, nullptr, "VyxNotifyWindow", nullptr), nullptr)
          << "not among the top-level windows";
  }
  EXPECT_FALSE(::IsWindow(Handle));
  EXPECT_EQ(TNotifyWindow::LiveCount(), 0);
}

// Messages that other code sends to the handle with SendMessage from another thread.
struct TRawCase {
  const char* Name;
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  bool ReachesProcedure;  // the system's own messages get the system's handling
  LRESULT Result;
};

TEST(NotifyWindowWin32Test, SendMessageFromAnotherThreadReachesTheProcedureOnTheOwner) {
  const TRawCase Cases[] = {
      {"UserMessage", WM_USER + 1, 32, 7, true, 8},
      {"AppMessageFullWidth", WM_APP + 3, std::numeric_limits<WPARAM>::max(), -2, true, -1},
      {"LargestLParam", WM_USER + 9, 0, std::numeric_limits<LPARAM>::max() - 1, true,
       std::numeric_limits<LPARAM>::max()},
      {"SystemNullMessage", WM_NULL, 5, 6, false, 0},
      {"SystemTextLength", WM_GETTEXTLENGTH, 0, 0, false, 0},
  };
  for (const TRawCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TListeningWindow Listener;
    const HWND Handle = HandleOf(Listener.Window);
    auto Sender = std::async(std::launch::async, [&] {
      return ::SendMessageA(Handle, Case.Msg, Case.WParam, Case.LParam);
    });
    ASSERT_TRUE(ServiceUntil([&] { return Sender.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(Sender.get(), Case.Result);
    const std::vector<THeard> Heard = Listener.Heard();
    if (!Case.ReachesProcedure) {
      EXPECT_TRUE(Heard.empty());
      continue;
    }
    ASSERT_EQ(Heard.size(), 1u);
    EXPECT_EQ(Heard[0].Thread, ::GetCurrentThreadId());
    EXPECT_EQ(Heard[0].Msg, Case.Msg);
    EXPECT_EQ(Heard[0].WParam, Case.WParam);
    EXPECT_EQ(Heard[0].LParam, Case.LParam);
  }
}

// A thread that synchronises a number of calls with its owner, then lets the owner's loop end.
class TSynchronizingThread : public platform::TThread {
 public:
  explicit TSynchronizingThread(std::vector<DWORD>& RanOn) : FRanOn(RanOn) {}
  ~TSynchronizingThread() override { WaitFor(); }

 protected:
  void Execute() override {
    for (int I = 0; I < 3; ++I) Synchronize([this] { FRanOn.push_back(::GetCurrentThreadId()); });
    Synchronize([] { ::PostQuitMessage(0); });
  }

 private:
  std::vector<DWORD>& FRanOn;
};

// Hand-overs that reach an owner which runs nothing of ours, only a message loop.
struct TLoopCase {
  const char* Name;
  bool ThroughWindow;  // the notify window's Send, else the thread class's Synchronize
};

TEST(NotifyWindowWin32Test, APlainMessageLoopDeliversHandOversWithoutAWakeHook) {
  const TLoopCase Cases[] = {{"ThreadSynchronize", false}, {"NotifyWindowSend", true}};
  TOwnerQueue::Current()->SetWakeHook(nullptr);
  for (const TLoopCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    std::vector<DWORD> RanOn;
    TListeningWindow Listener;
    std::unique_ptr<TSynchronizingThread> Thread;
    std::future<void> Sender;
    if (Case.ThroughWindow) {
      const DWORD Owner = ::GetCurrentThreadId();
      Sender = std::async(std::launch::async, [&, Owner] {
        for (int I = 0; I < 3; ++I) Listener.Window.Send(WM_USER + 1, I, 0);
        ::PostThreadMessageA(Owner, WM_QUIT, 0, 0);
      });
    } else {
      Thread = std::make_unique<TSynchronizingThread>(RanOn);
      Thread->Start();
    }
    // The loop ends with the WM_QUIT the sender leaves, or after ten seconds on a thread timer.
    const UINT_PTR Timer = ::SetTimer(nullptr, 0, 10000, nullptr);
    bool TimedOut = false;
    MSG Message;
    while (::GetMessageA(&Message, nullptr, 0, 0) > 0) {
      if (Message.message == WM_TIMER && Message.hwnd == nullptr && Message.wParam == Timer) {
        TimedOut = true;
        break;
      }
      ::DispatchMessageA(&Message);
    }
    ::KillTimer(nullptr, Timer);
    ASSERT_FALSE(TimedOut);
    if (Case.ThroughWindow) {
      Sender.get();
      for (const THeard& Each : Listener.Heard()) RanOn.push_back(Each.Thread);
    } else {
      Thread.reset();
    }
    EXPECT_EQ(RanOn, std::vector<DWORD>(3, ::GetCurrentThreadId()));
  }
}

// Where a failure in the procedure goes, by who sent the message.
struct TFailureCase {
  const char* Name;
  bool FromAnotherThread;
  bool ThroughSend;  // TNotifyWindow::Send, else a plain SendMessage
};

TEST(NotifyWindowWin32Test, AFailureInTheProcedureReachesTheSenderOrTheApplication) {
  const TFailureCase Cases[] = {
      {"SendFromAnotherThread", true, true},
      {"SendOnTheOwner", false, true},
      {"SendMessageFromAnotherThread", true, false},
      {"SendMessageOnTheOwner", false, false},
  };
  for (const TFailureCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    test_support::TExceptionRecorder Recorder;
    TNotifyWindow Window([](std::uint32_t, std::uintptr_t, std::intptr_t) -> std::intptr_t {
      throw std::runtime_error("refused");
    });
    auto Deliver = [&]() -> std::string {
      try {
        if (Case.ThroughSend)
          Window.Send(WM_USER + 1, 0, 0);
        else if (::SendMessageA(HandleOf(Window), WM_USER + 1, 0, 0) != 0)
          return "a result";
      } catch (const std::runtime_error& E) {
        return E.what();
      }
      return "nothing raised";
    };
    std::string Seen;
    if (Case.FromAnotherThread) {
      auto Sender = std::async(std::launch::async, Deliver);
      ASSERT_TRUE(ServiceUntil([&] { return Sender.wait_for(0s) == std::future_status::ready; }));
      Seen = Sender.get();
    } else {
      Seen = Deliver();
    }
    if (Case.ThroughSend) {
      EXPECT_EQ(Seen, "refused");
      EXPECT_TRUE(Recorder.Messages().empty());
    } else {
      EXPECT_EQ(Seen, "nothing raised");
      EXPECT_EQ(Recorder.Messages(), std::vector<std::string>{"refused"});
    }
  }
}

// Ways a message waits in the owner thread's queue without being sent.
enum class TPosting { ToAnotherWindow, ToTheWindowSentTo, ToTheThread };
struct TPostCase {
  const char* Name;
  TPosting Where;
};

TEST(NotifyWindowWin32Test, ServicingRunsSentMessagesAndLeavesPostedOnesQueued) {
  const TPostCase Cases[] = {
      {"ToAnotherWindow", TPosting::ToAnotherWindow},
      {"ToTheWindowSentTo", TPosting::ToTheWindowSentTo},
      {"ToTheThread", TPosting::ToTheThread},
  };
  constexpr UINT Posted = WM_USER + 5, Sent = WM_USER + 6;
  for (const TPostCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TListeningWindow Target, Other;
    HWND PostedTo = nullptr;
    switch (Case.Where) {
      case TPosting::ToAnotherWindow:
        PostedTo = HandleOf(Other.Window);
        break;
      case TPosting::ToTheWindowSentTo:
        PostedTo = HandleOf(Target.Window);
        break;
      case TPosting::ToTheThread:
        break;
    }
    if (PostedTo)
      ASSERT_TRUE(::PostMessageA(PostedTo, Posted, 1, 2));
    else
      ASSERT_TRUE(::PostThreadMessageA(::GetCurrentThreadId(), Posted, 1, 2));
    auto Sender = std::async(std::launch::async, [&] { return Target.Window.Send(Sent, 3, 4); });
    // Bounded: a watchdog asks the condition again after ten seconds.
    const auto Queue = TOwnerQueue::Current();
    const auto Deadline = std::chrono::steady_clock::now() + 10s;
    std::promise<void> Served;
    auto Watchdog = std::async(std::launch::async, [&, Done = Served.get_future()] {
      Done.wait_until(Deadline);
      Queue->Notify();
    });
    Queue->ServiceUntil(
        [&] { return Target.HeardMessage(Sent) || std::chrono::steady_clock::now() > Deadline; });
    Served.set_value();
    Watchdog.get();
    ASSERT_TRUE(Target.HeardMessage(Sent));
    EXPECT_EQ(Sender.get(), 5);
    EXPECT_FALSE(Target.HeardMessage(Posted));
    EXPECT_FALSE(Other.HeardMessage(Posted));
    MSG Message;
    ASSERT_TRUE(::PeekMessageA(&Message, PostedTo ? PostedTo : reinterpret_cast<HWND>(-1), Posted,
                               Posted, PM_REMOVE))
        << "the posted message is still queued";
    EXPECT_EQ(Message.wParam, 1u);
    EXPECT_EQ(Message.lParam, 2);
  }
}

TEST(OwnerQueueWin32Test, HasAMessageOnlyWindowOnItsOwnThread) {
  // A fresh thread's queue: its window appears with the queue and goes with the thread.
  std::promise<DWORD> Made;
  std::promise<void> Release;
  std::thread Owner([&] {
    const auto Queue = TOwnerQueue::Current();
    Made.set_value(::GetCurrentThreadId());
    Release.get_future().wait();
  });
  const DWORD OwnerId = Made.get_future().get();
  auto WindowsOf = [](DWORD Thread) {
    int Count = 0;
    for (HWND Each = ::FindWindowExA(HWND_MESSAGE, nullptr, "VyxOwnerQueue", nullptr); Each;
         Each = ::FindWindowExA(HWND_MESSAGE, Each, "VyxOwnerQueue", nullptr))
      Count += ::GetWindowThreadProcessId(Each, nullptr) == Thread;
    return Count;
  };
  EXPECT_EQ(WindowsOf(OwnerId), 1);
  Release.set_value();
  Owner.join();
  EXPECT_EQ(WindowsOf(OwnerId), 0);
}

}  // namespace
