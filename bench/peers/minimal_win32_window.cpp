// The floor of the Windows program's benchmark (bench/windows_program.sh): the least a native
// window with text takes, a top-level window of the program's border and client size with one
// static text, in the system's default font, and a message loop. Closing it ends the program.
#include <windows.h>

namespace {

constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;

LRESULT CALLBACK Procedure(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_DESTROY) {
    ::PostQuitMessage(0);
    return 0;
  }
  return ::DefWindowProcW(Window, Msg, WParam, LParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int) {
  WNDCLASSEXW Class{};
  Class.cbSize = sizeof Class;
  Class.lpfnWndProc = &Procedure;
  Class.hInstance = Instance;
  Class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  Class.lpszClassName = L"MinimalWin32Window";
  if (::RegisterClassExW(&Class) == 0) return 1;
  RECT Outer{0, 0, 230, 230};
  ::AdjustWindowRectEx(&Outer, WindowStyle, FALSE, 0);
  const HWND Window = ::CreateWindowExW(
      0, Class.lpszClassName, L"Minimal Win32 window", WindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
      Outer.right - Outer.left, Outer.bottom - Outer.top, nullptr, nullptr, Instance, nullptr);
  if (Window == nullptr) return 1;
  ::CreateWindowExW(0, L"STATIC", L"Velocit\u00e0", WS_CHILD | WS_VISIBLE | SS_LEFT, 6, 75, 38, 13,
                    Window, nullptr, Instance, nullptr);
  ::ShowWindow(Window, SW_SHOW);
  ::UpdateWindow(Window);
  MSG Message{};
  while (::GetMessageW(&Message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&Message);
    ::DispatchMessageW(&Message);
  }
  return static_cast<int>(Message.wParam);
}
