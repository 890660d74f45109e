/// @file
/// @brief TNotifyWindow: a hidden message target owned by the thread that creates it; a port
/// delivers its events through one under smWindowSync.
///
/// A message sent from another thread is handled on the owner thread, through its owner-thread
/// queue, and the sender waits until it has been; sent on the owner thread it is handled at once.
/// On Windows it is a real message-only window and Send is SendMessage; elsewhere it stands in for
/// one.
///
/// Ownership: the creator owns the object. Threads: Send from any thread while the window exists;
/// the owner destroys it only when no sender can still use it, which may be inside the procedure's
/// handling of a message that Send carries. Errors: a failure raised by the window procedure
/// travels back to the sender; one raised by a message that Send did not carry (sent to the
/// Windows handle by other code) goes to the application exception hook.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/export.h"
#include "platform/owner_thread.h"

namespace platform {

/// The first message number free for a program's own messages.
inline constexpr std::uint32_t WM_USER = 0x0400;

/// A notify window's procedure: gets every message Send carries and returns its result. On
/// Windows messages that other code sends to the handle reach it too from WM_USER on; the system's
/// own messages below WM_USER get the system's handling.
using TWindowProc =
    std::function<std::intptr_t(std::uint32_t Msg, std::uintptr_t WParam, std::intptr_t LParam)>;

/// The default handling of a message no procedure wants: nothing happens, the result is 0.
VYX_COMPORT_API std::intptr_t DefWindowProc(std::uint32_t Msg, std::uintptr_t WParam,
                                            std::intptr_t LParam) noexcept;

/// A hidden message target of the thread that creates it (see the file's description).
class VYX_COMPORT_API TNotifyWindow {
 public:
  /// A window of the calling thread, whose messages Proc handles.
  /// @throws std::system_error when the system cannot make the window.
  explicit TNotifyWindow(TWindowProc Proc);
  TNotifyWindow(const TNotifyWindow&) = delete;
  TNotifyWindow& operator=(const TNotifyWindow&) = delete;
  /// Destroys the window; on the owner thread only.
  ~TNotifyWindow();

  /// Has the owner thread's procedure handle the message and returns its result; waits until it
  /// has, and raises again what the procedure raised.
  std::intptr_t Send(std::uint32_t Msg, std::uintptr_t WParam, std::intptr_t LParam);

  /// The system's handle of the window (an HWND on Windows); 0 where there is no system window.
  std::uintptr_t Handle() const noexcept;

  /// Windows alive in the process, for leak checks.
  static int LiveCount() noexcept;

  /// The system's form of the window (internal).
  class TImpl;

 private:
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace platform
