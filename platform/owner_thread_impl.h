// Internal: the seam between the owner-thread queue and the notify window and each system's form
// of them, which platform/posix and platform/win32 provide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/notify_window.h"
#include "platform/owner_thread.h"

namespace platform {

// The queue's work; TOwnerQueue has already checked the calling thread where that matters.
class VYX_COMPORT_HIDDEN TOwnerQueue::TImpl {
 public:
  virtual ~TImpl() = default;
  // Hands Call over from another thread and waits until it has run.
  virtual void Send(const std::function<void()>& Call) = 0;
  virtual int Service() = 0;
  virtual void ServiceUntil(const std::function<bool()>& Done) = 0;
  virtual int WaitAndService(std::int32_t TimeoutMs) = 0;
  virtual void Notify() = 0;
  virtual std::size_t Pending() = 0;
  virtual void SetWakeHook(std::function<void()> Hook) = 0;
  // The owner thread is ending; called there. Senders may still hold the queue.
  virtual void OwnerEnds() noexcept = 0;
};

// Made on the owner thread.
std::unique_ptr<TOwnerQueue::TImpl> NewOwnerQueueImpl();
// Holds the calling thread's new queue until the thread ends, then tells its form (OwnerEnds, on
// that thread) and lets go; senders may keep the queue longer. Returns the holding handle.
const std::shared_ptr<TOwnerQueue>& KeepUntilThreadEnds(std::shared_ptr<TOwnerQueue> Queue);

class VYX_COMPORT_HIDDEN TNotifyWindow::TImpl {
 public:
  virtual ~TImpl() = default;
  virtual std::intptr_t Send(std::uint32_t Msg, std::uintptr_t WParam, std::intptr_t LParam) = 0;
  virtual std::uintptr_t Handle() const noexcept = 0;
};

// Made on the owner thread, whose queue Owner is.
std::unique_ptr<TNotifyWindow::TImpl> NewNotifyWindowImpl(TWindowProc Proc,
                                                          std::shared_ptr<TOwnerQueue> Owner);

}  // namespace platform
