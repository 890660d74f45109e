#include "app/win32/main_form_win32.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <stdexcept>
#include <vector>

#include "app/error_report.h"
#include "app/verification.h"
#include "app/win32/message_box_win32.h"
#include "platform/win32/utf16_win32.h"

namespace app::win32 {
namespace {

using platform::win32::Utf16;

constexpr wchar_t WindowClassName[] = L"TForm1";
// The window's border: single and fixed, a system menu with a close button and nothing else.
constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr int FirstControlId = 100;
constexpr UINT WM_DPICHANGED_ = 0x02E0;  // Windows 8.1 and later

// Functions of later Windows versions than the oldest the program runs on, looked up when first
// needed; null where the system lacks them.
template <typename TFunction>
TFunction User32Function(const char* Name) {
  const FARPROC Found = ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), Name);
  return reinterpret_cast<TFunction>(reinterpret_cast<void (*)()>(Found));
}

int WindowDpi(HWND Window) {
  using TGetDpiForWindow = UINT(WINAPI*)(HWND);
  static const auto GetDpiForWindow = User32Function<TGetDpiForWindow>("GetDpiForWindow");
  if (GetDpiForWindow != nullptr) return static_cast<int>(GetDpiForWindow(Window));
  const HDC Screen = ::GetDC(nullptr);
  const int Dpi = ::GetDeviceCaps(Screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, Screen);
  return Dpi;
}

// The outer size of a window whose client area is Width x Height, at Dpi.
SIZE WindowSize(int Width, int Height, int Dpi) {
  using TAdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto AdjustForDpi = User32Function<TAdjustForDpi>("AdjustWindowRectExForDpi");
  RECT Rect{0, 0, Width, Height};
  if (AdjustForDpi != nullptr)
    AdjustForDpi(&Rect, WindowStyle, FALSE, 0, static_cast<UINT>(Dpi));
  else
    ::AdjustWindowRectEx(&Rect, WindowStyle, FALSE, 0);
  return {Rect.right - Rect.left, Rect.bottom - Rect.top};
}

int Scale(int Value, int Dpi) {
  return ::MulDiv(Value, Dpi, Form1Design.PixelsPerInch);
}

// Bounds at Dpi, scaled edge by edge so that controls that meet at 96 pixels per inch still meet.
RECT Scale(const TBounds& Bounds, int Dpi) {
  return {Scale(Bounds.Left, Dpi), Scale(Bounds.Top, Dpi), Scale(Bounds.Left + Bounds.Width, Dpi),
          Scale(Bounds.Top + Bounds.Height, Dpi)};
}

RECT ToRect(const TBounds& Bounds) {
  return {Bounds.Left, Bounds.Top, Bounds.Left + Bounds.Width, Bounds.Top + Bounds.Height};
}

HFONT MakeFont(int Height, std::wstring_view Face) {
  std::wstring Name(Face);
  return ::CreateFontW(Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | (Name.empty() ? FF_SWISS : FF_DONTCARE), Name.c_str());
}

// What the system made of a font: its metrics and the name of the face it found.
struct TFontFacts {
  TEXTMETRICW Metrics{};
  std::wstring Face;
};
TFontFacts FactsOf(HFONT Font) {
  TFontFacts Facts;
  const HDC Screen = ::GetDC(nullptr);
  const HGDIOBJ Old = ::SelectObject(Screen, Font);
  ::GetTextMetricsW(Screen, &Facts.Metrics);
  wchar_t Face[LF_FACESIZE] = {};
  ::GetTextFaceW(Screen, LF_FACESIZE, Face);
  Facts.Face = Face;
  ::SelectObject(Screen, Old);
  ::ReleaseDC(nullptr, Screen);
  return Facts;
}

int CALLBACK AddBitmapSize(const LOGFONTW*, const TEXTMETRICW* Metrics, DWORD Type, LPARAM Sizes) {
  if ((Type & RASTER_FONTTYPE) != 0)
    reinterpret_cast<std::vector<LONG>*>(Sizes)->push_back(Metrics->tmHeight);
  return 1;
}

// The cell heights a bitmap face has; empty for a scalable face and for a face the system lacks.
// The system draws a bitmap face at other heights too, as blown-up pixels.
std::vector<LONG> BitmapSizes(std::wstring_view Face) {
  LOGFONTW Wanted{};
  Wanted.lfCharSet = DEFAULT_CHARSET;
  Face.copy(Wanted.lfFaceName, std::min<std::size_t>(Face.size(), LF_FACESIZE - 1));
  std::vector<LONG> Sizes;
  const HDC Screen = ::GetDC(nullptr);
  ::EnumFontFamiliesExW(Screen, &Wanted, &AddBitmapSize, reinterpret_cast<LPARAM>(&Sizes), 0);
  ::ReleaseDC(nullptr, Screen);
  return Sizes;
}

bool SameFace(std::wstring_view A, std::wstring_view B) {
  return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](wchar_t X, wchar_t Y) {
    return std::towlower(static_cast<wint_t>(X)) == std::towlower(static_cast<wint_t>(Y));
  });
}

// A caption's extent in Font: its width, and the font's cell height.
TTextExtent CaptionExtent(HFONT Font, std::string_view Caption) {
  const std::wstring Text = Utf16(Caption);
  const HDC Screen = ::GetDC(nullptr);
  const HGDIOBJ Old = ::SelectObject(Screen, Font);
  SIZE Size{};
  ::GetTextExtentPoint32W(Screen, Text.c_str(), static_cast<int>(Text.size()), &Size);
  TEXTMETRICW Metrics{};
  ::GetTextMetricsW(Screen, &Metrics);
  ::SelectObject(Screen, Old);
  ::ReleaseDC(nullptr, Screen);
  return {static_cast<int>(Size.cx), static_cast<int>(Metrics.tmHeight)};
}

void Place(HWND Control, const RECT& Rect) {
  ::SetWindowPos(Control, nullptr, Rect.left, Rect.top, Rect.right - Rect.left,
                 Rect.bottom - Rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void RegisterWindowClass(WNDPROC Procedure) {
  WNDCLASSEXW Class{};
  Class.cbSize = sizeof Class;
  Class.hInstance = ::GetModuleHandleW(nullptr);
  if (::GetClassInfoExW(Class.hInstance, WindowClassName, &Class)) return;
  Class.lpfnWndProc = Procedure;
  Class.hIcon = ApplicationIcon(32);
  Class.hIconSm = ApplicationIcon(16);
  Class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  Class.lpszClassName = WindowClassName;
  if (::RegisterClassExW(&Class) == 0) throw std::runtime_error("cannot register the window class");
}

}  // namespace

TForm1::TForm1() : platform::TComponent(nullptr) {
  SetName(std::string(Form1Design.Name));
  RegisterWindowClass(&Procedure);
  FWindow = ::CreateWindowExW(0, WindowClassName, Utf16(Form1Design.Caption).c_str(), WindowStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                              nullptr, ::GetModuleHandleW(nullptr), this);
  if (FWindow == nullptr) throw std::runtime_error("cannot create the main window");

  try {
    CreateControls();
    ArrangeZOrder();
    LayOut(WindowDpi(FWindow));
    std::array<cport::TComComboBinding*, 5> Bindings{};
    for (std::size_t Index = 0; Index < FCombos.size(); ++Index)
      Bindings[Index] = &FCombos[Index]->Binding();
    VYX = CreateVYXAndBindSelectors(this, Bindings);
  } catch (...) {
    // No destructor runs for an object that was never made.
    ::SetWindowLongPtrW(FWindow, GWLP_USERDATA, 0);
    ::DestroyWindow(FWindow);
    throw;
  }
}

TForm1::~TForm1() {
  if (FWindow == nullptr) return;
  // The window's last messages must not reach an object that is going away.
  ::SetWindowLongPtrW(FWindow, GWLP_USERDATA, 0);
  ::DestroyWindow(FWindow);
}

void TForm1::CreateControls() {
  const HINSTANCE Instance = ::GetModuleHandleW(nullptr);
  int Id = FirstControlId;
  const auto Make = [&](const wchar_t* Class, std::string_view Caption, DWORD Style) {
    const HWND Made = ::CreateWindowExW(
        0, Class, Utf16(Caption).c_str(), WS_CHILD | WS_VISIBLE | Style, 0, 0, 0, 0, FWindow,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(Id++)), Instance, nullptr);
    if (Made == nullptr) throw std::runtime_error("cannot create a control of the window");
    return Made;
  };
  std::size_t Combo = 0;
  for (const TControlDesign& Design : Form1Controls) {
    HWND Made = nullptr;
    switch (Design.Kind) {
      case TControlKind::Label:
        Made = Make(L"STATIC", Design.Caption, Design.WordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP);
        break;
      case TControlKind::RadioGroup:
        Made = RadioGroup1 = Make(L"BUTTON", Design.Caption, BS_GROUPBOX);
        // The buttons are the frame's siblings: a frame passes no notices on to the window.
        for (std::size_t Index = 0; Index < RadioGroup1Items.size(); ++Index)
          RadioGroup1Items[Index] =
              Make(L"BUTTON", app::RadioGroup1Items[Index],
                   BS_AUTORADIOBUTTON | (Index == 0 ? WS_GROUP | WS_TABSTOP : 0));
        ::SendMessageW(RadioGroup1Items[static_cast<std::size_t>(app::RadioGroup1ItemIndex)],
                       BM_SETCHECK, BST_CHECKED, 0);
        break;
      case TControlKind::BitBtn:
        Made = BitBtn1 = Make(L"BUTTON", Design.Caption, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP);
        break;
      case TControlKind::ComComboBox:
        // Drawn by its binding, which puts the text in the middle of the box at every size.
        Made =
            Make(L"COMBOBOX", "",
                 CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP);
        FCombos.at(Combo++) = std::make_unique<cport::win32::TComComboBox>(Made);
        break;
    }
    FControls.emplace_back(&Design, Made);
  }
  Label2 = Control("Label2");
  Label3 = Control("Label3");
  Label4 = Control("Label4");
  Label5 = Control("Label5");
  Label6 = Control("Label6");
  Combo2 = FCombos[0].get();
  Combo3 = FCombos[1].get();
  Combo4 = FCombos[2].get();
  Combo5 = FCombos[3].get();
  Combo6 = FCombos[4].get();
  for (cport::win32::TComComboBox* Selector : Combos())
    Selector->SetDropDownCount(SelectorDropDownCount);
}

void TForm1::ArrangeZOrder() {
  // Tab follows the order of the windows among the tab stops; a screen reader names a control
  // after the static text just before it.
  HWND After = HWND_TOP;
  for (const TFormWindow& Entry : ZOrder()) {
    const HWND Window = WindowOf(Entry);
    ::SetWindowPos(Window, After, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    After = Window;
  }
}

TForm1::TFont TForm1::WindowFont(int Dpi) {
  // The design's bitmap font has a few sizes only: it is taken where it has one within a pixel
  // of the design's line height at Dpi, else a scalable face of the same look at that height.
  const int Cell = Scale(Form1Design.TextHeight, Dpi);
  TFont Design(MakeFont(Scale(Form1Design.FontHeight, Dpi), Utf16(Form1Design.FontName)));
  const TFontFacts Facts = FactsOf(Design.get());
  const bool Scalable = (Facts.Metrics.tmPitchAndFamily & (TMPF_VECTOR | TMPF_TRUETYPE)) != 0;
  const std::vector<LONG> Sizes = Scalable ? std::vector<LONG>() : BitmapSizes(Facts.Face);
  if (std::abs(Facts.Metrics.tmHeight - Cell) <= 1 &&
      (Scalable || std::find(Sizes.begin(), Sizes.end(), Facts.Metrics.tmHeight) != Sizes.end()))
    return Design;
  for (const std::wstring_view Face : StandInFaces) {
    TFont StandIn(MakeFont(Cell, Face));  // a positive height is the cell's
    if (SameFace(FactsOf(StandIn.get()).Face, Face)) return StandIn;
  }
  return TFont(MakeFont(Cell, L""));
}

void TForm1::ChooseLabelFont(int Dpi) {
  // The labels keep the window's font where every caption fits its room (the design's own font
  // at every size it has); elsewhere a narrower face of the same look that the system has, at the
  // same character height, else a smaller size, one for all the labels.
  const TFontFacts Window = FactsOf(FFont.get());
  const int Size = Window.Metrics.tmHeight - Window.Metrics.tmInternalLeading;
  std::vector<std::wstring> Faces{Window.Face};
  for (const std::wstring_view Face : NarrowFaces)
    if (TFont Narrow(MakeFont(-Size, Face)); SameFace(FactsOf(Narrow.get()).Face, Face))
      Faces.emplace_back(Face);
  const auto FontOf = [&](int Face, int AtSize) {
    return Face == 0 && AtSize == Size
               ? TFont()
               : TFont(MakeFont(-AtSize, Faces[static_cast<std::size_t>(Face)]));
  };
  const TLabelFont Chosen =
      app::ChooseLabelFont(static_cast<int>(Faces.size()), Size, Scale(LabelMinimumPixelSize, Dpi),
                           Dpi, [&](int Face, int AtSize, std::string_view Caption) {
                             const TFont Font = FontOf(Face, AtSize);
                             return CaptionExtent(Font ? Font.get() : FFont.get(), Caption).Width;
                           });
  FLabelFont = FontOf(Chosen.Face, Chosen.Size);
}

void TForm1::LayOut(int Dpi) {
  FDpi = Dpi;
  // The controls keep drawing with the old fonts until they have the new ones.
  const TFont OldFont = std::move(FFont);
  const TFont OldLabelFont = std::move(FLabelFont);
  FFont = WindowFont(Dpi);
  ChooseLabelFont(Dpi);
  // The frame's size at the new DPI is the system's estimate until the window has it: what the
  // client area still lacks afterwards is added.
  const int Width = Scale(Form1Design.ClientWidth, Dpi);
  const int Height = Scale(Form1Design.ClientHeight, Dpi);
  SIZE Size = WindowSize(Width, Height, Dpi);
  ::SetWindowPos(FWindow, nullptr, 0, 0, Size.cx, Size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT Client{};
  ::GetClientRect(FWindow, &Client);
  if (Client.right != Width || Client.bottom != Height) {
    Size.cx += Width - Client.right;
    Size.cy += Height - Client.bottom;
    ::SetWindowPos(FWindow, nullptr, 0, 0, Size.cx, Size.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  const auto SetFont = [](HWND Control, HFONT Font) {
    ::SendMessageW(Control, WM_SETFONT, reinterpret_cast<WPARAM>(Font), TRUE);
  };
  const TBounds& Group = ControlDesign("RadioGroup1").Bounds;
  for (std::size_t Index = 0; Index < RadioGroup1Items.size(); ++Index) {
    TBounds Item = RadioGroup1ItemBounds(static_cast<int>(Index));
    Item.Left += Group.Left;
    Item.Top += Group.Top;
    SetFont(RadioGroup1Items[Index], FFont.get());
    Place(RadioGroup1Items[Index], Scale(Item, Dpi));
  }
  const int Cell = FactsOf(FFont.get()).Metrics.tmHeight;
  for (const auto& [Design, Control] : FControls) {
    if (Design->AutoSize) {
      const HFONT Font = FLabelFont ? FLabelFont.get() : FFont.get();
      SetFont(Control, Font);
      Place(Control, ToRect(LabelBounds(*Design, CaptionExtent(Font, Design->Caption), Dpi)));
      continue;
    }
    SetFont(Control, FFont.get());
    RECT Rect = Scale(Design->Bounds, Dpi);
    if (Design->Kind != TControlKind::ComComboBox) {
      Place(Control, Rect);
      continue;
    }
    // A drop-down list's height includes the opened list; the closed box takes the height of its
    // selection field, which the font gives: the field is set until the box has the design's
    // height (systems differ in what they count in the field). An entry of the list is as high
    // as the design's, scaled, or the font's line where that is higher.
    const int Closed = Rect.bottom - Rect.top;
    const int Item = std::max(Scale(SelectorItemHeight, Dpi), Cell);
    ::SendMessageW(Control, CB_SETITEMHEIGHT, 0, Item);
    Rect.bottom = Rect.top + Closed + SelectorDropDownCount * Item + 2;
    Place(Control, Rect);
    auto Field = static_cast<int>(::SendMessageW(Control, CB_GETITEMHEIGHT, WPARAM(-1), 0));
    for (int Attempt = 0; Attempt < 3; ++Attempt) {
      RECT Shown{};
      ::GetWindowRect(Control, &Shown);
      if (Shown.bottom - Shown.top == Closed) break;
      Field += Closed - (Shown.bottom - Shown.top);
      ::SendMessageW(Control, CB_SETITEMHEIGHT, WPARAM(-1), Field);
    }
  }

  // The glyph at the scale, left of the caption, four scaled pixels apart; the old one goes once
  // the button has the new one.
  if (TImageList Glyph = ButtonGlyph(Scale(16, Dpi))) {
    BUTTON_IMAGELIST List{Glyph.get(), {0, 0, Scale(4, Dpi), 0}, BUTTON_IMAGELIST_ALIGN_LEFT};
    ::SendMessageW(BitBtn1, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&List));
    FGlyph = std::move(Glyph);
  }
}

std::array<cport::win32::TComComboBox*, 5> TForm1::Combos() const {
  return {Combo2, Combo3, Combo4, Combo5, Combo6};
}

HWND TForm1::Control(std::string_view Name) const {
  for (const auto& [Design, Control] : FControls)
    if (Design->Name == Name) return Control;
  return nullptr;
}

HWND TForm1::WindowOf(const TFormWindow& Entry) const {
  if (Entry.Item >= 0) return RadioGroup1Items.at(static_cast<std::size_t>(Entry.Item));
  return Control(Entry.Control->Name);
}

bool TForm1::HandleDialogMessage(MSG& Msg) const {
  return FWindow != nullptr && ::IsDialogMessageW(FWindow, &Msg);
}

int TForm1::RadioGroup1ItemIndex() const {
  for (std::size_t Index = 0; Index < RadioGroup1Items.size(); ++Index)
    if (::SendMessageW(RadioGroup1Items[Index], BM_GETCHECK, 0, 0) == BST_CHECKED)
      return static_cast<int>(Index);
  return -1;
}

void TForm1::ShowCentred() {
  RECT Window{};
  ::GetWindowRect(FWindow, &Window);
  MONITORINFO Monitor{};
  Monitor.cbSize = sizeof Monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(FWindow, MONITOR_DEFAULTTOPRIMARY), &Monitor);
  const RECT& Work = Monitor.rcWork;
  const int Width = Window.right - Window.left;
  const int Height = Window.bottom - Window.top;
  ::SetWindowPos(FWindow, nullptr, Work.left + (Work.right - Work.left - Width) / 2,
                 Work.top + (Work.bottom - Work.top - Height) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::ShowWindow(FWindow, SW_SHOW);
  ::UpdateWindow(FWindow);
  ::SetFocus(::GetNextDlgTabItem(FWindow, nullptr, FALSE));
}

void TForm1::BitBtn1Click() {
  const int Chosen = RadioGroup1ItemIndex();
  RunVerification(*VYX, std::string(RadioGroup1ItemText(Chosen)),
                  {&Combo2->Selector(), &Combo3->Selector(), &Combo4->Selector(),
                   &Combo5->Selector(), &Combo6->Selector()},
                  MessagePresenter(FWindow));
}

LRESULT CALLBACK TForm1::Procedure(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_NCCREATE) {
    auto* Form = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(LParam)->lpCreateParams);
    Form->FWindow = Window;
    ::SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Form));
  }
  auto* Form = reinterpret_cast<TForm1*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
  if (Form == nullptr) return ::DefWindowProcW(Window, Msg, WParam, LParam);
  return Form->Message(Window, Msg, WParam, LParam);
}

LRESULT TForm1::Message(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam) {
  switch (Msg) {
    case WM_COMMAND:
      // Enter comes as IDOK from IsDialogMessage in a window without a default button: it
      // presses the button only while the button has the focus.
      if ((reinterpret_cast<HWND>(LParam) == BitBtn1 && HIWORD(WParam) == BN_CLICKED) ||
          (LOWORD(WParam) == IDOK && HIWORD(WParam) == 0 && ::GetFocus() == BitBtn1)) {
        RunGuarded([this] { BitBtn1Click(); });
        return 0;
      }
      for (cport::win32::TComComboBox* Selector : Combos())
        if (Selector != nullptr && Selector->Command(WParam, LParam)) return 0;
      break;
    case WM_DRAWITEM: {
      const auto& Item = *reinterpret_cast<const DRAWITEMSTRUCT*>(LParam);
      for (cport::win32::TComComboBox* Selector : Combos())
        if (Selector != nullptr && Selector->DrawItem(Item)) return TRUE;
      break;
    }
    case WM_ACTIVATE:
      // As a dialog does: the focus leaves with the window and comes back to the same control.
      if (LOWORD(WParam) == WA_INACTIVE) {
        const HWND Focus = ::GetFocus();
        if (Focus != nullptr && ::IsChild(FWindow, Focus)) FFocus = Focus;
      } else {
        ::SetFocus(FFocus != nullptr && ::IsWindow(FFocus)
                       ? FFocus
                       : ::GetNextDlgTabItem(FWindow, nullptr, FALSE));
      }
      return 0;
    case WM_DPICHANGED_: {
      const auto* Suggested = reinterpret_cast<const RECT*>(LParam);
      LayOut(LOWORD(WParam));
      ::SetWindowPos(FWindow, nullptr, Suggested->left, Suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_GETMINMAXINFO:
      // The system's smallest window follows its own resolution, which may be above the window's
      // (a window moved to a screen of lower resolution): the window may be as small as it lays
      // itself out.
      if (FDpi != 0) {
        const int Side = Scale(Form1Design.ClientWidth, FDpi);
        const SIZE Smallest = WindowSize(Side, Scale(Form1Design.ClientHeight, FDpi), FDpi);
        auto* Limits = reinterpret_cast<MINMAXINFO*>(LParam);
        Limits->ptMinTrackSize.x = std::min<LONG>(Limits->ptMinTrackSize.x, Smallest.cx);
        Limits->ptMinTrackSize.y = std::min<LONG>(Limits->ptMinTrackSize.y, Smallest.cy);
        return 0;
      }
      break;
    case WM_DESTROY:
      if (FQuitWhenClosed) ::PostQuitMessage(0);
      break;
    case WM_NCDESTROY:
      FWindow = nullptr;
      break;
  }
  return ::DefWindowProcW(Window, Msg, WParam, LParam);
}

}  // namespace app::win32
