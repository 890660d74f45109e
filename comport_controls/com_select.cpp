/*
 * Keeps one setting of a bound port in step with a list of texts. BindProperty fills the list for
 * the chosen kind. ChooseText and ReadFromPort turn a text into the stored choice through
 * StoreChoice, and ApplyToPort writes that choice with the port's own setter. FComProperty picks
 * the branch in every switch, so BindProperty has to run before the other calls mean anything.
 * TPortLink clears the port pointer when the port announces its removal, which is why ApplyToPort
 * and ReadFromPort test it for null.
 */
#include "comport_controls/com_select.h"

#include <utility>
#include <vector>

#include "comport/com_range.h"
#include "comport/com_text.h"
#include "comport_controls/serial_port_list.h"
#include "platform/component.h"

namespace cport {

// The selector is no component itself; this one stands in for it in the port's removal notices.
class VYX_COMPORT_HIDDEN TComSelect::TPortLink : public platform::TComponent {
 public:
  // The link is owned through the selector's FPortLink, so the selector it refers to outlives it.
  explicit TPortLink(TComSelect& Select) : platform::TComponent(nullptr), FSelect(Select) {}
  std::string ClassName() const override { return "TComSelect"; }

 protected:
  void Notification(platform::TComponent* AComponent, platform::TOperation Operation) override {
    platform::TComponent::Notification(AComponent, Operation);
    // Removal notices for any other component are left to the base handler alone.
    if (Operation == platform::TOperation::opRemove && AComponent == FSelect.FComPort)
      FSelect.PortRemoved();
  }

 private:
  TComSelect& FSelect;
};

namespace {

// Appends the table's texts in array order, which is the order BindProperty fills the list in.
template <std::size_t N>
void AddTexts(TStrings& List, const std::array<std::string_view, N>& Texts) {
  for (std::string_view Text : Texts) List.Add(Text);
}

}  // namespace

TComSelect::TComSelect() : FPortLink(std::make_unique<TPortLink>(*this)) {}

TComSelect::~TComSelect() = default;

// Moving the removal notice from the old port to the new one keeps only the bound port registered.
// Returning early on the same port avoids dropping and re-adding its notice.
void TComSelect::SetComPort(TCustomComPort* Value) {
  if (Value == FComPort) return;
  if (FComPort != nullptr) FPortLink->RemoveFreeNotification(FComPort);
  FComPort = Value;
  if (FComPort != nullptr) FPortLink->FreeNotification(FComPort);
}

void TComSelect::PortRemoved() {
  // The pointer is cleared before the hook runs, so the hook sees ComPort() as null and later
  // ApplyToPort calls cannot reach the destroyed port.
  FComPort = nullptr;
  if (FOnPortRemoved) FOnPortRemoved();
}

void TComSelect::BindProperty(TComProperty Kind) {
  // Checks Kind against cpFlowControl, the last enumerator, before anything is stored.
  CheckInRange(Kind, cpFlowControl, "ComProperty");
  FComProperty = Kind;
  // The kind is stored even without a list, so a list attached later stays empty until
  // BindProperty runs again.
  if (FItemList == nullptr) return;
  // Cleared before the port enumeration, so a throw from ListSerialPorts leaves the list empty
  // rather than holding stale entries.
  FItemList->Clear();
  switch (Kind) {
    case cpNone:
      break;
    case cpPort: {
      std::vector<std::string> Names;
      ListSerialPorts(Names);
      for (const std::string& Name : Names) FItemList->Add(Name);
      break;
    }
    case cpBaudRate:
      AddTexts(*FItemList, BaudRateTexts);
      break;
    case cpDataBits:
      AddTexts(*FItemList, DataBitsTexts);
      break;
    case cpStopBits:
      AddTexts(*FItemList, StopBitsTexts);
      break;
    case cpParity:
      AddTexts(*FItemList, ParityTexts);
      break;
    case cpFlowControl:
      AddTexts(*FItemList, FlowControlTexts);
      break;
  }
}

// Converts Text only for the current kind; the other chosen fields keep their old values, which is
// why only the current kind's getter means anything.
void TComSelect::StoreChoice(std::string_view Text) {
  switch (FComProperty) {
    case cpNone:
      break;
    case cpPort:
      FChosenPort = Text;
      break;
    case cpBaudRate:
      FChosenBaudRate = BaudRateFromText(Text);
      break;
    case cpDataBits:
      FChosenDataBits = DataBitsFromText(Text);
      break;
    case cpStopBits:
      FChosenStopBits = StopBitsFromText(Text);
      break;
    case cpParity:
      FChosenParity = ParityFromText(Text);
      break;
    case cpFlowControl:
      FChosenFlowControl = FlowControlFromText(Text);
      break;
  }
}

void TComSelect::ChooseText(std::string_view Text) {
  StoreChoice(Text);
  // The choice is stored before writing, so a setter that throws still leaves the new value
  // chosen.
  if (FAutoApply) ApplyToPort();
}

void TComSelect::ApplyToPort() {
  if (FComPort == nullptr) return;
  switch (FComProperty) {
    case cpNone:
      break;
    case cpPort:
      FComPort->SetPort(FChosenPort);
      break;
    case cpBaudRate:
      FComPort->SetBaudRate(FChosenBaudRate);
      break;
    case cpDataBits:
      FComPort->SetDataBits(FChosenDataBits);
      break;
    case cpStopBits:
      FComPort->SetStopBits(FChosenStopBits);
      break;
    case cpParity:
      FComPort->Parity().SetBits(FChosenParity);
      break;
    case cpFlowControl:
      FComPort->FlowControl().SetFlowControl(FChosenFlowControl);
      break;
  }
}

// Needs a bound port; ReadFromPort checks FComPort before calling it.
std::string TComSelect::PortValueText() const {
  switch (FComProperty) {
    case cpPort:
      return FComPort->Port();
    case cpBaudRate:
      return TextFromBaudRate(FComPort->BaudRate());
    case cpDataBits:
      return TextFromDataBits(FComPort->DataBits());
    case cpStopBits:
      return TextFromStopBits(FComPort->StopBits());
    case cpParity:
      return TextFromParity(FComPort->Parity().Bits());
    case cpFlowControl:
      return TextFromFlowControl(FComPort->FlowControl().FlowControl());
    case cpNone:
      break;
  }
  return {};
}

std::optional<int> TComSelect::ReadFromPort() {
  if (FComPort == nullptr || FComProperty == cpNone) return std::nullopt;
  const std::string Text = PortValueText();
  const int Count = FItemList != nullptr ? FItemList->Count() : 0;
  for (int Index = 0; Index < Count; ++Index) {
    const std::string Entry = FItemList->Strings(Index);
    // The entry's own text is stored, not the port's, so the choice follows the list's spelling: a
    // port value "com3" matches the entry "COM3", which is stored, and its index is returned.
    if (!SameTextIgnoringCase(Entry, Text)) continue;
    StoreChoice(Entry);
    return Index;
  }
  // -1 means a bound port whose value is not listed, unlike std::nullopt for no port or cpNone;
  // the stored choice is unchanged.
  return -1;
}

}  // namespace cport
