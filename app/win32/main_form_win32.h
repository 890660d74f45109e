// TForm1 on Win32: the program's one window, made with CreateWindowEx from the design's table
// (app/form_design.h). It shows the port choice, the five line-setting selectors (native drop-down
// lists) and the Verifica button, and owns the port component VYX.
//
// Places and sizes are the design's pixels at 96 pixels per inch and are scaled by the window's
// DPI elsewhere (the program is aware of each monitor's DPI), again whenever the window moves to a
// monitor of another DPI: the font (the design's bitmap MS Sans Serif where it has a size for the
// scale, else a scalable stand-in of the same look: StandInFaces), the glyph, the selectors'
// entries, and the labels, which are sized to their captions in the font in use.
// Ownership: the object owns the window and its controls, the selectors' bindings, the font and
// the glyph; the component framework owns VYX (the window is its owner). The bindings go before
// VYX, so they leave its removal notices first.
// Threading: the thread that made it, whose message loop runs its messages (the loop passes them
// through IsDialogMessage, so that Tab and the arrow keys move between the controls and Enter
// presses the focused button).
// Errors: a failure of the button's handler or of a selector pick reaches the application's error
// box (app/error_report.h); nothing unwinds through the window procedure.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/form_design.h"
#include "comport/CPort.h"
#include "platform/component.h"
// Last: they bring in <windows.h>.
#include "app/win32/artwork_win32.h"
#include "comport_controls/win32/com_combo_box_win32.h"

namespace app::win32 {

class TForm1 : public platform::TComponent {
 public:
  // Makes the window, hidden, with its controls and VYX.
  TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;
  ~TForm1() override;

  std::string ClassName() const override { return "TForm1"; }

  // The window; null once the user has closed it.
  HWND Handle() const { return FWindow; }
  // Moves the window to the middle of its monitor's work area, shows it and gives the first
  // control in the tab order the focus.
  void ShowCentred();
  // When the user closes the window, the thread's message loop ends (the program's window).
  void SetQuitWhenClosed(bool Value) { FQuitWhenClosed = Value; }

  // The control made from the design's row called Name (for RadioGroup1: its frame).
  HWND Control(std::string_view Name) const;
  // The window made for an entry of the design's tab chain or Z-order.
  HWND WindowOf(const TFormWindow& Entry) const;
  // Position of the checked radio button in RadioGroup1, -1 for none.
  int RadioGroup1ItemIndex() const;
  // The message loop's keyboard step, as in a dialog: Tab and Shift+Tab move along the tab chain,
  // the arrow keys within the radio group, Enter and Space press the focused button. True when
  // Msg was handled and must not be dispatched again.
  bool HandleDialogMessage(MSG& Msg) const;
  // The pixels per inch the window is laid out for.
  int Dpi() const { return FDpi; }

  // Where the design's font has no size for a scale: the scalable faces tried in turn, the first
  // that the system has taken (Windows' own scalable MS Sans Serif, then Tahoma, which Wine
  // ships), else the system's sans-serif face.
  static constexpr std::wstring_view StandInFaces[] = {L"Microsoft Sans Serif", L"Tahoma"};
  // Where the window's font is too wide for a label's room (another face stands in for the
  // design's): the narrower faces the labels try before a smaller size, those the system has.
  static constexpr std::wstring_view NarrowFaces[] = {L"Arial Narrow", L"Liberation Sans Narrow"};

  // The window's members under their layout names, in their declared order.
  cport::TComPort* VYX = nullptr;
  HWND RadioGroup1 = nullptr;
  HWND BitBtn1 = nullptr;
  HWND Label2 = nullptr;
  cport::win32::TComComboBox* Combo2 = nullptr;
  cport::win32::TComComboBox* Combo3 = nullptr;
  HWND Label3 = nullptr;
  HWND Label4 = nullptr;
  cport::win32::TComComboBox* Combo4 = nullptr;
  cport::win32::TComComboBox* Combo5 = nullptr;
  HWND Label5 = nullptr;
  HWND Label6 = nullptr;
  cport::win32::TComComboBox* Combo6 = nullptr;
  // The buttons of RadioGroup1: "COM3" to "COM6".
  std::array<HWND, 4> RadioGroup1Items{};

 protected:
  // The Verifica button's handler: the verification command (app/verification.h) with this
  // window's radio choice, selectors and message boxes. Virtual so that tests can make it fail.
  virtual void BitBtn1Click();

 private:
  struct TFontDeleter {
    void operator()(HFONT Font) const noexcept { ::DeleteObject(Font); }
  };
  using TFont = std::unique_ptr<std::remove_pointer_t<HFONT>, TFontDeleter>;

  static LRESULT CALLBACK Procedure(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);
  LRESULT Message(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);
  void CreateControls();
  void ArrangeZOrder();
  // The window's font at Dpi: see StandInFaces.
  static TFont WindowFont(int Dpi);
  // The labels' font at Dpi: FFont (FLabelFont empty) where every caption fits its room, else
  // one of NarrowFaces or a smaller size (app::ChooseLabelFont).
  void ChooseLabelFont(int Dpi);
  // Places the window's client area and every control, and makes the fonts and the glyph, for Dpi
  // pixels per inch.
  void LayOut(int Dpi);
  std::array<cport::win32::TComComboBox*, 5> Combos() const;

  HWND FWindow = nullptr;
  bool FQuitWhenClosed = false;
  int FDpi = 0;
  HWND FFocus = nullptr;  // the control that had the focus when the window was deactivated
  std::vector<std::pair<const TControlDesign*, HWND>> FControls;
  TFont FFont;
  TFont FLabelFont;  // empty: the labels have FFont
  TImageList FGlyph;
  std::array<std::unique_ptr<cport::win32::TComComboBox>, 5> FCombos;
};

}  // namespace app::win32
