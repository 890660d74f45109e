// The owner-thread queue on POSIX systems: a list of hand-overs guarded by a lock, with condition
// variables for the owner (a hand-over or a Notify arrived) and the senders (their call has run).
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/owner_thread_impl.h"

namespace platform {
namespace {

// Senders block in Send while the owner thread runs their calls in Service. Each item lives on its
// sender's stack and the queue holds only a pointer, so an item must be marked Done under FLock
// before its sender can return.
class TPosixOwnerQueue final : public TOwnerQueue::TImpl {
 public:
  void Send(const std::function<void()>& Call) override;
  int Service() override;
  void ServiceUntil(const std::function<bool()>& Done) override;
  int WaitAndService(std::int32_t TimeoutMs) override;
  void Notify() override;
  std::size_t Pending() override;
  void SetWakeHook(std::function<void()> Hook) override;
  void OwnerEnds() noexcept override;

 private:
  struct TItem {
    const std::function<void()>* Call;
    std::exception_ptr Failure;
    bool Done = false;
  };

  std::mutex FLock;
  std::condition_variable FArrived;  // owner side: a hand-over or a Notify
  std::condition_variable FRan;      // sender side: an item is done
  std::deque<TItem*> FItems;
  // Counts Notify calls, so a Notify can end a ServiceUntil wait even when no item arrived.
  std::uint64_t FNotices = 0;
  std::function<void()> FWakeHook;
  bool FEnded = false;  // the owner thread is gone: nothing handed over could ever run
};

std::exception_ptr OwnerEndedFailure() {
  return std::make_exception_ptr(std::logic_error("a call was handed to a thread that has ended"));
}

void TPosixOwnerQueue::Send(const std::function<void()>& Call) {
  TItem Item{&Call, nullptr};
  std::function<void()> Hook;
  {
    std::lock_guard Guard(FLock);
    // Checked under the lock OwnerEnds takes, so no item is queued after the queue was failed for
    // good.
    if (FEnded) std::rethrow_exception(OwnerEndedFailure());
    FItems.push_back(&Item);
    Hook = FWakeHook;
  }
  FArrived.notify_all();
  // The hook runs outside the lock, after the item is queued.
  if (Hook) {
    try {
      Hook();
    } catch (...) {
      // The item lives on this stack: take it back, or let a call already taken finish first.
      std::unique_lock Guard(FLock);
      if (auto Queued = std::find(FItems.begin(), FItems.end(), &Item); Queued != FItems.end())
        FItems.erase(Queued);
      else
        FRan.wait(Guard, [&] { return Item.Done; });
      throw;
    }
  }
  std::unique_lock Guard(FLock);
  FRan.wait(Guard, [&] { return Item.Done; });
  if (Item.Failure) std::rethrow_exception(Item.Failure);
}

int TPosixOwnerQueue::Service() {
  int Ran = 0;
  for (;;) {
    TItem* Item;
    {
      std::lock_guard Guard(FLock);
      if (FItems.empty()) return Ran;
      Item = FItems.front();
      // The call runs outside the lock, so senders can queue while it runs.
      FItems.pop_front();
    }
    std::exception_ptr Failure;
    try {
      (*Item->Call)();
    } catch (...) {
      Failure = std::current_exception();
    }
    {
      std::lock_guard Guard(FLock);
      // Once Done is set the sender may return and free Item, so Item is not touched after this
      // block.
      Item->Failure = std::move(Failure);
      Item->Done = true;
    }
    FRan.notify_all();
    ++Ran;
  }
}

void TPosixOwnerQueue::ServiceUntil(const std::function<bool()>& Done) {
  for (;;) {
    Service();
    std::unique_lock Guard(FLock);
    // Taken while holding the lock that Done() runs under, so a Notify after the check still ends
    // the wait.
    const std::uint64_t Seen = FNotices;
    if (Done()) return;
    FArrived.wait(Guard, [&] { return !FItems.empty() || FNotices != Seen; });
  }
}

int TPosixOwnerQueue::WaitAndService(std::int32_t TimeoutMs) {
  {
    std::unique_lock Guard(FLock);
    auto Ready = [&] { return !FItems.empty(); };
    // A negative timeout waits without limit. A Notify alone ends neither wait, and after a
    // timeout Service runs anyway and returns 0 if nothing came.
    if (TimeoutMs < 0)
      FArrived.wait(Guard, Ready);
    else
      FArrived.wait_for(Guard, std::chrono::milliseconds(TimeoutMs), Ready);
  }
  return Service();
}

void TPosixOwnerQueue::Notify() {
  {
    std::lock_guard Guard(FLock);
    ++FNotices;
  }
  FArrived.notify_all();
}

std::size_t TPosixOwnerQueue::Pending() {
  std::lock_guard Guard(FLock);
  return FItems.size();
}

void TPosixOwnerQueue::OwnerEnds() noexcept {
  {
    std::lock_guard Guard(FLock);
    FEnded = true;
    // No thread will run these calls, so their senders get the failure instead of waiting forever.
    for (TItem* Item : FItems) {
      Item->Failure = OwnerEndedFailure();
      Item->Done = true;
    }
    FItems.clear();
  }
  FRan.notify_all();
}

void TPosixOwnerQueue::SetWakeHook(std::function<void()> Hook) {
  std::lock_guard Guard(FLock);
  FWakeHook = std::move(Hook);
}

}  // namespace

std::unique_ptr<TOwnerQueue::TImpl> NewOwnerQueueImpl() {
  return std::make_unique<TPosixOwnerQueue>();
}

// When the calling thread exits, the holder's destructor calls OwnerEnds, and later Sends throw
// instead of blocking. A second call on the same thread replaces the held queue without ending the
// first.
const std::shared_ptr<TOwnerQueue>& KeepUntilThreadEnds(std::shared_ptr<TOwnerQueue> Queue) {
  struct THolder {
    std::shared_ptr<TOwnerQueue> Queue;
    ~THolder() {
      if (Queue) Queue->Impl().OwnerEnds();
    }
  };
  thread_local THolder Holder;
  Holder.Queue = std::move(Queue);
  return Holder.Queue;
}

}  // namespace platform
