// vyx_darodi on Windows: checks and records the serial-port settings of VYX. One window, no command
// line, no environment; nothing is read before "Verifica" is pressed.
#include "app/error_report.h"
#include "platform/owner_thread.h"
#include "platform/win32/dll_search_win32.h"
// Last: it brings in <windows.h>.
#include "app/win32/main_form_win32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // First: every DLL loaded from here on, by the program or by the system for it (the window's
  // theme, its drawing), comes from the system folder, never from beside the program.
  platform::win32::LoadDllsFromTheSystemFolderOnly();
  INITCOMMONCONTROLSEX Controls{sizeof Controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&Controls);
  app::InstallErrorBox();
  // Deliveries that other threads hand to this one (port events) are messages sent to a hidden
  // window of this thread, which the loop below runs; the queue lives as long as the program.
  const auto OwnerQueue = platform::TOwnerQueue::Current();
  int ExitCode = 1;
  app::RunGuarded([&ExitCode] {
    app::win32::TForm1 Form1;
    Form1.SetQuitWhenClosed(true);
    Form1.ShowCentred();
    MSG Msg{};
    while (::GetMessageW(&Msg, nullptr, 0, 0) > 0) {
      if (Form1.HandleDialogMessage(Msg)) continue;
      ::TranslateMessage(&Msg);
      ::DispatchMessageW(&Msg);
    }
    ExitCode = static_cast<int>(Msg.wParam);
  });
  return ExitCode;
}
