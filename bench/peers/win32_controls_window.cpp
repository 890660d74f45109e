// A second reference for the Windows program's benchmark (bench/windows_program.sh): a bare
// native window holding the same kinds and numbers of controls as the program's, in its font,
// with its manifest (version 6 of the common controls, the themed ones): five labels, a group
// box with four radio buttons, a push button, and five drop-down lists holding as many entries
// as the program's selectors. No component, no glyph, no layout code: what such a window costs
// by itself, which the program's figures are read against beside the minimal window's.
#include <windows.h>
// After <windows.h>.
#include <commctrl.h>

#include <array>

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
  INITCOMMONCONTROLSEX Controls{sizeof Controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&Controls);
  WNDCLASSEXW Class{};
  Class.cbSize = sizeof Class;
  Class.lpfnWndProc = &Procedure;
  Class.hInstance = Instance;
  Class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  Class.lpszClassName = L"Win32ControlsWindow";
  if (::RegisterClassExW(&Class) == 0) return 1;
  RECT Outer{0, 0, 230, 230};
  ::AdjustWindowRectEx(&Outer, WindowStyle, FALSE, 0);
  const HWND Window =
      ::CreateWindowExW(0, Class.lpszClassName, L"Win32 window with the same controls", WindowStyle,
                        CW_USEDEFAULT, CW_USEDEFAULT, Outer.right - Outer.left,
                        Outer.bottom - Outer.top, nullptr, nullptr, Instance, nullptr);
  if (Window == nullptr) return 1;
  const HFONT Font = ::CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                   DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
  const auto Make = [&](const wchar_t* Kind, const wchar_t* Caption, DWORD Style, int Left, int Top,
                        int Width, int Height) {
    const HWND Made = ::CreateWindowExW(0, Kind, Caption, WS_CHILD | WS_VISIBLE | Style, Left, Top,
                                        Width, Height, Window, nullptr, Instance, nullptr);
    ::SendMessageW(Made, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    return Made;
  };
  constexpr std::array Labels{L"Velocit\u00e0", L"Bits di dati", L"Bits di Stop", L"Parit\u00e0",
                              L"Controllo di flusso"};
  for (int Index = 0; Index < 5; ++Index)
    Make(L"STATIC", Labels[Index], SS_LEFT, 6, 75 + 24 * Index, 82, 13);
  Make(L"BUTTON", L"Virtual COM", BS_GROUPBOX, 6, 6, 217, 61);
  constexpr std::array Ports{L"COM3", L"COM4", L"COM5", L"COM6"};
  for (int Index = 0; Index < 4; ++Index)
    Make(L"BUTTON", Ports[Index], BS_AUTORADIOBUTTON | (Index == 0 ? WS_GROUP | WS_TABSTOP : 0),
         14 + Index / 2 * 104, 22 + Index % 2 * 20, 100, 17);
  Make(L"BUTTON", L"Verifica", BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 150, 198, 75, 25);
  constexpr std::array Entries{16, 4, 3, 5, 4};
  for (int Index = 0; Index < 5; ++Index) {
    const HWND List = Make(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 96,
                           72 + 24 * Index, 129, 200);
    for (int Entry = 0; Entry < Entries[Index]; ++Entry)
      ::SendMessageW(List, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"115200"));
    ::SendMessageW(List, CB_SETCURSEL, 0, 0);
  }
  ::ShowWindow(Window, SW_SHOW);
  ::UpdateWindow(Window);
  MSG Message{};
  while (::GetMessageW(&Message, nullptr, 0, 0) > 0) {
    if (::IsDialogMessageW(Window, &Message)) continue;
    ::TranslateMessage(&Message);
    ::DispatchMessageW(&Message);
  }
  ::DeleteObject(Font);
  return static_cast<int>(Message.wParam);
}
