// The design of the main window Form1, toolkit-free: the window's properties, its controls (kind,
// place, size, caption, tab order, the selector a label names, wrapping) as one table, the tab
// chain and the order of the windows computed from it, the radio group's items and columns, the
// selectors' kinds, stored texts and indexes, and the port component VYX with its design settings.
// Both windows are built from these values; neither writes one of them again. What a window
// measures in its own font (a caption's extent) it hands to the rules here that size the labels to
// their captions, so that both windows follow the same rules at every resolution and in every font.
//
// Ownership: everything here is constant, but for VYX, which its owner receives. Threading: the
// user-interface thread. Errors: a name or index that the design does not hold is
// std::out_of_range.
//
// Places and sizes are client pixels at the layout's resolution (96 pixels per inch). Captions are
// UTF-8.
#pragma once

#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "app/messages.h"
#include "comport/com_port.h"
#include "comport_controls/com_combo_binding.h"
#include "comport_controls/com_property.h"
#include "platform/component.h"

namespace app {

struct TBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  friend bool operator==(const TBounds&, const TBounds&) = default;
};

enum class TControlKind {
  Label,        // a caption
  RadioGroup,   // a framed group of radio buttons, one of them chosen
  BitBtn,       // a push button with a glyph left of its caption
  ComComboBox,  // a settings selector: a drop-down list without an edit field
};

struct TControlDesign {
  std::string_view Name;
  TControlKind Kind;
  TBounds Bounds;
  std::string_view Caption;  // empty for a selector
  int TabOrder;              // -1: not visited by Tab
  // A label: the control it names for screen readers (empty: none). No accelerator is linked:
  // no caption has an "&".
  std::string_view Names = {};
  // A label: whether its caption wraps at a word; otherwise a caption wider than the label is cut
  // off, so that a wider substitute font never pushes a word onto a line the label cannot show.
  bool WordWrap = false;
  // A label: sized to its caption, as the design's toolkit sizes it. In any font and at any
  // resolution it is as wide and as high as the larger of its scaled size and its caption, and it
  // stops short of the control it names, which keeps its own scaled place (LabelBounds).
  bool AutoSize = false;
};

struct TWindowDesign {
  std::string_view Name;
  std::string_view Caption;
  int ClientWidth;
  int ClientHeight;
  std::string_view FontName;
  int FontHeight;     // pixels; negative: the characters' height without internal leading
  int PixelsPerInch;  // the resolution the places and sizes are given in
  int TextHeight;     // the font's full line height at that resolution
};

// Fixed size, no minimise or maximise button, centred on the screen when shown.
inline constexpr TWindowDesign Form1Design{
    "Form1", ApplicationTitle, 230, 230, "MS Sans Serif", -11, 96, 13,
};

// The controls in creation order.
inline constexpr std::array<TControlDesign, 12> Form1Controls{{
    {"Label2", TControlKind::Label, {6, 75, 38, 13}, "Velocità", -1, "Combo2", false, true},
    {"Label3", TControlKind::Label, {6, 99, 48, 13}, "Bits di dati", -1, "Combo3", false, true},
    {"Label4", TControlKind::Label, {6, 123, 53, 13}, "Bits di Stop", -1, "Combo4", false, true},
    {"Label5", TControlKind::Label, {6, 147, 27, 13}, "Parità", -1, "Combo5", false, true},
    {"Label6",
     TControlKind::Label,
     {6, 171, 82, 13},
     "Controllo di flusso",
     -1,
     "Combo6",
     false,
     true},
    {"RadioGroup1", TControlKind::RadioGroup, {6, 6, 217, 61}, "Virtual COM", 0},
    {"BitBtn1", TControlKind::BitBtn, {150, 198, 75, 25}, "Verifica", 1},
    {"Combo2", TControlKind::ComComboBox, {96, 72, 129, 21}, "", 2},
    {"Combo3", TControlKind::ComComboBox, {96, 96, 129, 21}, "", 3},
    {"Combo4", TControlKind::ComComboBox, {96, 120, 129, 21}, "", 4},
    {"Combo5", TControlKind::ComComboBox, {96, 144, 129, 21}, "", 5},
    {"Combo6", TControlKind::ComComboBox, {96, 168, 129, 21}, "", 6},
}};

// The design of the control called Name; std::out_of_range for a name that is not in the table.
const TControlDesign& ControlDesign(std::string_view Name);

// RadioGroup1: its items, filled into two columns column by column, the first one chosen.
inline constexpr std::array<std::string_view, 4> RadioGroup1Items{"COM3", "COM4", "COM5", "COM6"};
inline constexpr int RadioGroup1Columns = 2;
inline constexpr int RadioGroup1ItemIndex = 0;

// The text of RadioGroup1's item at Index: the port name the verification sets. std::out_of_range
// for an index that names no item (-1: none chosen).
std::string_view RadioGroup1ItemText(int Index);

// One window of the form: a control of the table, or one of the radio group's buttons, which are
// windows of their own on every toolkit.
struct TFormWindow {
  const TControlDesign* Control;
  int Item = -1;  // the radio group's button at this index; -1: the control itself
  friend bool operator==(const TFormWindow&, const TFormWindow&) = default;
};

// What Tab visits, in order: the tab stops by their tab order, the radio group as its buttons.
std::vector<TFormWindow> TabChain();

// The windows from top to bottom: the tab stops in tab order, the radio group's frame followed by
// its buttons and each named control preceded by the label that names it; a label that names
// nothing comes last. Win32 screen readers name a control after the static text just before it.
std::vector<TFormWindow> ZOrder();

// Where a radio group of the given size places its Index-th of Count buttons, relative to the
// group's top-left corner: the columns side by side, each as wide as an equal share of the group's
// inner width, filled top to bottom one after the other; the rows share the height below the
// caption's line.
TBounds RadioItemBounds(const TBounds& Group, int Index, int Count, int Columns, int TextHeight);
// The same for RadioGroup1's items.
TBounds RadioGroup1ItemBounds(int Index);

// The five selectors Combo2 to Combo6.
struct TSelectorDesign {
  std::string_view Name;
  cport::TComProperty Kind;
  std::string_view Text;  // the stored text
  int Index;              // the stored index
};
inline constexpr std::array<TSelectorDesign, 5> SelectorDesigns{{
    {"Combo2", cport::cpBaudRate, "115200", 13},
    {"Combo3", cport::cpDataBits, "8", 3},
    {"Combo4", cport::cpStopBits, "1", 0},
    {"Combo5", cport::cpParity, "None", 0},
    {"Combo6", cport::cpFlowControl, "Hardware", 0},
}};
// Every selector: a list entry's height in pixels and the entries shown when the list opens.
inline constexpr int SelectorItemHeight = 13;
inline constexpr int SelectorDropDownCount = 8;

// The port component VYX with its design settings, set inside the loading state as a stored layout
// sets them; owned by Owner.
cport::TComPort* CreateVYX(platform::TComponent* Owner);

// Start-up's part that is not drawing. Each selector (Combo2 to Combo6, in that order) gets its
// kind, which fills its list, then its stored text and index; VYX is created; only then is each
// selector bound to VYX and shows and takes VYX's value: bound earlier, it would read the creation
// defaults, and the verification would write those. Returns VYX, owned by Owner.
using TSelectorBindings = std::array<cport::TComComboBinding*, 5>;
cport::TComPort* CreateVYXAndBindSelectors(platform::TComponent* Owner,
                                           const TSelectorBindings& Selectors);

// Labels sized to their captions. Dpi is the resolution the window lays itself out for: 96 where
// the toolkit scales by itself (the design's pixels are then the window's logical pixels).

// A design value at Dpi, rounded half away from zero (as the Windows MulDiv rounds).
int ScaleToDpi(int Value, int Dpi);

struct TTextExtent {
  int Width = 0;
  int Height = 0;
};

// A label keeps this many design pixels between itself and the control it names.
inline constexpr int LabelGap = 1;
// The labels' font is never made smaller than this, in pixels at 96 pixels per inch.
inline constexpr int LabelMinimumPixelSize = 8;

// The widest caption an AutoSize label shows whole at Dpi: from its scaled left edge to LabelGap
// scaled pixels before the scaled left edge of the control it names.
int LabelRoom(const TControlDesign& Label, int Dpi);

// Where a label stands at Dpi, its caption Caption large in the font in use. Its bounds are
// scaled edge by edge; an AutoSize label then widens to its caption, up to its room (a caption
// wider than that is cut: ChooseLabelFont finds a font where none is), and heightens to its
// caption evenly above and below, so that a caption drawn in the middle keeps its line.
TBounds LabelBounds(const TControlDesign& Label, TTextExtent Caption, int Dpi);

// The labels' font where the font in use may be too wide for their room: faces numbered 0 (the
// font in use) to Faces - 1 (narrower faces, in the order to try them), in pixel sizes from Size
// down to Minimum. The first face at the first size in which every AutoSize label's caption fits
// its room is taken: a narrower face before a smaller size, one size for all the labels. Where
// none fits even at Minimum, the face that comes closest at Minimum, with Fits false.
struct TLabelFont {
  int Face = 0;
  int Size = 0;
  bool Fits = true;
  friend bool operator==(const TLabelFont&, const TLabelFont&) = default;
};
using TCaptionWidth = std::function<int(int Face, int Size, std::string_view Caption)>;
TLabelFont ChooseLabelFont(int Faces, int Size, int Minimum, int Dpi, const TCaptionWidth& Width);

}  // namespace app
