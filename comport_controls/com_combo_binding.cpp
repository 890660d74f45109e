/*
 * Lets a toolkit's control drive a TComSelect through its TComboItems. The selector fills the
 * entries and reads the port's value as an index, which the binding shows. SetItemIndex only
 * changes what is shown, so selecting from code never changes the chosen value. Only UserPicked
 * passes the shown text to ChooseText.
 */
#include "comport_controls/com_combo_binding.h"

#include <exception>
#include <optional>

#include "comport/com_text.h"
#include "platform/app_exception.h"

namespace cport {

TComComboBinding::TComComboBinding(TComboItems& Items)
    : FItems(Items), FSelector(std::make_unique<TComSelect>()) {
  FSelector->SetItemList(&FItems);
  FSelector->SetOnPortRemoved([this] { PortRemoved(); });
}

TComComboBinding::~TComComboBinding() {
  // The control whose entries these are is being destroyed; a late removal notice must not
  // reach it.
  FSelector->SetOnPortRemoved({});
}

void TComComboBinding::SetComPort(TCustomComPort* Value) {
  // Rebinding the same port does nothing, so the shown entry is not reread from it.
  if (Value == FSelector->ComPort()) return;
  FSelector->SetComPort(Value);
  if (Value != nullptr) ReadFromPort();
}

void TComComboBinding::SetComProperty(TComProperty Value) {
  FSelector->BindProperty(Value);
  if (FItems.Count() == 0) return;
  if (FSelector->ComPort() == nullptr) {
    FItems.SetItemIndex(0);
    return;
  }
  ReadFromPort();
}

void TComComboBinding::ReadFromPort() {
  // Only a returned index changes the shown entry; when none comes back, the shown entry is left
  // as it was.
  if (const std::optional<int> Index = FSelector->ReadFromPort()) FItems.SetItemIndex(*Index);
}

std::string TComComboBinding::Text() const {
  const int Index = FItems.ItemIndex();
  return Index < 0 ? std::string() : FItems.Strings(Index);
}

void TComComboBinding::SetText(std::string_view Value) {
  // The first equal entry wins; with no match, the shown entry stays.
  for (int Index = 0; Index < FItems.Count(); ++Index) {
    if (SameTextIgnoringCase(FItems.Strings(Index), Value)) {
      FItems.SetItemIndex(Index);
      return;
    }
  }
}

void TComComboBinding::UserPicked() noexcept {
  try {
    // With nothing shown, Text() gives the empty text, and that is what gets chosen.
    FSelector->ChooseText(Text());
  } catch (...) {
    platform::HandleApplicationException(std::current_exception());
  }
}

void TComComboBinding::PortRemoved() {
  if (FItems.Count() > 0) FItems.SetItemIndex(0);
}

}  // namespace cport
