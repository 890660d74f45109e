// Records the message boxes that the window and the error box would show, as MessageBoxW would be
// called: owner, text, caption, type and the calling thread. Include after the code under test.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/win32/message_box_win32.h"

namespace app_win32_test {

struct TShownBox {
  HWND Owner;
  std::wstring Text;
  std::wstring Caption;
  UINT Type;
  DWORD Thread;
};

class TMessageBoxRecorder {
 public:
  TMessageBoxRecorder()
      : FSaved(app::win32::SetMessageBoxFunction(
            [this](HWND Owner, const std::wstring& Text, const std::wstring& Caption, UINT Type) {
              Shown.push_back({Owner, Text, Caption, Type, ::GetCurrentThreadId()});
              if (OnShow) OnShow();
              return IDOK;
            })) {}
  TMessageBoxRecorder(const TMessageBoxRecorder&) = delete;
  TMessageBoxRecorder& operator=(const TMessageBoxRecorder&) = delete;
  ~TMessageBoxRecorder() { app::win32::SetMessageBoxFunction(std::move(FSaved)); }

  std::vector<TShownBox> Shown;
  std::function<void()> OnShow;  // runs while the box would be up

 private:
  app::win32::TMessageBoxFunction FSaved;
};

// Runs the thread's messages until Done holds; false after ten seconds.
template <typename TDone>
bool PumpUntil(TDone Done) {
  const ULONGLONG Deadline = ::GetTickCount64() + 10000;
  MSG Msg{};
  while (!Done()) {
    if (::GetTickCount64() > Deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    while (::PeekMessageW(&Msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&Msg);
      ::DispatchMessageW(&Msg);
    }
  }
  return true;
}

}  // namespace app_win32_test
