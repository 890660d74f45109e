#include "app/form_design.h"

#include <algorithm>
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

}  // namespace app
