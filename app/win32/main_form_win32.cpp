#include "app/win32/main_form_win32.h"

#include <algorithm>
#include <stdexcept>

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
    FGlyph = ButtonGlyph();
    if (FGlyph) {
      // The glyph left of the caption, four pixels apart.
      BUTTON_IMAGELIST Glyph{FGlyph.get(), {0, 0, 4, 0}, BUTTON_IMAGELIST_ALIGN_LEFT};
      ::SendMessageW(BitBtn1, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&Glyph));
    }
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
        Made = Make(L"COMBOBOX", "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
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

void TForm1::LayOut(int Dpi) {
  FDpi = Dpi;
  FFont.reset(::CreateFontW(Scale(Form1Design.FontHeight, Dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                            FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                            Utf16(Form1Design.FontName).c_str()));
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

  const auto SetFont = [this](HWND Control) {
    ::SendMessageW(Control, WM_SETFONT, reinterpret_cast<WPARAM>(FFont.get()), TRUE);
  };
  const TBounds& Group = ControlDesign("RadioGroup1").Bounds;
  for (std::size_t Index = 0; Index < RadioGroup1Items.size(); ++Index) {
    TBounds Item = RadioGroup1ItemBounds(static_cast<int>(Index));
    Item.Left += Group.Left;
    Item.Top += Group.Top;
    SetFont(RadioGroup1Items[Index]);
    Place(RadioGroup1Items[Index], Scale(Item, Dpi));
  }
  for (const auto& [Design, Control] : FControls) {
    SetFont(Control);
    RECT Rect = Scale(Design->Bounds, Dpi);
    if (Design->Kind != TControlKind::ComComboBox) {
      Place(Control, Rect);
      continue;
    }
    // A drop-down list's height includes the opened list; the closed box takes the height of its
    // selection field, which the font gives: the field is set until the box has the design's
    // height (systems differ in what they count in the field).
    const int Closed = Rect.bottom - Rect.top;
    const int Item = Scale(SelectorItemHeight, Dpi);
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
