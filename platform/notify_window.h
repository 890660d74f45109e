// A hidden notify window: a message target owned by the thread that creates it. A message sent
// from another thread is handled on the owner thread, through its owner-thread queue, and the
// sender waits until it has been; sent on the owner thread it is handled at once. Every system
// uses this form; it stands in for a hidden window and SendMessage.
//
// Ownership: the creator owns the object. Threading: Send from any thread while the window
// exists; the owner destroys it only when no sender can still use it. Errors: a failure raised by
// the window procedure travels back to the sender.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/owner_thread.h"

namespace platform {

// The first message number free for a program's own messages.
inline constexpr std::uint32_t WM_USER = 0x0400;

using TWindowProc =
    std::function<std::intptr_t(std::uint32_t Msg, std::uintptr_t WParam, std::intptr_t LParam)>;

// The default handling of a message no procedure wants: nothing happens, the result is 0.
std::intptr_t DefWindowProc(std::uint32_t Msg, std::uintptr_t WParam,
                            std::intptr_t LParam) noexcept;

class TNotifyWindow {
 public:
  explicit TNotifyWindow(TWindowProc Proc);
  TNotifyWindow(const TNotifyWindow&) = delete;
  TNotifyWindow& operator=(const TNotifyWindow&) = delete;
  ~TNotifyWindow();

  // Has the owner thread's procedure handle the message and returns its result.
  std::intptr_t Send(std::uint32_t Msg, std::uintptr_t WParam, std::intptr_t LParam);

  // Windows alive in the process, for leak checks.
  static int LiveCount() noexcept;

 private:
  TWindowProc FProc;
  std::shared_ptr<TOwnerQueue> FOwnerQueue;
};

}  // namespace platform
