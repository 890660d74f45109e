// The program's own messages and its error box on Win32: MessageBoxW with one OK button, the stop
// or information icon, modal to the window that owns it. Texts and captions are UTF-8 here and
// reach the system as UTF-16.
//
// Threading: the user-interface thread. The function that shows the box is replaced from that
// thread only.
#pragma once

#include <functional>
#include <string>

#include "app/messages.h"
#include "platform/win32/windows_api.h"

namespace app::win32 {

// What shows a box: MessageBoxW by default; tests put a recorder here. Returns the one it replaces.
using TMessageBoxFunction = std::function<int(HWND Owner, const std::wstring& Text,
                                              const std::wstring& Caption, UINT Type)>;
TMessageBoxFunction SetMessageBoxFunction(TMessageBoxFunction Function);

// Shows one of the program's messages, captioned "Error" or "Information" by its kind, and
// returns when the user has closed it. A carriage return in Msg starts a new line.
void ShowMessage(HWND Owner, TMsgDlgType DlgType, const std::string& Msg);

// Shows an error box text, captioned with the application title.
void ShowErrorBox(HWND Owner, const std::string& Text);

// This window's way to show a message, for the verification command.
TMessagePresenter MessagePresenter(HWND Owner);

}  // namespace app::win32
