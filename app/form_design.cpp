/*
 * Answers questions about Form1's constant design table and derives what both windows build from
 * it: the tab chain, the window order, the radio buttons' places, the port component VYX with its
 * selectors bound, and the labels' scaled bounds and font. TabChain and ZOrder share TabStops.
 * ScaleToDpi underlies LabelRoom, which both LabelBounds and ChooseLabelFont use.
 */
#include "app/form_design.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace app {

const TControlDesign& ControlDesign(std::string_view Name) {
  const auto Found =
      std::find_if(Form1Controls.begin(), Form1Controls.end(),
                   [Name](const TControlDesign& Design) { return Design.Name == Name; });
  if (Found == Form1Controls.end())
    throw std::out_of_range("no control " + std::string(Name) + " in the design");
  return *Found;
}

std::string_view RadioGroup1ItemText(int Index) {
  // -1 (nothing chosen) throws like any index outside 0 to 3.
  if (Index < 0 || Index >= static_cast<int>(RadioGroup1Items.size()))
    throw std::out_of_range("RadioGroup1 has no item " + std::to_string(Index));
  return RadioGroup1Items[static_cast<std::size_t>(Index)];
}

namespace {

// The tab stops by their tab order.
std::vector<const TControlDesign*> TabStops() {
  std::vector<const TControlDesign*> Stops;
  for (const TControlDesign& Design : Form1Controls)
    if (Design.TabOrder >= 0) Stops.push_back(&Design);
  // std::sort is not stable, but the table's tab orders 0 to 6 are distinct; the labels, at -1,
  // were already left out.
  std::sort(Stops.begin(), Stops.end(),
            [](const auto* A, const auto* B) { return A->TabOrder < B->TabOrder; });
  return Stops;
}

void AddRadioItems(std::vector<TFormWindow>& Windows, const TControlDesign* Group) {
  for (int Item = 0; Item < static_cast<int>(RadioGroup1Items.size()); ++Item)
    Windows.push_back({Group, Item});
}

}  // namespace

// With this table the chain is RadioGroup1's four buttons, then BitBtn1, then Combo2 to Combo6;
// the group's frame itself is not a stop.
std::vector<TFormWindow> TabChain() {
  std::vector<TFormWindow> Chain;
  for (const TControlDesign* Stop : TabStops()) {
    if (Stop->Kind == TControlKind::RadioGroup)
      AddRadioItems(Chain, Stop);
    else
      Chain.push_back({Stop});
  }
  return Chain;
}

std::vector<TFormWindow> ZOrder() {
  std::vector<TFormWindow> Order;
  for (const TControlDesign* Stop : TabStops()) {
    for (const TControlDesign& Label : Form1Controls)
      if (Label.Kind == TControlKind::Label && Label.Names == Stop->Name) Order.push_back({&Label});
    Order.push_back({Stop});
    if (Stop->Kind == TControlKind::RadioGroup) AddRadioItems(Order, Stop);
  }
  // Only labels that name no tab stop remain here, and the find keeps an already placed label from
  // appearing twice; in this table every label names a selector, so nothing is added.
  for (const TControlDesign& Design : Form1Controls)
    if (Design.TabOrder < 0 &&
        std::find(Order.begin(), Order.end(), TFormWindow{&Design}) == Order.end())
      Order.push_back({&Design});
  return Order;
}

// For RadioGroup1 {6, 6, 217, 61} with 4 items, 2 columns and TextHeight 13: PerColumn 2, Width
// 103, Room 43, Height 21, TopMargin 14, so items 0 and 1 start at (8, 14) and (8, 35), and items
// 2 and 3 at (111, 14) and (111, 35). Count and Columns must be positive.
TBounds RadioItemBounds(const TBounds& Group, int Index, int Count, int Columns, int TextHeight) {
  // A frame of 5 pixels on each side is not the buttons'; the caption's line is above them.
  const int PerColumn = (Count + Columns - 1) / Columns;
  const int Width = (Group.Width - 10) / Columns;
  const int Room = Group.Height - TextHeight - 5;
  const int Height = Room / PerColumn;
  const int TopMargin = TextHeight + 1 + (Room % PerColumn) / 2;
  return {8 + (Index / PerColumn) * Width, TopMargin + (Index % PerColumn) * Height, Width, Height};
}

TBounds RadioGroup1ItemBounds(int Index) {
  return RadioItemBounds(ControlDesign("RadioGroup1").Bounds, Index,
                         static_cast<int>(RadioGroup1Items.size()), RadioGroup1Columns,
                         Form1Design.TextHeight);
}

cport::TComPort* CreateVYX(platform::TComponent* Owner) {
  auto* VYX = new cport::TComPort(Owner);
  VYX->SetName("VYX");
  VYX->BeginLoading();
  VYX->SetPort("COM1");
  VYX->SetBaudRate(cport::br115200);
  VYX->Parity().SetBits(cport::prNone);
  VYX->SetStopBits(cport::sbOneStopBit);
  VYX->SetDataBits(cport::dbEight);
  VYX->SetEvents(cport::AllComEvents);
  VYX->Buffer().SetInputSize(8192);
  VYX->Buffer().SetOutputSize(8192);
  VYX->FlowControl().SetOutCTSFlow(true);
  VYX->FlowControl().SetOutDSRFlow(false);
  VYX->FlowControl().SetControlDTR(cport::dtrHandshake);
  VYX->FlowControl().SetControlRTS(cport::rtsHandshake);
  VYX->FlowControl().SetXonXoffOut(false);
  VYX->FlowControl().SetXonXoffIn(false);
  VYX->SetSyncMethod(cport::smNone);
  VYX->Loaded();
  return VYX;
}

cport::TComPort* CreateVYXAndBindSelectors(platform::TComponent* Owner,
                                           const TSelectorBindings& Selectors) {
  // Selectors[i] takes SelectorDesigns[i], so the caller passes Combo2 to Combo6 in that order;
  // the names are not checked.
  for (std::size_t Index = 0; Index < Selectors.size(); ++Index) {
    const TSelectorDesign& Design = SelectorDesigns[Index];
    Selectors[Index]->SetComProperty(Design.Kind);
    Selectors[Index]->SetText(Design.Text);
    Selectors[Index]->SetItemIndex(Design.Index);
  }
  cport::TComPort* VYX = CreateVYX(Owner);
  for (cport::TComComboBinding* Selector : Selectors) Selector->SetComPort(VYX);
  return VYX;
}

// Long long keeps Value * Dpi from overflowing int. For 75 at 120: (9000 + 48) / 96 = 94, and -75
// gives -94; at 96 every value comes back unchanged.
int ScaleToDpi(int Value, int Dpi) {
  const long long Product = static_cast<long long>(Value) * Dpi;
  const int Half = Form1Design.PixelsPerInch / 2;
  return static_cast<int>((Product + (Product < 0 ? -Half : Half)) / Form1Design.PixelsPerInch);
}

// At 96 each label here has 96 - 1 - 6 = 89 pixels.
int LabelRoom(const TControlDesign& Label, int Dpi) {
  return ScaleToDpi(ControlDesign(Label.Names).Bounds.Left, Dpi) - ScaleToDpi(LabelGap, Dpi) -
         ScaleToDpi(Label.Bounds.Left, Dpi);
}

TBounds LabelBounds(const TControlDesign& Label, TTextExtent Caption, int Dpi) {
  const TBounds& Design = Label.Bounds;
  TBounds Bounds{ScaleToDpi(Design.Left, Dpi), ScaleToDpi(Design.Top, Dpi), 0, 0};
  // Edges are scaled rather than sizes, so neighbouring controls keep meeting: Label2 at 120 spans
  // 8 to 55 across and 94 to 110 down, giving 47 by 16.
  Bounds.Width = ScaleToDpi(Design.Left + Design.Width, Dpi) - Bounds.Left;
  Bounds.Height = ScaleToDpi(Design.Top + Design.Height, Dpi) - Bounds.Top;
  if (!Label.AutoSize) return Bounds;
  // For Label6 at 96 with a 95-pixel caption: max(82, min(95, 89)) = 89.
  Bounds.Width = std::max(Bounds.Width, std::min(Caption.Width, LabelRoom(Label, Dpi)));
  if (Caption.Height > Bounds.Height) {
    // An odd excess leaves the extra pixel below the caption.
    Bounds.Top -= (Caption.Height - Bounds.Height) / 2;
    Bounds.Height = Caption.Height;
  }
  return Bounds;
}

TLabelFont ChooseLabelFont(int Faces, int Size, int Minimum, int Dpi, const TCaptionWidth& Width) {
  // How far the widest caption of the labels reaches past its room in a face and size.
  const auto Overflow = [&](int Face, int AtSize) {
    // With no AutoSize label the lowest int counts as fitting, so face 0 at Size is taken.
    int Most = std::numeric_limits<int>::min();
    for (const TControlDesign& Label : Form1Controls)
      if (Label.AutoSize)
        Most = std::max(Most, Width(Face, AtSize, Label.Caption) - LabelRoom(Label, Dpi));
    return Most;
  };
  // Every face is tried at one size before the next smaller size; a Minimum above Size tries Size
  // only.
  for (int AtSize = Size; AtSize >= std::min(Size, Minimum); --AtSize)
    for (int Face = 0; Face < Faces; ++Face)
      if (Overflow(Face, AtSize) <= 0) return {Face, AtSize, true};
  const int Smallest = std::min(Size, Minimum);
  TLabelFont Closest{0, Smallest, false};
  for (int Face = 1, Least = Overflow(0, Smallest); Face < Faces; ++Face)
    if (const int Over = Overflow(Face, Smallest); Over < Least) {
      Least = Over;
      Closest.Face = Face;
    }
  return Closest;
}

}  // namespace app
