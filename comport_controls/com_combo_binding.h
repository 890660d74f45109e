// TComComboBinding: what a drop-down settings selector does on every toolkit. The toolkit's control
// (the Qt widget, the Win32 drop-down) hands it its entries and its shown entry as TComboItems and
// forwards to it; binding a port, choosing a kind, reading the port, selecting by text and a pick
// by the user are written here once.
//
// Ownership: owns its TComSelect; the entries belong to the control, the port to whoever made it.
// When the bound port is destroyed first, the binding forgets it and shows the first entry.
// Threading: the user-interface thread, which is also the thread of the bound port.
// Errors: the port's setters and the system's port list fail as in TComSelect and reach the caller,
// except in UserPicked, which the toolkit calls: there a failure goes to the application hook.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "comport_controls/com_property.h"
#include "comport_controls/com_select.h"
#include "comport_controls/com_strings.h"

namespace cport {

// A drop-down control's entries and the one it shows.
class TComboItems : public TStrings {
 public:
  // The shown entry's position, -1 for none.
  virtual int ItemIndex() const = 0;
  // Shows the entry at Index (-1: none) without telling anyone: not a pick by the user.
  virtual void SetItemIndex(int Index) = 0;
};

class TComComboBinding {
 public:
  explicit TComComboBinding(TComboItems& Items);
  TComComboBinding(const TComComboBinding&) = delete;
  TComComboBinding& operator=(const TComComboBinding&) = delete;
  ~TComComboBinding();

  TComSelect& Selector() { return *FSelector; }
  const TComSelect& Selector() const { return *FSelector; }

  // Binding a port shows its value and takes it as the chosen value; binding none only forgets
  // the port (entries and shown entry stay).
  TCustomComPort* ComPort() const { return FSelector->ComPort(); }
  void SetComPort(TCustomComPort* Value);

  // Refills the entries and shows the port's value, or the first entry with no port bound.
  TComProperty ComProperty() const { return FSelector->ComProperty(); }
  void SetComProperty(TComProperty Value);

  // With AutoApply on, every pick by the user is written to the port at once.
  bool AutoApply() const { return FSelector->AutoApply(); }
  void SetAutoApply(bool Value) { FSelector->SetAutoApply(Value); }

  // Writes the chosen value into the bound port.
  void ApplyToPort() { FSelector->ApplyToPort(); }
  // Shows the port's value and takes it as the chosen value; an unlisted value shows nothing.
  void ReadFromPort();

  // The shown entry's text, empty with none. Writing shows the first entry equal to the text
  // (letters a to z in any case) and changes nothing when none is. Only what is shown changes.
  std::string Text() const;
  void SetText(std::string_view Value);

  int ItemIndex() const { return FItems.ItemIndex(); }
  void SetItemIndex(int Value) { FItems.SetItemIndex(Value); }

  // The user picked the shown entry: it becomes the chosen value (applied at once with
  // AutoApply). The toolkit calls this, so a failure goes to the application exception hook.
  void UserPicked() noexcept;

 private:
  void PortRemoved();

  TComboItems& FItems;
  std::unique_ptr<TComSelect> FSelector;
};

}  // namespace cport
