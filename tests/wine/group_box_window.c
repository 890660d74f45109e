/* The least window that shows how the system draws a group box's caption: the program's
 * background (the button face), a group box "Virtual COM" in MS Sans Serif with one radio button
 * inside it, and a label below, all plain system controls with no code of the program's. Built
 * with and without the program's manifest (common controls 6, which Wine draws with its theme)
 * by tests/wine/group_box_colours.sh, which shows it in the system's colours and in light text on
 * a dark face. */
#include <windows.h>

static LRESULT CALLBACK Procedure(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(Window, Msg, WParam, LParam);
}

int WINAPI wWinMain(HINSTANCE Instance, HINSTANCE Previous, LPWSTR Command, int Show) {
  (void)Previous;
  (void)Command;
  WNDCLASSW Class = {0};
  Class.lpfnWndProc = Procedure;
  Class.hInstance = Instance;
  Class.lpszClassName = L"GroupBoxWindow";
  Class.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  Class.hCursor = LoadCursorW(NULL, MAKEINTRESOURCEW(32512));
  RegisterClassW(&Class);
  HWND Window =
      CreateWindowW(L"GroupBoxWindow", L"Group box", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 100,
                    100, 250, 120, NULL, NULL, Instance, NULL);
  HFONT Font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
  const struct {
    const wchar_t* Class;
    const wchar_t* Caption;
    DWORD Style;
    int Left, Top, Width, Height;
  } Controls[] = {
      {L"BUTTON", L"Virtual COM", BS_GROUPBOX, 6, 6, 217, 61},
      {L"BUTTON", L"COM3", BS_AUTORADIOBUTTON, 14, 20, 103, 21},
      {L"STATIC", L"Velocit\u00e0", SS_LEFTNOWORDWRAP, 6, 75, 60, 13},
  };
  for (int Index = 0; Index < 3; ++Index) {
    HWND Control = CreateWindowW(Controls[Index].Class, Controls[Index].Caption,
                                 WS_CHILD | WS_VISIBLE | Controls[Index].Style,
                                 Controls[Index].Left, Controls[Index].Top, Controls[Index].Width,
                                 Controls[Index].Height, Window, NULL, Instance, NULL);
    SendMessageW(Control, WM_SETFONT, (WPARAM)Font, TRUE);
  }
  ShowWindow(Window, Show);
  UpdateWindow(Window);
  MSG Msg;
  while (GetMessageW(&Msg, NULL, 0, 0) > 0) {
    TranslateMessage(&Msg);
    DispatchMessageW(&Msg);
  }
  DeleteObject(Font);
  return 0;
}
