// The native window at the resolution of the screen it opens on, in the fonts the system has:
// the client area, the fonts' line height and the glyph scaled with it, every caption whole in its
// control's own font, the selectors' text in the middle of their boxes, and all of it made again
// when the window moves to a screen of another resolution. scripts/windows_test.sh runs these
// cases again under Wine at 96 to 288 pixels per inch (the prefix's LogPixels), with and without
// Wine's own fonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/form_design.h"
// Last: they bring in <windows.h>.
#include "app/win32/main_form_win32.h"

namespace {

using app::win32::TForm1;

int Scale(int Value, int Dpi) {
  return ::MulDiv(Value, Dpi, 96);
}

std::string Describe(const RECT& Rect) {
  return std::to_string(Rect.left) + "," + std::to_string(Rect.top) + " " +
         std::to_string(Rect.right - Rect.left) + "x" + std::to_string(Rect.bottom - Rect.top);
}

RECT PlaceIn(HWND Parent, HWND Control) {
  RECT Rect{};
  ::GetWindowRect(Control, &Rect);
  ::MapWindowPoints(HWND_DESKTOP, Parent, reinterpret_cast<POINT*>(&Rect), 2);
  return Rect;
}

std::wstring TextOf(HWND Window) {
  std::wstring Text(static_cast<std::size_t>(::GetWindowTextLengthW(Window)) + 1, L'\0');
  Text.resize(static_cast<std::size_t>(::GetWindowTextW(Window, Text.data(), int(Text.size()))));
  return Text;
}

// A text measured in a control's own font, as the system draws it on one line, and the font.
struct TMeasured {
  SIZE Extent{};
  TEXTMETRICW Metrics{};
  std::wstring Face;
};
TMeasured Measure(HWND Control, const std::wstring& Text) {
  TMeasured Measured;
  const HDC Screen = ::GetDC(nullptr);
  const HGDIOBJ Old =
      ::SelectObject(Screen, reinterpret_cast<HFONT>(::SendMessageW(Control, WM_GETFONT, 0, 0)));
  RECT Rect{};
  ::DrawTextW(Screen, Text.c_str(), static_cast<int>(Text.size()), &Rect,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  Measured.Extent = {Rect.right - Rect.left, Rect.bottom - Rect.top};
  ::GetTextMetricsW(Screen, &Measured.Metrics);
  wchar_t Face[LF_FACESIZE] = {};
  ::GetTextFaceW(Screen, LF_FACESIZE, Face);
  Measured.Face = Face;
  ::SelectObject(Screen, Old);
  ::ReleaseDC(nullptr, Screen);
  return Measured;
}

std::string Narrow(const std::wstring& Text) {
  return std::string(Text.begin(), Text.end());
}

// Every window of the form with a caption or entries, under the design's names.
std::vector<std::pair<std::string, HWND>> Windows(const TForm1& Form) {
  std::vector<std::pair<std::string, HWND>> Found;
  for (const app::TControlDesign& Design : app::Form1Controls)
    Found.emplace_back(std::string(Design.Name), Form.Control(Design.Name));
  for (std::size_t Item = 0; Item < Form.RadioGroup1Items.size(); ++Item)
    Found.emplace_back(std::string(app::RadioGroup1ItemText(int(Item))),
                       Form.RadioGroup1Items[Item]);
  return Found;
}

// What must hold at the window's resolution: the client area, the fonts' line height, the glyph,
// the selectors' entries, and every caption whole in its control's own font.
void ExpectScaledAndWhole(const TForm1& Form) {
  const int Dpi = Form.Dpi();
  SCOPED_TRACE("at " + std::to_string(Dpi) + " pixels per inch");
  RECT Client{};
  ::GetClientRect(Form.Handle(), &Client);
  EXPECT_EQ(Client.right, Scale(230, Dpi));
  EXPECT_EQ(Client.bottom, Scale(230, Dpi));

  const int Cell = Scale(13, Dpi);
  for (const auto& [Name, Window] : Windows(Form)) {
    SCOPED_TRACE(Name);
    const TMeasured Font = Measure(Window, TextOf(Window));
    EXPECT_LE(std::abs(Font.Metrics.tmHeight - Cell), 1) << Narrow(Font.Face);
  }

  BUTTON_IMAGELIST Glyph{};
  ASSERT_TRUE(::SendMessageW(Form.BitBtn1, BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&Glyph)));
  int Width = 0, Height = 0;
  ::ImageList_GetIconSize(Glyph.himl, &Width, &Height);
  EXPECT_EQ(Width, Scale(16, Dpi));
  EXPECT_EQ(Height, Scale(16, Dpi));
  // Drawn over magenta: the design's picture pixel for pixel, its white ground let through.
  const HDC Screen = ::GetDC(nullptr);
  const HDC Memory = ::CreateCompatibleDC(Screen);
  const HBITMAP Canvas = ::CreateCompatibleBitmap(Screen, Width, Height);
  const HGDIOBJ Old = ::SelectObject(Memory, Canvas);
  const HBRUSH Magenta = ::CreateSolidBrush(RGB(255, 0, 255));
  const RECT All{0, 0, Width, Height};
  ::FillRect(Memory, &All, Magenta);
  ::ImageList_Draw(Glyph.himl, 0, Memory, 0, 0, ILD_TRANSPARENT);
  // The middle of the design's pixel (X, Y) at this size.
  const auto At = [&](int X, int Y) {
    return ::GetPixel(Memory, (2 * X + 1) * Width / 32, (2 * Y + 1) * Height / 32);
  };
  EXPECT_EQ(At(0, 15), RGB(255, 0, 255));
  EXPECT_EQ(At(0, 0), RGB(255, 0, 255));
  EXPECT_EQ(At(1, 1), RGB(0, 0, 0));
  EXPECT_EQ(At(4, 4), RGB(0, 255, 255));
  ::SelectObject(Memory, Old);
  ::DeleteObject(Magenta);
  ::DeleteObject(Canvas);
  ::DeleteDC(Memory);
  ::ReleaseDC(nullptr, Screen);

  // Labels: the caption on one line within the label, which stops short of its selector; the
  // selector at its scaled place.
  for (const app::TControlDesign& Design : app::Form1Controls) {
    if (Design.Kind != app::TControlKind::Label) continue;
    SCOPED_TRACE(std::string(Design.Name));
    const HWND Label = Form.Control(Design.Name);
    const TMeasured Caption = Measure(Label, TextOf(Label));
    const RECT Place = PlaceIn(Form.Handle(), Label);
    EXPECT_LE(Caption.Extent.cx, Place.right - Place.left) << Narrow(Caption.Face);
    EXPECT_LE(Caption.Extent.cy, Place.bottom - Place.top) << Narrow(Caption.Face);
    const app::TBounds& Named = app::ControlDesign(Design.Names).Bounds;
    const RECT Selector = PlaceIn(Form.Handle(), Form.Control(Design.Names));
    EXPECT_EQ(Selector.left, Scale(Named.Left, Dpi));
    EXPECT_EQ(Selector.top, Scale(Named.Top, Dpi));
    EXPECT_LE(Place.right + Scale(app::LabelGap, Dpi), Selector.left) << Describe(Place);
  }

  // Radio buttons and the button: the system's own width for the content (circle and caption;
  // glyph and caption) within the control, and the caption's line within its height.
  std::vector<HWND> Buttons(Form.RadioGroup1Items.begin(), Form.RadioGroup1Items.end());
  Buttons.push_back(Form.BitBtn1);
  for (const HWND Button : Buttons) {
    SCOPED_TRACE(Narrow(TextOf(Button)));
    SIZE Ideal{};
    ASSERT_TRUE(::SendMessageW(Button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&Ideal)));
    const RECT Place = PlaceIn(Form.Handle(), Button);
    EXPECT_LE(Ideal.cx, Place.right - Place.left);
    EXPECT_LE(Measure(Button, TextOf(Button)).Metrics.tmHeight, Place.bottom - Place.top);
  }
  // The group's caption between the frame's corners.
  const TMeasured Group = Measure(Form.RadioGroup1, TextOf(Form.RadioGroup1));
  const RECT Frame = PlaceIn(Form.Handle(), Form.RadioGroup1);
  EXPECT_LE(Group.Extent.cx + 2 * Scale(8, Dpi), Frame.right - Frame.left);

  // Selectors: every entry within the closed box's field, entries of the list as high as the
  // design's, scaled.
  for (const app::TSelectorDesign& Selector : app::SelectorDesigns) {
    SCOPED_TRACE(std::string(Selector.Name));
    const HWND Box = Form.Control(Selector.Name);
    COMBOBOXINFO Info{};
    Info.cbSize = sizeof Info;
    ASSERT_TRUE(::GetComboBoxInfo(Box, &Info));
    const int Count = static_cast<int>(::SendMessageW(Box, CB_GETCOUNT, 0, 0));
    for (int Index = 0; Index < Count; ++Index) {
      wchar_t Text[64] = {};
      ::SendMessageW(Box, CB_GETLBTEXT, WPARAM(Index), reinterpret_cast<LPARAM>(Text));
      SCOPED_TRACE(Narrow(Text));
      const TMeasured Entry = Measure(Box, Text);
      EXPECT_LE(Entry.Extent.cx + 2, Info.rcItem.right - Info.rcItem.left);
      EXPECT_LE(Entry.Metrics.tmHeight, Info.rcItem.bottom - Info.rcItem.top);
    }
    const auto Item = static_cast<int>(::SendMessageW(Box, CB_GETITEMHEIGHT, 0, 0));
    EXPECT_GE(Item, Cell);
    EXPECT_LE(Item, Cell + 1);
    const app::TBounds& Designed = app::ControlDesign(Selector.Name).Bounds;
    const RECT Place = PlaceIn(Form.Handle(), Box);
    EXPECT_EQ(Place.bottom - Place.top,
              Scale(Designed.Top + Designed.Height, Dpi) - Scale(Designed.Top, Dpi));
  }
}

// The rows of a closed selector's field that hold text, drawn as the system draws the box.
std::pair<int, int> InkRows(HWND Box) {
  RECT Client{};
  ::GetClientRect(Box, &Client);
  COMBOBOXINFO Info{};
  Info.cbSize = sizeof Info;
  ::GetComboBoxInfo(Box, &Info);
  const HDC Screen = ::GetDC(nullptr);
  const HDC Memory = ::CreateCompatibleDC(Screen);
  const HBITMAP Canvas = ::CreateCompatibleBitmap(Screen, Client.right, Client.bottom);
  const HGDIOBJ Old = ::SelectObject(Memory, Canvas);
  ::SendMessageW(Box, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(Memory), PRF_CLIENT);
  // Dark on the white of the field, smoothed edges or not.
  const auto Ink = [](COLORREF Colour) {
    return GetRValue(Colour) + GetGValue(Colour) + GetBValue(Colour) < 384;
  };
  int First = -1, Last = -1;
  for (int Y = Info.rcItem.top; Y < Info.rcItem.bottom; ++Y)
    for (int X = Info.rcItem.left + 1; X < Info.rcItem.right - 1; ++X)
      if (Ink(::GetPixel(Memory, X, Y))) {
        if (First < 0) First = Y;
        Last = Y;
        break;
      }
  ::SelectObject(Memory, Old);
  ::DeleteObject(Canvas);
  ::DeleteDC(Memory);
  ::ReleaseDC(nullptr, Screen);
  return {First, Last};
}

class DisplayScalingWin32Test : public ::testing::Test {
 protected:
  TForm1 Form;
};

TEST_F(DisplayScalingWin32Test, WindowFontsAndGlyphFollowTheScreenAndEveryCaptionIsWhole) {
  const TMeasured Window = Measure(Form.Combo2->Handle(), L"");
  const TMeasured Labels = Measure(Form.Label6, L"");
  std::printf("at %d pixels per inch: %s, %ld-pixel line; labels %s, %ld-pixel line\n", Form.Dpi(),
              Narrow(Window.Face).c_str(), Window.Metrics.tmHeight, Narrow(Labels.Face).c_str(),
              Labels.Metrics.tmHeight);
  ExpectScaledAndWhole(Form);
}

TEST_F(DisplayScalingWin32Test, ClosedSelectorsShowTheirTextInTheMiddleOfTheBox) {
  Form.ShowCentred();  // the focus on the radio group: no selector is highlighted
  const int Dpi = Form.Dpi();
  for (const auto* Combo : {Form.Combo2, Form.Combo3, Form.Combo4, Form.Combo5, Form.Combo6}) {
    SCOPED_TRACE(Combo->Text());
    RECT Box{};
    ::GetClientRect(Combo->Handle(), &Box);
    const auto [First, Last] = InkRows(Combo->Handle());
    ASSERT_GE(First, 0) << "no text drawn";
    // The ink's middle near the box's: within two design pixels, scaled (the digits and letters
    // shown have no descenders, so their middle is a little above the line's).
    EXPECT_LE(std::abs((First + Last + 1) - Box.bottom), 2 * Scale(2, Dpi))
        << "text rows " << First << " to " << Last << " in a box of " << Box.bottom;
  }
}

TEST_F(DisplayScalingWin32Test, MovingToAScreenOfAnotherResolutionRemakesFontsGlyphAndSelectors) {
  // Each within what a 1024 x 768 screen can show whole.
  const int Original = Form.Dpi();
  for (const int Dpi : {192, 120, 288, 168, Original}) {
    RECT Suggested{10, 10, 600, 600};
    ::SendMessageW(Form.Handle(), 0x02E0, MAKEWPARAM(Dpi, Dpi),
                   reinterpret_cast<LPARAM>(&Suggested));
    ASSERT_EQ(Form.Dpi(), Dpi);
    ExpectScaledAndWhole(Form);
  }
}

}  // namespace
