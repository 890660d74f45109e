// The owner-thread queue on Windows: hand-overs are messages sent to a hidden window of the owner
// thread, so they need no wake-up of their own; the owner waits with MsgWaitForMultipleObjectsEx
// and dispatches sent messages only (PeekMessage with PM_QS_SENDMESSAGE), so a wait never runs
// posted, input, paint or timer messages.
#include "platform/win32/owner_thread_win32.h"

#include <stdexcept>
#include <system_error>
#include <utility>

namespace platform {
namespace win32 {
namespace {

[[noreturn]] void RaiseOwnerEnded() {
  throw std::logic_error("a call was handed to a thread that has ended");
}

// The fiber-local slot's callback, on the ending thread: the queue's window goes with it.
void WINAPI OwnerThreadEnds(void* Data) {
  auto* const Held = static_cast<std::shared_ptr<TOwnerQueue>*>(Data);
  (*Held)->Impl().OwnerEnds();
  delete Held;
}

}  // namespace

TWin32OwnerQueue::TWin32OwnerQueue()
    : THiddenWindow("VyxOwnerQueue"),
      FNotice(::CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      FTarget(Window()) {
  if (!FNotice)
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "CreateEventA");
}

TWin32OwnerQueue::~TWin32OwnerQueue() {
  ::CloseHandle(FNotice);
}

void TWin32OwnerQueue::HandOver(HWND Target, THandOver& Record) {
  std::function<void()> Hook;
  {
    std::lock_guard Guard(FLock);
    if (!FTarget) RaiseOwnerEnded();
    ++FPending;
    Hook = FWakeHook;
  }
  Record.Counter = this;
  // A hand-over counted but never sent: a Service waiting for it stops waiting.
  auto Withdraw = [this] {
    {
      std::lock_guard Guard(FLock);
      --FPending;
    }
    ::SetEvent(FNotice);
  };
  // Announced before the send, which blocks: a loop that services on the hook finds it pending.
  if (Hook) {
    try {
      Hook();
    } catch (...) {
      Withdraw();
      throw;
    }
  }
  Deliver(Target, Record);
  if (!Record.Ran) {
    Withdraw();
    RaiseOwnerEnded();
  }
  if (Record.Failure) std::rethrow_exception(Record.Failure);
}

void TWin32OwnerQueue::Started() noexcept {
  ++FRan;
  std::lock_guard Guard(FLock);
  --FPending;
}

void TWin32OwnerQueue::Send(const std::function<void()>& Call) {
  THandOver Record(this, Call);
  HandOver(Window(), Record);
}

int TWin32OwnerQueue::Service() {
  const int Before = FRan;
  // Each round dispatches the sent messages waiting; another round sees whether more came.
  for (;;) {
    const int Round = FRan;
    MSG Message;
    ::PeekMessageA(&Message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    if (FRan != Round) continue;
    // A sender counts its hand-over (and wakes the hook) just before its message is sent: one
    // counted but not yet run is on its way, and this service is not done without it.
    if (Pending() == 0) return FRan - Before;
    Wait(INFINITE, true);
  }
}

void TWin32OwnerQueue::Wait(DWORD Milliseconds, bool WithNotice) noexcept {
  // MWMO_INPUTAVAILABLE: a sent message that arrived before the wait still ends it.
  ::MsgWaitForMultipleObjectsEx(WithNotice ? 1 : 0, WithNotice ? &FNotice : nullptr, Milliseconds,
                                QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
}

void TWin32OwnerQueue::ServiceUntil(const std::function<bool()>& Done) {
  for (;;) {
    Service();
    if (Done()) return;
    // A Notify after Done was asked leaves the event set, so this wait ends at once.
    Wait(INFINITE, true);
  }
}

int TWin32OwnerQueue::WaitAndService(std::int32_t TimeoutMs) {
  Wait(TimeoutMs < 0 ? INFINITE : static_cast<DWORD>(TimeoutMs), false);
  return Service();
}

void TWin32OwnerQueue::Notify() {
  ::SetEvent(FNotice);
}

std::size_t TWin32OwnerQueue::Pending() {
  std::lock_guard Guard(FLock);
  return FPending;
}

void TWin32OwnerQueue::SetWakeHook(std::function<void()> Hook) {
  std::lock_guard Guard(FLock);
  FWakeHook = std::move(Hook);
}

void TWin32OwnerQueue::OwnerEnds() noexcept {
  {
    std::lock_guard Guard(FLock);
    FTarget = nullptr;
  }
  // Only the owner thread can destroy its window; a sender still waiting on it is released.
  DestroyNow();
}

}  // namespace win32

std::unique_ptr<TOwnerQueue::TImpl> NewOwnerQueueImpl() {
  return std::make_unique<win32::TWin32OwnerQueue>();
}

const std::shared_ptr<TOwnerQueue>& KeepUntilThreadEnds(std::shared_ptr<TOwnerQueue> Queue) {
  // A fiber-local slot's callback runs on the ending thread, where the window can be destroyed.
  // MinGW's destructors of thread_local objects run after their storage is freed, so no such
  // object may hold the queue here.
  static const DWORD Slot = ::FlsAlloc(&win32::OwnerThreadEnds);
  if (Slot == FLS_OUT_OF_INDEXES)
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "FlsAlloc");
  auto Held = std::make_unique<std::shared_ptr<TOwnerQueue>>(std::move(Queue));
  if (!::FlsSetValue(Slot, Held.get()))
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                            "FlsSetValue");
  return *Held.release();
}

}  // namespace platform
