// Hidden windows: a class per kind registered once per process, windows under HWND_MESSAGE (no
// painting, no input, not enumerated), and one registered message that carries hand-overs.
#include "platform/win32/hidden_window_win32.h"

#include <system_error>

namespace platform::win32 {
namespace {

// A registered number: no other window in the system gives it a meaning, so a hand-over that
// reaches a foreign window through a reused handle goes to its default handling and runs nothing.
UINT HandOverMessage() {
  static const UINT Message = ::RegisterWindowMessageA("VYX owner-thread hand-over");
  return Message;
}

[[noreturn]] void RaiseLastError(const char* What) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), What);
}

}  // namespace

THiddenWindow::THiddenWindow(const char* ClassName) {
  const HINSTANCE Instance = ::GetModuleHandleA(nullptr);
  WNDCLASSEXA Class{};
  if (!::GetClassInfoExA(Instance, ClassName, &Class)) {
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = &THiddenWindow::Procedure;
    Class.hInstance = Instance;
    Class.lpszClassName = ClassName;
    // Another thread may register it first: then the class exists, which is all we need.
    if (!::RegisterClassExA(&Class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      RaiseLastError("RegisterClassExA");
  }
  FWindow =
      ::CreateWindowExA(0, ClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Instance, nullptr);
  if (!FWindow) RaiseLastError("CreateWindowExA");
  (void)HandOverMessage();
  ::SetWindowLongPtrA(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

THiddenWindow::~THiddenWindow() {
  DestroyNow();
}

void THiddenWindow::DestroyNow() noexcept {
  if (!FWindow) return;
  // Messages still arriving while it goes get the default handling.
  ::SetWindowLongPtrA(FWindow, GWLP_USERDATA, 0);
  ::DestroyWindow(FWindow);
  FWindow = nullptr;
}

void THiddenWindow::Deliver(HWND Target, THandOver& Record) noexcept {
  ::SendMessageA(Target, HandOverMessage(), 0, reinterpret_cast<LPARAM>(&Record));
}

LRESULT THiddenWindow::Other(UINT Msg, WPARAM WParam, LPARAM LParam) noexcept {
  return ::DefWindowProcA(FWindow, Msg, WParam, LParam);
}

LRESULT CALLBACK THiddenWindow::Procedure(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto* const Self = reinterpret_cast<THiddenWindow*>(::GetWindowLongPtrA(Window, GWLP_USERDATA));
  if (!Self) return ::DefWindowProcA(Window, Msg, WParam, LParam);
  if (Msg == HandOverMessage()) {
    auto& Record = *reinterpret_cast<THandOver*>(LParam);
    if (Record.Target != Self) return 0;
    if (Record.Counter) Record.Counter->Started();
    Record.Ran = true;
    // Nothing may unwind through the system's code: the failure travels in the record.
    try {
      (*Record.Call)();
    } catch (...) {
      Record.Failure = std::current_exception();
    }
    return 0;
  }
  if (Msg < WM_USER) return ::DefWindowProcA(Window, Msg, WParam, LParam);
  return Self->Other(Msg, WParam, LParam);
}

}  // namespace platform::win32
