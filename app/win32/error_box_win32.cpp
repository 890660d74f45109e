// The application's error box on Win32 (app/error_report.h): a failure on the user-interface
// thread is shown at once, owned by that thread's active window; one from another thread is
// posted to a hidden window of the user-interface thread, whose message loop shows it, and the
// reporting thread goes on at once: it may be a thread that the user-interface thread waits for
// (a monitor being stopped), and waiting for the box would never end.
#include <memory>
#include <string>

#include "app/error_report.h"
#include "platform/app_exception.h"
// Last: it brings in <windows.h>.
#include "app/win32/message_box_win32.h"

namespace app {
namespace {

constexpr UINT WM_SHOWERRORBOX = WM_APP + 1;
constexpr wchar_t ReportClassName[] = L"VYXErrorReports";

// The user-interface thread and its hidden window, from InstallErrorBox on.
DWORD ThreadOfBox = 0;
HWND ReportWindow = nullptr;

void Present(const std::string& Text) noexcept {
  try {
    win32::ShowErrorBox(::GetActiveWindow(), Text);
  } catch (...) {
    // Showing the failure failed in turn; there is nobody left to tell.
  }
}

LRESULT CALLBACK ReportProcedure(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg != WM_SHOWERRORBOX) return ::DefWindowProcW(Window, Msg, WParam, LParam);
  const std::unique_ptr<std::string> Text(reinterpret_cast<std::string*>(LParam));
  Present(*Text);
  return 0;
}

}  // namespace

void ReportApplicationException(std::exception_ptr Failure) noexcept {
  if (!Failure) return;
  try {
    auto Text = std::make_unique<std::string>(ErrorBoxText(FailureMessage(Failure)));
    if (ThreadOfBox == 0 || ::GetCurrentThreadId() == ThreadOfBox) {
      Present(*Text);
      return;
    }
    if (ReportWindow != nullptr &&
        ::PostMessageW(ReportWindow, WM_SHOWERRORBOX, 0, reinterpret_cast<LPARAM>(Text.get())))
      Text.release();  // the hidden window's procedure owns it now
  } catch (...) {
    // Out of memory while building the text; nothing sensible is left to show.
  }
}

void InstallErrorBox() {
  if (ReportWindow == nullptr) {
    WNDCLASSEXW Class{};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = ReportProcedure;
    Class.hInstance = ::GetModuleHandleW(nullptr);
    Class.lpszClassName = ReportClassName;
    ::RegisterClassExW(&Class);
    ReportWindow = ::CreateWindowExW(0, ReportClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     Class.hInstance, nullptr);
    if (ReportWindow != nullptr) ThreadOfBox = ::GetCurrentThreadId();
  }
  platform::SetApplicationExceptionHandler(&ReportApplicationException);
}

}  // namespace app
