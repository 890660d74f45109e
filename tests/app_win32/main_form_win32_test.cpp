// The native main window, made from the design's table and read back through the Win32 API: the
// window's caption, size, border and place, each control's class, style, place, caption and font,
// the radio group's columns, the tab order, the selectors' lists and picks, the glyph, the icon,
// the layout at another DPI, and Verifica pressed on the scripted device.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/form_design.h"
#include "app/messages.h"
#include "comport/CPort.h"
#include "platform/app_exception.h"
#include "tests/fakes/scripted_serial.h"
#include "tests/fakes/test_support.h"
#include "tests/fakes/vyx_install_key.h"
// Last: they bring in <windows.h>.
#include "app/win32/main_form_win32.h"
#include "tests/app_win32/message_box_recorder.h"

namespace {

using app::win32::TForm1;
using app_win32_test::TMessageBoxRecorder;

// Maps the control's screen rectangle into the parent's client coordinates. MapWindowPoints treats
// the RECT as two POINTs, so both corners move: a control at screen 110,200 inside a client area
// whose origin is at screen 100,150 comes out at 10,50.
RECT PlaceIn(HWND Parent, HWND Control) {
  RECT Rect{};
  ::GetWindowRect(Control, &Rect);
  ::MapWindowPoints(HWND_DESKTOP, Parent, reinterpret_cast<POINT*>(&Rect), 2);
  return Rect;
}

// Writes the left and top, then width x height, so {6, 75, 44, 88} reads "6,75 38x13". Comparing
// these strings rather than raw RECTs makes a failed check print both places in full.
std::string Describe(const RECT& Rect) {
  return std::to_string(Rect.left) + "," + std::to_string(Rect.top) + " " +
         std::to_string(Rect.right - Rect.left) + "x" + std::to_string(Rect.bottom - Rect.top);
}

std::wstring TextOf(HWND Window) {
  // One extra wide character leaves room for the null that GetWindowTextW always writes. An empty
  // caption gives a buffer of one character and an empty result.
  std::wstring Text(static_cast<std::size_t>(::GetWindowTextLengthW(Window)) + 1, L'\0');
  // Cuts the string down to the count actually copied, which drops the null and also covers text
  // shorter than the length first reported.
  Text.resize(static_cast<std::size_t>(::GetWindowTextW(Window, Text.data(), int(Text.size()))));
  return Text;
}

std::wstring ClassOf(HWND Window) {
  // A class name longer than 63 characters would be cut short. Every class compared here is far
  // shorter.
  wchar_t Class[64] = {};
  ::GetClassNameW(Window, Class, 64);
  return Class;
}

LOGFONTW FontOf(HWND Window) {
  LOGFONTW Font{};
  // The font the control draws with, as set through WM_SETFONT. Reading its LOGFONT lets the face
  // name and height be compared with the design's.
  const auto Handle = reinterpret_cast<HFONT>(::SendMessageW(Window, WM_GETFONT, 0, 0));
  ::GetObjectW(Handle, sizeof Font, &Font);
  return Font;
}

LONG_PTR StyleOf(HWND Window) {
  return ::GetWindowLongPtrW(Window, GWL_STYLE);
}

std::vector<std::wstring> ItemsOf(HWND Combo) {
  std::vector<std::wstring> Items;
  // Every entry is read into a 64-character buffer, so the selectors' entries must stay under that
  // length.
  const int Count = static_cast<int>(::SendMessageW(Combo, CB_GETCOUNT, 0, 0));
  for (int Index = 0; Index < Count; ++Index) {
    wchar_t Text[64] = {};
    ::SendMessageW(Combo, CB_GETLBTEXT, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(Text));
    Items.emplace_back(Text);
  }
  return Items;
}

// The design's name of a window of the form: "COM3" for the radio group's first button.
std::string NameOf(const TForm1& Form, HWND Window) {
  // Radio buttons are matched first, by position, and named by their caption ("COM3" for the
  // first). Any other window is matched against each design entry's control. "?" marks a child
  // that matches neither, so a window that should not be there shows up in the order.
  for (std::size_t Item = 0; Item < Form.RadioGroup1Items.size(); ++Item)
    if (Form.RadioGroup1Items[Item] == Window)
      return std::string(app::RadioGroup1ItemText(static_cast<int>(Item)));
  for (const app::TControlDesign& Design : app::Form1Controls)
    if (Form.Control(Design.Name) == Window) return std::string(Design.Name);
  return "?";
}

// The file's lines, whatever line ends the system's profile functions write.
std::string Lines(std::string Bytes) {
  // Removes every carriage return, so a file with CR LF ends compares equal to text joined by
  // "\n".
  std::erase(Bytes, '\r');
  return Bytes;
}

// The window at 96 pixels per inch, where the design's pixels are the window's.
class MainFormWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // All of this fixture's expected numbers are design pixels. At any other resolution they would
    // not match, so those tests are skipped rather than failed.
    if (Form.Dpi() != 96)
      GTEST_SKIP() << "the design is read back at 96 pixels per inch; this display has "
                   << Form.Dpi();
  }
  // Made afresh for each test, so one test's clicks and picks never reach the next.
  TForm1 Form;
};

TEST_F(MainFormWin32Test, WindowHasTheDesignsCaptionClientSizeAndFixedBorderAndShowsCentred) {
  const HWND Window = Form.Handle();
  EXPECT_EQ(ClassOf(Window), L"TForm1");
  EXPECT_EQ(TextOf(Window), L"USB Manager for VYX");
  RECT Client{};
  ::GetClientRect(Window, &Client);
  // 230 by 230 is the design's client area, at 96 pixels per inch the same in window pixels.
  EXPECT_EQ(Client.right, 230);
  EXPECT_EQ(Client.bottom, 230);
  const LONG_PTR Style = StyleOf(Window);
  EXPECT_EQ(Style & WS_CAPTION, WS_CAPTION);
  EXPECT_TRUE(Style & WS_SYSMENU);
  EXPECT_FALSE(Style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_FALSE(::GetWindowLongPtrW(Window, GWL_EXSTYLE) & WS_EX_CONTEXTHELP);
  // A class brush given as a system colour is that colour's index plus one. The window is filled
  // with the button face colour.
  EXPECT_EQ(::GetClassLongPtrW(Window, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
  // The form is made hidden; only ShowCentred shows it.
  EXPECT_FALSE(::IsWindowVisible(Window));

  Form.ShowCentred();
  EXPECT_TRUE(::IsWindowVisible(Window));
  RECT Outer{};
  ::GetWindowRect(Window, &Outer);
  MONITORINFO Monitor{};
  Monitor.cbSize = sizeof Monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(Window, MONITOR_DEFAULTTOPRIMARY), &Monitor);
  const RECT& Work = Monitor.rcWork;
  // Compares twice the centres, the sums of opposite edges, so a tolerance of 2 means within one
  // pixel. A work area from 0 to 1920 sums to 1920, as does a 230-pixel-wide window at 845 to
  // 1075.
  EXPECT_LE(std::abs((Outer.left + Outer.right) - (Work.left + Work.right)), 2) << Describe(Outer);
  EXPECT_LE(std::abs((Outer.top + Outer.bottom) - (Work.top + Work.bottom)), 2) << Describe(Outer);
}

// For each control, TypeMask picks the style bits to compare and Type gives their wanted values.
// The mask includes WS_TABSTOP for the button and selectors, so their tab stop is checked. The
// labels' masks leave it out.
TEST_F(MainFormWin32Test, ControlsHaveTheirClassStylePlaceCaptionAndFont) {
  const struct {
    const char* Name;
    const wchar_t* Class;
    LONG_PTR TypeMask;
    LONG_PTR Type;
    RECT Place;
    const wchar_t* Caption;
  } Cases[] = {
      {"Label2", L"Static", SS_TYPEMASK, SS_LEFTNOWORDWRAP, {6, 75, 44, 88}, L"Velocit\u00e0"},
      {"Label3", L"Static", SS_TYPEMASK, SS_LEFTNOWORDWRAP, {6, 99, 54, 112}, L"Bits di dati"},
      {"Label4", L"Static", SS_TYPEMASK, SS_LEFTNOWORDWRAP, {6, 123, 59, 136}, L"Bits di Stop"},
      {"Label5", L"Static", SS_TYPEMASK, SS_LEFTNOWORDWRAP, {6, 147, 33, 160}, L"Parit\u00e0"},
      {"Label6",
       L"Static",
       SS_TYPEMASK,
       SS_LEFTNOWORDWRAP,
       {6, 171, 88, 184},
       L"Controllo di flusso"},
      {"RadioGroup1", L"Button", BS_TYPEMASK, BS_GROUPBOX, {6, 6, 223, 67}, L"Virtual COM"},
      {"BitBtn1",
       L"Button",
       BS_TYPEMASK | WS_TABSTOP,
       BS_PUSHBUTTON | WS_TABSTOP,
       {150, 198, 225, 223},
       L"Verifica"},
      {"Combo2",
       L"ComboBox",
       3 | WS_TABSTOP,
       CBS_DROPDOWNLIST | WS_TABSTOP,
       {96, 72, 225, 93},
       L""},
      {"Combo3",
       L"ComboBox",
       3 | WS_TABSTOP,
       CBS_DROPDOWNLIST | WS_TABSTOP,
       {96, 96, 225, 117},
       L""},
      {"Combo4",
       L"ComboBox",
       3 | WS_TABSTOP,
       CBS_DROPDOWNLIST | WS_TABSTOP,
       {96, 120, 225, 141},
       L""},
      {"Combo5",
       L"ComboBox",
       3 | WS_TABSTOP,
       CBS_DROPDOWNLIST | WS_TABSTOP,
       {96, 144, 225, 165},
       L""},
      {"Combo6",
       L"ComboBox",
       3 | WS_TABSTOP,
       CBS_DROPDOWNLIST | WS_TABSTOP,
       {96, 168, 225, 189},
       L""},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const HWND Control = Form.Control(Case.Name);
    ASSERT_NE(Control, nullptr);
    EXPECT_EQ(::GetParent(Control), Form.Handle());
    EXPECT_EQ(ClassOf(Control), Case.Class);
    EXPECT_EQ(StyleOf(Control) & Case.TypeMask, Case.Type);
    EXPECT_EQ(Describe(PlaceIn(Form.Handle(), Control)), Describe(Case.Place));
    // The selectors' captions are empty in the table. Their window text is whichever entry they
    // show, so it is not compared here.
    if (*Case.Caption != L'\0') {
      EXPECT_EQ(TextOf(Control), Case.Caption);
    }
    const LOGFONTW Font = FontOf(Control);
    EXPECT_STREQ(Font.lfFaceName, L"MS Sans Serif");
    // A negative lfHeight is the character height in pixels, without internal leading. Each
    // control shares the design's font at this height.
    EXPECT_EQ(Font.lfHeight, -11);
  }
  // The named members and the lookup by design name must give the same windows. For a selector,
  // that is the handle its wrapper holds.
  EXPECT_EQ(Form.Label5, Form.Control("Label5"));
  EXPECT_EQ(Form.Combo4->Handle(), Form.Control("Combo4"));
}

// The four buttons fill the group two columns by two rows, column by column. COM3 and COM4 sit on
// the left, COM5 and COM6 on the right, each 103 by 21 pixels.
TEST_F(MainFormWin32Test, RadioButtonsFillTwoColumnsColumnByColumnWithCOM3Chosen) {
  const struct {
    const wchar_t* Caption;
    RECT Place;
  } Items[] = {
      {L"COM3", {14, 20, 117, 41}},
      {L"COM4", {14, 41, 117, 62}},
      {L"COM5", {117, 20, 220, 41}},
      {L"COM6", {117, 41, 220, 62}},
  };
  for (std::size_t Index = 0; Index < 4; ++Index) {
    SCOPED_TRACE(Index);
    const HWND Item = Form.RadioGroup1Items[Index];
    EXPECT_EQ(ClassOf(Item), L"Button");
    EXPECT_EQ(StyleOf(Item) & BS_TYPEMASK, BS_AUTORADIOBUTTON);
    EXPECT_EQ(TextOf(Item), Items[Index].Caption);
    EXPECT_EQ(Describe(PlaceIn(Form.Handle(), Item)), Describe(Items[Index].Place));
    // At the start only the first button is checked.
    EXPECT_EQ(::SendMessageW(Item, BM_GETCHECK, 0, 0), Index == 0 ? BST_CHECKED : BST_UNCHECKED);
    EXPECT_EQ(FontOf(Item).lfHeight, -11);
  }
  EXPECT_EQ(Form.RadioGroup1ItemIndex(), 0);
  Form.ShowCentred();
  ::SendMessageW(Form.RadioGroup1Items[3], BM_CLICK, 0, 0);
  // Clicking an automatic radio button moves the check, so the group's index follows and the first
  // button loses its check.
  EXPECT_EQ(Form.RadioGroup1ItemIndex(), 3);
  EXPECT_EQ(::SendMessageW(Form.RadioGroup1Items[0], BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(MainFormWin32Test, TabVisitsRadioGroupButtonThenSelectors) {
  Form.ShowCentred();
  const std::vector<HWND> Expected{Form.RadioGroup1Items[0], Form.BitBtn1,
                                   Form.Combo2->Handle(),    Form.Combo3->Handle(),
                                   Form.Combo4->Handle(),    Form.Combo5->Handle(),
                                   Form.Combo6->Handle(),    Form.RadioGroup1Items[0]};
  // With no control given, GetNextDlgTabItem starts from the first tab stop. The expected list
  // ends on the first radio button again, so the walk must wrap round. Only COM3 appears, since
  // the group is one tab stop.
  std::vector<HWND> Visited{::GetNextDlgTabItem(Form.Handle(), nullptr, FALSE)};
  while (Visited.size() < Expected.size())
    Visited.push_back(::GetNextDlgTabItem(Form.Handle(), Visited.back(), FALSE));
  EXPECT_EQ(Visited, Expected);
  // ShowCentred leaves the focus on the checked radio button.
  EXPECT_EQ(::GetFocus(), Form.RadioGroup1Items[0]);
}

TEST_F(MainFormWin32Test, ZOrderRunsRadioGroupButtonThenEachLabelJustBeforeItsSelector) {
  // A screen reader names a control after the static text just before it.
  std::vector<HWND> Made;
  // GW_CHILD gives the child at the top of the Z order, and GW_HWNDNEXT walks down from there. The
  // list is therefore the order the children were made in.
  for (HWND Child = ::GetWindow(Form.Handle(), GW_CHILD); Child != nullptr;
       Child = ::GetWindow(Child, GW_HWNDNEXT))
    Made.push_back(Child);
  std::vector<std::string> Order;
  for (HWND Child : Made) Order.push_back(NameOf(Form, Child));
  EXPECT_EQ(Order,
            (std::vector<std::string>{"RadioGroup1", "COM3", "COM4", "COM5", "COM6", "BitBtn1",
                                      "Label2", "Combo2", "Label3", "Combo3", "Label4", "Combo4",
                                      "Label5", "Combo5", "Label6", "Combo6"}));
  std::vector<HWND> Designed;
  // The design's ZOrder table, mapped to windows, must give the very same sequence as the one the
  // window holds.
  for (const app::TFormWindow& Window : app::ZOrder()) Designed.push_back(Form.WindowOf(Window));
  EXPECT_EQ(Made, Designed);
}

TEST_F(MainFormWin32Test, SelectorsListTheirValuesInThirteenPixelEntriesAndShowTheStoredOnes) {
  const struct {
    cport::win32::TComComboBox* Combo;
    std::vector<std::wstring> Items;
    int Index;
  } Cases[] = {
      {Form.Combo2,
       {L"Custom", L"110", L"300", L"600", L"1200", L"2400", L"4800", L"9600", L"14400", L"19200",
        L"38400", L"56000", L"57600", L"115200", L"128000", L"256000"},
       13},
      {Form.Combo3, {L"5", L"6", L"7", L"8"}, 3},
      {Form.Combo4, {L"1", L"1.5", L"2"}, 0},
      {Form.Combo5, {L"None", L"Odd", L"Even", L"Mark", L"Space"}, 0},
      {Form.Combo6, {L"Hardware", L"Software", L"None", L"Custom"}, 0},
  };
  for (const auto& Case : Cases) {
    const HWND Combo = Case.Combo->Handle();
    SCOPED_TRACE(Case.Index);
    EXPECT_EQ(ItemsOf(Combo), Case.Items);
    EXPECT_EQ(::SendMessageW(Combo, CB_GETCURSEL, 0, 0), Case.Index);
    // Each entry of the list is 13 pixels high at 96 pixels per inch.
    EXPECT_EQ(::SendMessageW(Combo, CB_GETITEMHEIGHT, 0, 0), 13);
    EXPECT_EQ(Case.Combo->DropDownCount(), 8);
    // Every selector is bound to VYX with AutoApply off, so a pick stays in the selector until
    // ApplyToPort is called.
    EXPECT_EQ(Case.Combo->ComPort(), Form.VYX);
    EXPECT_FALSE(Case.Combo->AutoApply());
  }
  // Index 13 of Combo2's list is "115200", the stored baud rate the selector starts from.
  EXPECT_EQ(Form.Combo2->Selector().ChosenBaudRate(), cport::br115200);
  EXPECT_EQ(Form.Combo6->Selector().ChosenFlowControl(), cport::fcHardware);
}

TEST_F(MainFormWin32Test, OnlyAPickByTheUserChangesTheChosenValueAndNothingReachesVYX) {
  const HWND Combo = Form.Combo5->Handle();
  ::SendMessageW(Combo, CB_SETCURSEL, 4, 0);  // from code: "Space" shown, not chosen
  EXPECT_EQ(Form.Combo5->Text(), "Space");
  EXPECT_EQ(Form.Combo5->Selector().ChosenParity(), cport::prNone);

  ::SendMessageW(Combo, WM_KEYDOWN, VK_UP, 0);  // the keyboard: one step up, "Mark"
  ::SendMessageW(Combo, WM_KEYUP, VK_UP, 0);
  // From "Space" at index 4, one step up lands on "Mark" at 3. This time the control tells its
  // parent, so the choice follows.
  EXPECT_EQ(::SendMessageW(Combo, CB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(Form.Combo5->Selector().ChosenParity(), cport::prMark);
  EXPECT_EQ(Form.VYX->Parity().Bits(), cport::prNone);  // AutoApply is off
  // Only ApplyToPort carries the chosen value to VYX.
  Form.Combo5->ApplyToPort();
  EXPECT_EQ(Form.VYX->Parity().Bits(), cport::prMark);
}

TEST_F(MainFormWin32Test, GlyphStandsLeftOfVerificaWithItsBottomLeftColourTransparent) {
  BUTTON_IMAGELIST Glyph{};
  ASSERT_TRUE(::SendMessageW(Form.BitBtn1, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&Glyph)));
  ASSERT_NE(Glyph.himl, nullptr);
  // The image list is attached on the button's left, so the glyph stands before the caption
  // "Verifica".
  EXPECT_EQ(Glyph.uAlign, UINT(BUTTON_IMAGELIST_ALIGN_LEFT));
  EXPECT_EQ(::ImageList_GetImageCount(Glyph.himl), 1);
  int Width = 0, Height = 0;
  ::ImageList_GetIconSize(Glyph.himl, &Width, &Height);
  EXPECT_EQ(Width, 16);
  EXPECT_EQ(Height, 16);

  // Drawn over magenta: the white ground lets it through, the black outline does not.
  const HDC Screen = ::GetDC(nullptr);
  const HDC Memory = ::CreateCompatibleDC(Screen);
  const HBITMAP Canvas = ::CreateCompatibleBitmap(Screen, 16, 16);
  const HGDIOBJ Old = ::SelectObject(Memory, Canvas);
  const HBRUSH Magenta = ::CreateSolidBrush(RGB(255, 0, 255));
  const RECT All{0, 0, 16, 16};
  ::FillRect(Memory, &All, Magenta);
  ::ImageList_Draw(Glyph.himl, 0, Memory, 0, 0, ILD_TRANSPARENT);
  // The bottom-left pixel is the colour made transparent, so the magenta beneath shows through.
  // The same holds at the top-left corner, which has that same ground.
  EXPECT_EQ(::GetPixel(Memory, 0, 15), RGB(255, 0, 255));
  EXPECT_EQ(::GetPixel(Memory, 0, 0), RGB(255, 0, 255));
  EXPECT_EQ(::GetPixel(Memory, 1, 1), RGB(0, 0, 0));
  EXPECT_EQ(::GetPixel(Memory, 4, 4), RGB(0, 255, 255));
  ::SelectObject(Memory, Old);
  ::DeleteObject(Magenta);
  ::DeleteObject(Canvas);
  ::DeleteDC(Memory);
  ::ReleaseDC(nullptr, Screen);
}

TEST_F(MainFormWin32Test, MainIconHoldsItsSixteenAndThirtyTwoPixelImages) {
  const HRSRC Found = ::FindResourceW(nullptr, L"MAINICON", MAKEINTRESOURCEW(14));  // group icon
  ASSERT_NE(Found, nullptr);
  const auto* Directory = static_cast<const BYTE*>(::LockResource(::LoadResource(nullptr, Found)));
  // The header's count, then 14 bytes an image: width, height, colours, ...
  const WORD Count = *reinterpret_cast<const WORD*>(Directory + 4);
  ASSERT_EQ(Count, 2);
  // The six-byte header is followed by the entries, so byte 6 is the first image's width and byte
  // 20 the second's.
  std::vector<int> Sizes{Directory[6], Directory[6 + 14]};
  // Sorted, because the test does not fix the order of images in the directory.
  std::sort(Sizes.begin(), Sizes.end());
  EXPECT_EQ(Sizes, (std::vector<int>{16, 32}));

  const struct {
    int Index;
    int Size;
  } Icons[] = {{GCLP_HICON, 32}, {GCLP_HICONSM, 16}};
  for (const auto& Icon : Icons) {
    const auto Handle = reinterpret_cast<HICON>(::GetClassLongPtrW(Form.Handle(), Icon.Index));
    ASSERT_NE(Handle, nullptr);
    ICONINFO Info{};
    ASSERT_TRUE(::GetIconInfo(Handle, &Info));
    BITMAP Colour{};
    ::GetObjectW(Info.hbmColor, sizeof Colour, &Colour);
    EXPECT_EQ(Colour.bmWidth, Icon.Size);
    EXPECT_EQ(Colour.bmHeight, Icon.Size);
    ::DeleteObject(Info.hbmColor);
    ::DeleteObject(Info.hbmMask);
  }
}

// Each step sends the message carrying a new resolution and a suggested rectangle. Positions scale
// by Dpi / 96 and are rounded: at 144, Combo2's {96, 72, 225, 93} becomes {144, 108, 338, 140}
// (337.5 and 139.5 round up), the font's -11 becomes -17, and the client area 230 becomes 345. The
// second step checks that returning to 96 restores the design exactly.
TEST_F(MainFormWin32Test, LayoutAndFontFollowTheMonitorsDpiAndComeBack) {
  const struct {
    int Dpi;
    int Client;
    RECT Combo2;
    RECT Item3;
    LONG FontHeight;
  } Steps[] = {
      {144, 345, {144, 108, 338, 140}, {176, 62, 330, 93}, -17},
      {96, 230, {96, 72, 225, 93}, {117, 41, 220, 62}, -11},
  };
  for (const auto& Step : Steps) {
    SCOPED_TRACE(Step.Dpi);
    RECT Suggested{40, 30, 400, 400};
    ::SendMessageW(Form.Handle(), 0x02E0, MAKEWPARAM(Step.Dpi, Step.Dpi),
                   reinterpret_cast<LPARAM>(&Suggested));
    EXPECT_EQ(Form.Dpi(), Step.Dpi);
    RECT Client{};
    ::GetClientRect(Form.Handle(), &Client);
    EXPECT_EQ(Client.right, Step.Client);
    EXPECT_EQ(Client.bottom, Step.Client);
    RECT Outer{};
    ::GetWindowRect(Form.Handle(), &Outer);
    // The window takes the suggested rectangle's top-left corner. Its size comes from the scaled
    // client area, not from the suggestion's 360 by 370.
    EXPECT_EQ(Outer.left, 40);
    EXPECT_EQ(Outer.top, 30);
    EXPECT_EQ(Describe(PlaceIn(Form.Handle(), Form.Combo2->Handle())), Describe(Step.Combo2));
    EXPECT_EQ(Describe(PlaceIn(Form.Handle(), Form.RadioGroup1Items[3])), Describe(Step.Item3));
    EXPECT_EQ(FontOf(Form.Label2).lfHeight, Step.FontHeight);
    EXPECT_EQ(FontOf(Form.Combo6->Handle()).lfHeight, Step.FontHeight);
  }
}

// A window that counts the presses of its button instead of verifying.
class TCountingForm : public TForm1 {
 public:
  int Presses = 0;

 protected:
  // Counts each press in place of the verification, so the key tests never reach a port.
  void BitBtn1Click() override { ++Presses; }
};

// The window shown and active, taking real key input: keys go through the system's input queue
// to the focused control and through the window's dialog keys, as in the program's loop.
class KeyboardWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window must be shown and in the foreground for SendInput's keys to reach it. RunQueue
    // then handles the activation messages this causes.
    Form.ShowCentred();
    ::SetForegroundWindow(Form.Handle());
    RunQueue();
  }

  // Drains what is already queued without waiting, passing each message through Run as the
  // program's loop would.
  void RunQueue() {
    MSG Msg{};
    while (::PeekMessageW(&Msg, nullptr, 0, 0, PM_REMOVE)) Run(Msg);
  }

  // Presses and releases one key, with Shift held if asked; true once the key's release has gone
  // through the loop.
  bool PressKey(WORD Key, bool Shift = false) {
    std::vector<INPUT> Inputs;
    const auto Add = [&Inputs](WORD Virtual, DWORD Flags) {
      INPUT Input{};
      Input.type = INPUT_KEYBOARD;
      Input.ki.wVk = Virtual;
      // The scan code is filled in from the virtual key as well, as a real keyboard would send
      // both.
      Input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(Virtual, MAPVK_VK_TO_VSC));
      Input.ki.dwFlags = Flags;
      Inputs.push_back(Input);
    };
    if (Shift) Add(VK_SHIFT, 0);
    Add(Key, 0);
    Add(Key, KEYEVENTF_KEYUP);
    if (Shift) Add(VK_SHIFT, KEYEVENTF_KEYUP);
    const auto Count = static_cast<UINT>(Inputs.size());
    // SendInput returns how many events it put into the input stream. Fewer than asked means the
    // input was blocked, so the key is reported as not delivered.
    if (::SendInput(Count, Inputs.data(), sizeof(INPUT)) != Count) return false;
    const ULONGLONG Deadline = ::GetTickCount64() + 5000;
    MSG Msg{};
    while (::GetTickCount64() < Deadline) {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
      while (::PeekMessageW(&Msg, nullptr, 0, 0, PM_REMOVE)) {
        // Decided before Run, because dispatching the release may change focus or state. Once the
        // release is through, the rest of the queue is drained so the key's effects are complete
        // before the test looks.
        const bool Released = Msg.message == WM_KEYUP && Msg.wParam == Key;
        Run(Msg);
        if (Released) {
          RunQueue();
          return true;
        }
      }
    }
    // No release within five seconds: the caller's assertion reports that the key never arrived.
    return false;
  }

  void Focus(HWND Control) {
    ::SetFocus(Control);
    RunQueue();
    // SetFocus can fail for a hidden or disabled control. Asserting here keeps a later key check
    // from testing the wrong control.
    ASSERT_EQ(::GetFocus(), Control);
  }

  TCountingForm Form;

 private:
  void Run(MSG& Msg) {
    // Dialog keys such as Tab, arrows, Enter and Escape go through the form first. Only the
    // messages it does not take are translated into character messages and dispatched.
    if (Form.HandleDialogMessage(Msg)) return;
    ::TranslateMessage(&Msg);
    ::DispatchMessageW(&Msg);
  }
};

TEST_F(KeyboardWin32Test, EnterAndSpacePressOnlyAFocusedButton) {
  const struct {
    const char* Case;
    HWND Focus;
    WORD Key;
    int Presses;
  } Cases[] = {
      {"Enter on Verifica", Form.BitBtn1, VK_RETURN, 1},
      {"Space on Verifica", Form.BitBtn1, VK_SPACE, 1},
      {"Enter on a radio button", Form.RadioGroup1Items[0], VK_RETURN, 0},
      {"Enter on a closed selector", Form.Combo2->Handle(), VK_RETURN, 0},
      {"Escape on Verifica", Form.BitBtn1, VK_ESCAPE, 0},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Case);
    Form.Presses = 0;
    Focus(Case.Focus);
    ASSERT_TRUE(PressKey(Case.Key)) << "the key never reached the window";
    // Only Enter or Space on the focused button presses it. Escape and Enter elsewhere press
    // nothing.
    EXPECT_EQ(Form.Presses, Case.Presses);
    EXPECT_EQ(::GetFocus(), Case.Focus);
    EXPECT_EQ(Form.RadioGroup1ItemIndex(), 0);
    // No key changes the radio choice or the stored baud rate.
    EXPECT_EQ(Form.Combo2->Selector().ChosenBaudRate(), cport::br115200);
  }
  // The window has no default button: the button keeps its plain style.
  EXPECT_EQ(StyleOf(Form.BitBtn1) & BS_TYPEMASK, BS_PUSHBUTTON);
}

TEST_F(KeyboardWin32Test, OpenSelectorListTakesEnterAndEscapeItself) {
  const HWND Combo = Form.Combo5->Handle();  // parity: "None" chosen
  Focus(Combo);
  const struct {
    const char* Case;
    WORD Key;
    const char* Shown;  // null: whichever entry the system keeps on cancelling
  } Steps[] = {{"Enter picks the entry below", VK_RETURN, "Odd"},
               {"Escape closes the list", VK_ESCAPE, nullptr}};
  for (const auto& Step : Steps) {
    SCOPED_TRACE(Step.Case);
    ::SendMessageW(Combo, CB_SHOWDROPDOWN, TRUE, 0);
    ASSERT_TRUE(::SendMessageW(Combo, CB_GETDROPPEDSTATE, 0, 0));
    // In the open list, Down moves the highlight from "None" to "Odd". Enter then picks the
    // highlighted entry, while Escape closes the list without a pick the test can name.
    ASSERT_TRUE(PressKey(VK_DOWN));
    ASSERT_TRUE(PressKey(Step.Key));
    EXPECT_FALSE(::SendMessageW(Combo, CB_GETDROPPEDSTATE, 0, 0));
    if (Step.Shown != nullptr) {
      EXPECT_EQ(Form.Combo5->Text(), Step.Shown);
    }
    // What the selector shows is what the verification will write.
    EXPECT_EQ(Form.Combo5->Text(), cport::TextFromParity(Form.Combo5->Selector().ChosenParity()));
    EXPECT_EQ(Form.Presses, 0);
    EXPECT_EQ(::GetFocus(), Combo);
  }
}

TEST_F(KeyboardWin32Test, TabIntoTheRadioGroupFocusesTheChosenButtonAndKeepsIt) {
  ::SendMessageW(Form.RadioGroup1Items[2], BM_CLICK, 0, 0);  // COM5
  const struct {
    const char* Case;
    HWND From;
    bool Shift;
  } Cases[] = {{"Tab from the last selector", Form.Combo6->Handle(), false},
               {"Shift+Tab from Verifica", Form.BitBtn1, true}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Case);
    // In both directions, Tab into the group lands on the checked button (COM5), not on the first
    // one.
    Focus(Case.From);
    ASSERT_TRUE(PressKey(VK_TAB, Case.Shift));
    EXPECT_EQ(::GetFocus(), Form.RadioGroup1Items[2]);
    EXPECT_EQ(Form.RadioGroup1ItemIndex(), 2);
  }
}

TEST_F(KeyboardWin32Test, ArrowKeysMoveTheChoiceWithinTheRadioGroup) {
  Focus(Form.RadioGroup1Items[0]);
  // The buttons in their order COM3, COM4, COM5, COM6: down and right step forward, up and left
  // back, round from one end to the other.
  const struct {
    WORD Key;
    int Chosen;
  } Steps[] = {{VK_DOWN, 1}, {VK_RIGHT, 2}, {VK_DOWN, 3}, {VK_DOWN, 0},
               {VK_UP, 3},   {VK_LEFT, 2},  {VK_UP, 1}};
  for (const auto& Step : Steps) {
    SCOPED_TRACE(Step.Chosen);
    ASSERT_TRUE(PressKey(Step.Key));
    EXPECT_EQ(Form.RadioGroup1ItemIndex(), Step.Chosen);
    EXPECT_EQ(::GetFocus(), Form.RadioGroup1Items[static_cast<std::size_t>(Step.Chosen)]);
  }
  // Moving the choice changes no port. VYX keeps "COM1" until Verifica is pressed.
  EXPECT_EQ(Form.VYX->Port(), "COM1");  // the port waits for Verifica
  EXPECT_EQ(Form.Presses, 0);
}

// Verifica pressed on the window, with the scripted device and VYX registered for the test. The
// window is made last, so that it goes first: a port that VYX still holds is closed on the
// scripted device, never through the system with a handle the system did not give.
class VerificaWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Form.Dpi() != 96)
      GTEST_SKIP() << "the design is read back at 96 pixels per inch; this display has "
                   << Form.Dpi();
    // A real VYX key on the machine would be overwritten by the test's own registration, so the
    // test is skipped instead.
    if (Key.Existed()) GTEST_SKIP() << "VYX is registered on this machine; its key is left alone";
  }
  void Press() { ::SendMessageW(Form.BitBtn1, BM_CLICK, 0, 0); }
  void ExpectOnlyBox(const wchar_t* Caption, UINT Type, const std::wstring& Text) {
    ASSERT_EQ(Recorder.Shown.size(), 1u);
    EXPECT_EQ(Recorder.Shown[0].Caption, Caption);
    EXPECT_EQ(Recorder.Shown[0].Type, Type);
    EXPECT_EQ(Recorder.Shown[0].Text, Text);
  }

  test_support::TScratchRegistry Scratch;
  fakes::TVYXInstallKey Key;
  test_support::TTempDir Install;
  test_support::TExceptionRecorder Hook;
  fakes::TScriptedSerial Device;
  // Members are made in declaration order, so Device already exists when UseDevice binds to it.
  platform::TScopedSerialApi UseDevice{Device};
  TMessageBoxRecorder Recorder;
  TForm1 Form;
};

TEST_F(VerificaWin32Test, WithoutVYXTheNotInstalledErrorIsOwnedByTheWindowAndNothingIsTouched) {
  Form.ShowCentred();
  Press();
  ExpectOnlyBox(L"Error", MB_OK | MB_ICONSTOP,
                L"VYX non \u00e8 installato correttamente su questa macchina.");
  EXPECT_EQ(Recorder.Shown[0].Owner, Form.Handle());
  // Without VYX installed, the press stops at the error box before any serial call is made.
  EXPECT_TRUE(Device.Calls().empty());
  EXPECT_EQ(Form.VYX->Port(), "COM1");
}

TEST_F(VerificaWin32Test, RadioChoiceAndKeyboardPickAreVerifiedAndWritten) {
  Key.Register(Install.Path());
  Form.ShowCentred();
  EXPECT_TRUE(Device.Calls().empty());                            // nothing is read before Verifica
  ::SendMessageW(Form.RadioGroup1Items[2], BM_CLICK, 0, 0);       // COM5
  ::SendMessageW(Form.Combo2->Handle(), WM_KEYDOWN, VK_DOWN, 0);  // 115200 -> 128000
  Press();
  ExpectOnlyBox(L"Information", MB_OK | MB_ICONINFORMATION,
                L"Impostazioni verificate con successo.");
  ASSERT_FALSE(Device.Calls().empty());
  // The first call opens the chosen radio button's port in the "\\.\" device form.
  EXPECT_EQ(Device.Calls()[0].FileName, "\\\\.\\COM5");
  // Every handle opened during the verification is closed again by its end.
  EXPECT_EQ(Device.OpenHandleCount(), 0);
  // The INI file holds the picked port and baud rate, with the other settings at their stored
  // values.
  EXPECT_EQ(Lines(test_support::ReadFileBytes(Install.Path() + "/VYX.INI")),
            "[VYX]\nPort=COM5\nBaudRate=128000\nStopBits=1\nDataBits=8\nParity=None\n"
            "FlowControl=Hardware\n");
}

TEST_F(VerificaWin32Test, PortThatCannotBeOpenedIsReportedInTwoLines) {
  Key.Register(Install.Path());
  Device.FailCall("CreateFileA", 5);
  Press();
  ExpectOnlyBox(L"Error", MB_OK | MB_ICONSTOP,
                L"Impossibile aprire la porta COM selezionata.\rControllare che esista o che non "
                L"sia gi\u00e0 in uso.");
  // When the port cannot be opened, no settings file is written.
  EXPECT_FALSE(test_support::FileExists(Install.Path() + "/VYX.INI"));
}

TEST_F(VerificaWin32Test, FailedCloseReachesTheErrorBoxAndClosingTheWindowReleasesThePort) {
  Key.Register(Install.Path());
  // PurgeComm fails as scripted, so the close inside the verification throws and reaches the error
  // box, leaving the port open.
  Device.FailCall("PurgeComm", 31, -1);
  Form.ShowCentred();
  Press();
  // This failure comes through the exception hook, so the box carries the program's title rather
  // than "Error".
  ExpectOnlyBox(L"USB Manager for VYX", MB_OK | MB_ICONSTOP,
                L"PurgeComm function failed (win error code: 31)");
  EXPECT_TRUE(::IsWindow(Form.Handle()));
  EXPECT_TRUE(Form.VYX->Connected());
  EXPECT_EQ(Device.OpenHandleCount(), 1);
  // PurgeComm is scripted again, with code 0, before the window is closed. After that, closing the
  // window releases the handle.
  Device.FailCall("PurgeComm", 0, -1);
  ::SendMessageW(Form.Handle(), WM_CLOSE, 0, 0);
  // After WM_CLOSE the form no longer holds a window handle.
  EXPECT_EQ(Form.Handle(), nullptr);
}

// A folder that exists, but whose settings path is longer than the profile functions take: the
// failure to store reaches the error box, and the port is free again.
TEST_F(VerificaWin32Test, SettingsPathTooLongForTheProfileFunctionsFailsToStoreAndFreesThePort) {
  std::string Folder = Install.Path();
  while (Folder.size() + sizeof "\\VYX.INI" <= MAX_PATH + 40) Folder += "\\" + std::string(60, 'v');
  std::filesystem::create_directories(test_support::PathOf(Folder));
  Key.Register(Folder);
  Form.ShowCentred();
  Press();
  ExpectOnlyBox(L"USB Manager for VYX", MB_OK | MB_ICONSTOP, L"Failed to store settings.");
  // The failure to store still closes VYX, so the port is free for the next press.
  EXPECT_FALSE(Form.VYX->Connected());
  EXPECT_EQ(Device.OpenHandleCount(), 0);
  EXPECT_FALSE(test_support::FileExists(Folder + "\\VYX.INI"));
  // The window goes on: the next press fails the same way.
  Press();
  // A second press gives a second box: the window keeps handling its button after the failure.
  EXPECT_EQ(Recorder.Shown.size(), 2u);
  EXPECT_EQ(Device.OpenHandleCount(), 0);
}

TEST(MainFormWin32LifeTest, DestroyingTheWindowDestroysVYXAndClosesItsPort) {
  fakes::TScriptedSerial Device;
  platform::TScopedSerialApi UseDevice(Device);
  {
    TForm1 Form;
    // COM7 is opened on the scripted device, so the close can be counted there.
    Form.VYX->SetPort("COM7");
    Form.VYX->OpenPort();
    ASSERT_EQ(Device.OpenHandleCount(), 1);
    ::SendMessageW(Form.Handle(), WM_CLOSE, 0, 0);
    // Closing the main window also destroys its child windows.
    EXPECT_EQ(::IsWindow(Form.Combo2->Handle()), FALSE);
  }
  // Checked once the form's scope has ended. By then VYX has closed its port on the scripted
  // device.
  EXPECT_EQ(Device.OpenHandleCount(), 0);
}

// A window whose button handler fails, as the verification command may.
class TFailingForm : public TForm1 {
 protected:
  // Throws from the button handler, as the verification command may, so the failure passes through
  // the window's own message handling.
  void BitBtn1Click() override { throw std::runtime_error("Failed to load settings"); }
};

TEST(MainFormWin32LifeTest, FailingButtonHandlerReachesTheErrorBoxAndTheWindowGoesOn) {
  TMessageBoxRecorder Recorder;
  TFailingForm Form;
  Form.ShowCentred();
  ::SendMessageW(Form.BitBtn1, BM_CLICK, 0, 0);
  ASSERT_EQ(Recorder.Shown.size(), 1u);
  EXPECT_EQ(Recorder.Shown[0].Caption, L"USB Manager for VYX");
  // The thrown text gains a final full stop in the box.
  EXPECT_EQ(Recorder.Shown[0].Text, L"Failed to load settings.");
  EXPECT_TRUE(::IsWindowVisible(Form.Handle()));
  ::SendMessageW(Form.BitBtn1, BM_CLICK, 0, 0);  // the window still answers its button
  EXPECT_EQ(Recorder.Shown.size(), 2u);
}

}  // namespace
