// The program's message boxes and its error box on Windows: captions, icons and the single OK
// button by kind, the text rule, the owner, and a failure from another thread shown on the window's
// thread by its message loop; one real box read back while it is up.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "app/error_report.h"
#include "app/messages.h"
#include "platform/app_exception.h"
#include "platform/component.h"
// Last: they bring in <windows.h>.
#include "app/win32/message_box_win32.h"
#include "tests/app_win32/message_box_recorder.h"

namespace {

using app::TMsgDlgType;
using app_win32_test::PumpUntil;
using app_win32_test::TMessageBoxRecorder;

class ErrorBoxWin32Test : public ::testing::Test {
 protected:
  void SetUp() override { app::InstallErrorBox(); }
  void TearDown() override { platform::SetApplicationExceptionHandler({}); }
  TMessageBoxRecorder Recorder;
};

TEST_F(ErrorBoxWin32Test, MessageKindGivesCaptionIconAndOneOkButtonOwnedByTheWindow) {
  const HWND Owner = ::CreateWindowExW(0, L"STATIC", L"owner", 0, 0, 0, 10, 10, nullptr, nullptr,
                                       nullptr, nullptr);
  ASSERT_NE(Owner, nullptr);
  const struct {
    TMsgDlgType Kind;
    HWND Owner;
    const wchar_t* Caption;
    UINT Type;
  } Cases[] = {
      {TMsgDlgType::mtError, Owner, L"Error", MB_OK | MB_ICONSTOP},
      {TMsgDlgType::mtInformation, Owner, L"Information", MB_OK | MB_ICONINFORMATION},
      // With no window to own it, the box holds every window of the thread.
      {TMsgDlgType::mtError, nullptr, L"Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL},
  };
  for (const auto& Case : Cases) {
    Recorder.Shown.clear();
    app::win32::MessagePresenter(Case.Owner)(Case.Kind, app::CannotOpenText);
    ASSERT_EQ(Recorder.Shown.size(), 1u);
    EXPECT_EQ(Recorder.Shown[0].Owner, Case.Owner);
    EXPECT_EQ(Recorder.Shown[0].Caption, Case.Caption);
    EXPECT_EQ(Recorder.Shown[0].Type, Case.Type);
    // Whole letters, and the two lines joined by a lone carriage return.
    EXPECT_EQ(Recorder.Shown[0].Text,
              L"Impossibile aprire la porta COM selezionata.\rControllare che esista o che non "
              L"sia gi\u00e0 in uso.");
  }
  ::DestroyWindow(Owner);
}

TEST_F(ErrorBoxWin32Test, GuardedBoundaryAndHookBothReachTheBoxWithTheTitleAndTheFullStopRule) {
  app::RunGuarded([] { throw platform::Exception("Failed to load settings"); });
  app::RunGuarded([] { throw 42; });
  app::RunGuarded([] {});
  platform::HandleApplicationException(
      std::make_exception_ptr(std::runtime_error("Port not open (win error code: 6)")));
  ASSERT_EQ(Recorder.Shown.size(), 3u);
  const wchar_t* Texts[] = {L"Failed to load settings.", L"Unknown error.",
                            L"Port not open (win error code: 6)"};
  for (std::size_t Index = 0; Index < 3; ++Index) {
    EXPECT_EQ(Recorder.Shown[Index].Text, Texts[Index]);
    EXPECT_EQ(Recorder.Shown[Index].Caption, L"USB Manager for VYX");
    EXPECT_EQ(Recorder.Shown[Index].Type & (MB_ICONMASK | MB_TYPEMASK), UINT(MB_OK | MB_ICONSTOP));
  }
}

TEST_F(ErrorBoxWin32Test, FailureFromAnotherThreadIsShownByTheWindowThreadsMessageLoop) {
  std::thread Worker([] {
    platform::HandleApplicationException(
        std::make_exception_ptr(std::runtime_error("Monitor failed")));
  });
  Worker.join();
  // Posted: the worker never waited for the box.
  EXPECT_TRUE(Recorder.Shown.empty());
  ASSERT_TRUE(PumpUntil([&] { return !Recorder.Shown.empty(); }));
  EXPECT_EQ(Recorder.Shown[0].Text, L"Monitor failed.");
  EXPECT_EQ(Recorder.Shown[0].Thread, ::GetCurrentThreadId());
}

// The box that MessageBoxW makes, read back from a timer that its modal loop runs.
struct TRealBox {
  std::wstring Caption;
  std::wstring Text;
  std::vector<std::wstring> Buttons;
};
TRealBox* Seen = nullptr;
ULONGLONG GiveUpAt = 0;

BOOL CALLBACK ReadChild(HWND Child, LPARAM) {
  wchar_t Class[32] = {};
  wchar_t Text[256] = {};
  ::GetClassNameW(Child, Class, 32);
  ::GetWindowTextW(Child, Text, 256);
  if (::lstrcmpiW(Class, L"Button") == 0) Seen->Buttons.emplace_back(Text);
  if (::lstrcmpiW(Class, L"Static") == 0 && Text[0] != L'\0') Seen->Text = Text;
  return TRUE;
}

BOOL CALLBACK FindBox(HWND Window, LPARAM Found) {
  wchar_t Class[32] = {};
  ::GetClassNameW(Window, Class, 32);
  if (::lstrcmpW(Class, L"#32770") != 0 || !::IsWindowVisible(Window)) return TRUE;
  *reinterpret_cast<HWND*>(Found) = Window;
  return FALSE;
}

void CALLBACK LookForBox(HWND, UINT, UINT_PTR Timer, DWORD) {
  HWND Box = nullptr;
  ::EnumThreadWindows(::GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&Box));
  if (Box == nullptr && ::GetTickCount64() > GiveUpAt) {
    // No box to be found: end the modal loop the hard way rather than hang.
    ::KillTimer(nullptr, Timer);
    ::PostQuitMessage(0);
  }
  if (Box == nullptr) return;
  ::KillTimer(nullptr, Timer);
  wchar_t Caption[64] = {};
  ::GetWindowTextW(Box, Caption, 64);
  Seen->Caption = Caption;
  ::EnumChildWindows(Box, ReadChild, 0);
  ::PostMessageW(Box, WM_COMMAND, IDOK, 0);
}

TEST_F(ErrorBoxWin32Test, RealBoxHasTheCaptionTheTextAndOneOkButton) {
  // The recorder puts the default back at the end.
  app::win32::SetMessageBoxFunction(
      [](HWND Owner, const std::wstring& Text, const std::wstring& Caption, UINT Type) {
        return ::MessageBoxW(Owner, Text.c_str(), Caption.c_str(), Type);
      });
  TRealBox Box;
  Seen = &Box;
  GiveUpAt = ::GetTickCount64() + 10000;
  const UINT_PTR Timer = ::SetTimer(nullptr, 0, 20, LookForBox);
  app::win32::ShowMessage(nullptr, TMsgDlgType::mtInformation, app::VerifiedText);
  ::KillTimer(nullptr, Timer);
  Seen = nullptr;
  MSG Quit{};
  EXPECT_FALSE(::PeekMessageW(&Quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "no box was found";
  EXPECT_EQ(Box.Caption, L"Information");
  EXPECT_EQ(Box.Text, L"Impostazioni verificate con successo.");
  EXPECT_EQ(Box.Buttons, std::vector<std::wstring>{L"OK"});
}

}  // namespace
