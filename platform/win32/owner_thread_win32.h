// Internal: the owner-thread queue on Windows, which the notify window hands its messages through.
#pragma once

#include <cstddef>
#include <mutex>

#include "platform/owner_thread_impl.h"
#include "platform/win32/hidden_window_win32.h"

namespace platform::win32 {

// The queue is a hidden window of the owner thread; a hand-over is a message sent to it, which any
// message retrieval of that thread runs. Services dispatch sent messages only, never posted ones.
class TWin32OwnerQueue final : public TOwnerQueue::TImpl,
                               private THiddenWindow,
                               private TRunCounter {
 public:
  TWin32OwnerQueue();
  ~TWin32OwnerQueue() override;

  void Send(const std::function<void()>& Call) override;
  int Service() override;
  void ServiceUntil(const std::function<bool()>& Done) override;
  int WaitAndService(std::int32_t TimeoutMs) override;
  void Notify() override;
  std::size_t Pending() override;
  void SetWakeHook(std::function<void()> Hook) override;
  void OwnerEnds() noexcept override;

  // Hands Record over to Target, a hidden window of the owner thread, from another thread: counted
  // as pending and announced to the wake hook until it runs. Raises std::logic_error when the
  // owner thread has ended, and what the call raised.
  void HandOver(HWND Target, THandOver& Record);

 private:
  // A hand-over to one of the owner's windows starts running; on the owner thread.
  void Started() noexcept override;
  // Waits for a sent message or, with WithNotice, a Notify too.
  void Wait(DWORD Milliseconds, bool WithNotice) noexcept;

  HANDLE FNotice;  // auto-reset: a Notify since the owner last waited
  int FRan = 0;    // hand-overs run; the owner thread's own
  std::mutex FLock;
  HWND FTarget;  // null once the owner thread has ended
  std::size_t FPending = 0;
  std::function<void()> FWakeHook;
};

}  // namespace platform::win32
