#include "platform/owner_thread.h"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace platform {

std::shared_ptr<TOwnerQueue> TOwnerQueue::Current() {
  thread_local const std::shared_ptr<TOwnerQueue> Queue(new TOwnerQueue);
  return Queue;
}

void TOwnerQueue::RequireOwner() const {
  if (!IsOwnerThread())
    throw std::logic_error("an owner-thread queue is serviced only by its own thread");
}

void TOwnerQueue::Send(const std::function<void()>& Call) {
  if (IsOwnerThread()) {
    Call();
    return;
  }
  TItem Item{&Call, nullptr};
  std::function<void()> Hook;
  {
    std::lock_guard Guard(FLock);
    FItems.push_back(&Item);
    Hook = FWakeHook;
  }
  FArrived.notify_all();
  if (Hook) Hook();
  std::unique_lock Guard(FLock);
  FRan.wait(Guard, [&] { return Item.Done; });
  if (Item.Failure) std::rethrow_exception(Item.Failure);
}

int TOwnerQueue::Service() {
  RequireOwner();
  int Ran = 0;
  for (;;) {
    TItem* Item;
    {
      std::lock_guard Guard(FLock);
      if (FItems.empty()) return Ran;
      Item = FItems.front();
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
      Item->Failure = std::move(Failure);
      Item->Done = true;
    }
    FRan.notify_all();
    ++Ran;
  }
}

void TOwnerQueue::ServiceUntil(const std::function<bool()>& Done) {
  RequireOwner();
  for (;;) {
    Service();
    std::unique_lock Guard(FLock);
    const std::uint64_t Seen = FNotices;
    if (Done()) return;
    FArrived.wait(Guard, [&] { return !FItems.empty() || FNotices != Seen; });
  }
}

int TOwnerQueue::WaitAndService(std::int32_t TimeoutMs) {
  RequireOwner();
  {
    std::unique_lock Guard(FLock);
    auto Ready = [&] { return !FItems.empty(); };
    if (TimeoutMs < 0)
      FArrived.wait(Guard, Ready);
    else
      FArrived.wait_for(Guard, std::chrono::milliseconds(TimeoutMs), Ready);
  }
  return Service();
}

void TOwnerQueue::Notify() {
  {
    std::lock_guard Guard(FLock);
    ++FNotices;
  }
  FArrived.notify_all();
}

std::size_t TOwnerQueue::Pending() {
  std::lock_guard Guard(FLock);
  return FItems.size();
}

void TOwnerQueue::SetWakeHook(std::function<void()> Hook) {
  std::lock_guard Guard(FLock);
  FWakeHook = std::move(Hook);
}

}  // namespace platform
