// The Win32 drop-down selector on a real COMBOBOX: the list a kind gives, the shown entry against
// the chosen value (only the control's own notice of a pick by the user changes it), a failing
// AutoApply, and a bound port that goes away.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comport/CPort.h"
#include "tests/fakes/scripted_serial.h"
#include "tests/fakes/test_support.h"
// Last: it brings in <windows.h>.
#include "comport_controls/win32/com_combo_box_win32.h"

namespace {

using cport::win32::TComComboBox;

// A parent window that hands its WM_COMMAND notices to the selector, as the main window does.
class TParent {
 public:
  TParent() {
    WNDCLASSEXW Class{};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = Procedure;
    Class.hInstance = ::GetModuleHandleW(nullptr);
    Class.lpszClassName = L"ComComboBoxTestParent";
    ::RegisterClassExW(&Class);
    Window = ::CreateWindowExW(0, Class.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300,
                               nullptr, nullptr, Class.hInstance, nullptr);
    Combo = ::CreateWindowExW(0, L"COMBOBOX", L"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 10,
                              150, 200, Window, nullptr, Class.hInstance, nullptr);
    Selector = std::make_unique<TComComboBox>(Combo);
    ::SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~TParent() {
    ::SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
    Selector.reset();
    ::DestroyWindow(Window);
  }
  // The keyboard: one step down or up in the closed list.
  void Key(WPARAM Key) { ::SendMessageW(Combo, WM_KEYDOWN, Key, 0); }

  HWND Window = nullptr;
  HWND Combo = nullptr;
  std::unique_ptr<TComComboBox> Selector;
  int Notices = 0;  // WM_COMMAND notices that were not the selector's

 private:
  static LRESULT CALLBACK Procedure(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
    auto* Self = reinterpret_cast<TParent*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (Msg == WM_COMMAND && Self != nullptr && Self->Selector != nullptr) {
      if (!Self->Selector->Command(WParam, LParam)) ++Self->Notices;
      return 0;
    }
    return ::DefWindowProcW(Window, Msg, WParam, LParam);
  }
};

TEST(ComComboBoxWin32Test, KindFillsTheListAndOnlyAPickByTheUserChangesTheChoice) {
  TParent Parent;
  TComComboBox& Combo = *Parent.Selector;
  Combo.SetComProperty(cport::cpParity);
  EXPECT_EQ(::SendMessageW(Parent.Combo, CB_GETCOUNT, 0, 0), 5);
  EXPECT_EQ(Combo.ItemIndex(), 0);
  EXPECT_EQ(Combo.Text(), "None");

  // From code: shown, not chosen.
  Combo.SetText("space");
  EXPECT_EQ(Combo.ItemIndex(), 4);
  Combo.SetItemIndex(2);
  EXPECT_EQ(Combo.Text(), "Even");
  EXPECT_EQ(Combo.Selector().ChosenParity(), cport::prNone);

  // The keyboard: the control tells its window, and the shown entry becomes the choice.
  Parent.Key(VK_DOWN);
  EXPECT_EQ(Combo.ItemIndex(), 3);
  EXPECT_EQ(Combo.Selector().ChosenParity(), cport::prMark);

  // A notice of another control, or another notice of this one, is not a pick.
  EXPECT_FALSE(
      Combo.Command(MAKEWPARAM(0, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Parent.Window)));
  EXPECT_FALSE(Combo.Command(MAKEWPARAM(0, CBN_DROPDOWN), reinterpret_cast<LPARAM>(Parent.Combo)));
}

TEST(ComComboBoxWin32Test, FailingAutoApplyGoesToTheApplicationHook) {
  fakes::TScriptedSerial Device;
  platform::TScopedSerialApi UseDevice(Device);
  test_support::TExceptionRecorder Recorder;
  cport::TComPort Port(nullptr);
  Port.SetEvents({});
  Port.OpenPort();
  TParent Parent;
  TComComboBox& Combo = *Parent.Selector;
  Combo.SetComProperty(cport::cpBaudRate);
  Combo.SetComPort(&Port);
  Combo.SetAutoApply(true);

  Parent.Key(VK_DOWN);  // 9600 -> 14400, applied at once
  EXPECT_EQ(Port.BaudRate(), cport::br14400);
  EXPECT_TRUE(Recorder.Messages().empty());
  Device.FailCall("SetCommState", 31);
  Parent.Key(VK_DOWN);  // the open port refuses 19200
  EXPECT_EQ(Recorder.Messages(),
            std::vector<std::string>{"SetCommState function failed (win error code: 31)"});
  EXPECT_EQ(Combo.Selector().ChosenBaudRate(), cport::br19200);
  EXPECT_EQ(Combo.ItemIndex(), 9);
}

TEST(ComComboBoxWin32Test, DestroyedPortUnbindsAndShowsTheFirstEntry) {
  auto Port = std::make_unique<cport::TComPort>(nullptr);
  Port->SetDataBits(cport::dbSeven);
  TParent Parent;
  TComComboBox& Combo = *Parent.Selector;
  Combo.SetComProperty(cport::cpDataBits);
  Combo.SetComPort(Port.get());
  EXPECT_EQ(Combo.ItemIndex(), 2);
  EXPECT_EQ(Combo.Selector().ChosenDataBits(), cport::dbSeven);
  Port.reset();
  EXPECT_EQ(Combo.ComPort(), nullptr);
  EXPECT_EQ(Combo.ItemIndex(), 0);
  EXPECT_EQ(Combo.Selector().ChosenDataBits(), cport::dbSeven);
  Combo.ApplyToPort();  // writes nowhere
}

}  // namespace
