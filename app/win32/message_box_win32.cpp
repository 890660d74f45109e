/*
 * Every box of this file goes through one replaceable function kept in a function-local static,
 * which starts as MessageBoxW. Show builds the box type and turns UTF-8 into UTF-16, and
 * ShowMessage, ShowErrorBox and MessagePresenter all call it; SetMessageBoxFunction swaps the
 * function and returns the old one.
 */
#include "app/win32/message_box_win32.h"

#include <utility>

#include "platform/win32/utf16_win32.h"

namespace app::win32 {
namespace {

using platform::win32::Utf16;

TMessageBoxFunction& Function() {
  static TMessageBoxFunction Installed = [](HWND Owner, const std::wstring& Text,
                                            const std::wstring& Caption, UINT Type) {
    return ::MessageBoxW(Owner, Text.c_str(), Caption.c_str(), Type);
  };
  return Installed;
}

void Show(HWND Owner, const std::string& Text, const char* Caption, UINT Icon) {
  // Without a window to own it, the box is modal to every window of the thread.
  const UINT Type = MB_OK | Icon | (Owner == nullptr ? MB_TASKMODAL : 0);
  // An empty function makes this show nothing, and the box's result is dropped.
  if (const TMessageBoxFunction& Box = Function()) Box(Owner, Utf16(Text), Utf16(Caption), Type);
}

}  // namespace

TMessageBoxFunction SetMessageBoxFunction(TMessageBoxFunction Replacement) {
  return std::exchange(Function(), std::move(Replacement));
}

void ShowMessage(HWND Owner, TMsgDlgType DlgType, const std::string& Msg) {
  Show(Owner, Msg, MessageCaption(DlgType),
       DlgType == TMsgDlgType::mtError ? MB_ICONSTOP : MB_ICONINFORMATION);
}

void ShowErrorBox(HWND Owner, const std::string& Text) {
  Show(Owner, Text, ApplicationTitle, MB_ICONSTOP);
}

TMessagePresenter MessagePresenter(HWND Owner) {
  // Owner is captured by value, so each call shows a box owned by that handle.
  return [Owner](TMsgDlgType DlgType, const std::string& Msg) { ShowMessage(Owner, DlgType, Msg); };
}

}  // namespace app::win32
