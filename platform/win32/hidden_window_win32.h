// Internal: hidden message-only windows of the calling thread, and the hand-over of a call to
// another thread's window as a sent message. The owner-thread queue and the notify window are
// both made of them.
#pragma once

#include <exception>
#include <functional>

#include "platform/win32/windows_api.h"

namespace platform::win32 {

class THiddenWindow;

// Hears that a hand-over from another thread starts running (the owner queue's count of them).
class TRunCounter {
 public:
  virtual void Started() noexcept = 0;

 protected:
  ~TRunCounter() = default;
};

// A call handed to a window, on the sender's stack while it waits for the owner thread.
struct THandOver {
  THandOver(THiddenWindow* ATarget, const std::function<void()>& ACall)
      : Target(ATarget), Call(&ACall) {}

  THiddenWindow* Target;  // the window that runs it; a reused handle runs nothing
  const std::function<void()>* Call;
  TRunCounter* Counter = nullptr;  // set for a hand-over from another thread
  std::exception_ptr Failure;
  bool Ran = false;
};

class THiddenWindow {
 public:
  THiddenWindow(const THiddenWindow&) = delete;
  THiddenWindow& operator=(const THiddenWindow&) = delete;

  HWND Window() const noexcept { return FWindow; }

  // Sends the hand-over to Target (a window of this kind) and returns once the owner thread ran
  // it (Record.Ran) or the window is gone (Record.Ran stays false).
  static void Deliver(HWND Target, THandOver& Record) noexcept;

 protected:
  // A message-only window of the calling thread, of the class ClassName (registered once).
  explicit THiddenWindow(const char* ClassName);
  // Destroys the window; only its own thread can.
  ~THiddenWindow();
  void DestroyNow() noexcept;

  // A message from WM_USER on that no hand-over carried; the system's own messages below it
  // get the system's handling.
  virtual LRESULT Other(UINT Msg, WPARAM WParam, LPARAM LParam) noexcept;

 private:
  static LRESULT CALLBACK Procedure(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);

  HWND FWindow = nullptr;
};

}  // namespace platform::win32
