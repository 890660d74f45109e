/// @file
/// @brief TComComboBinding: what a drop-down settings selector does on every toolkit, and
/// TComboItems, the control's entries as the binding sees them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "comport_controls/com_property.h"
#include "comport_controls/com_select.h"
#include "comport_controls/com_strings.h"
#include "platform/export.h"

namespace cport {

/// A drop-down control's entries and the one it shows, as a toolkit's control hands them to its
/// TComComboBinding.
class VYX_COMPORT_API TComboItems : public TStrings {
 public:
  /// The shown entry's position, -1 for none.
  virtual int ItemIndex() const = 0;
  /// Shows the entry at Index (-1: none) without telling anyone: not a pick by the user.
  virtual void SetItemIndex(int Index) = 0;
};

/// What a drop-down settings selector does on every toolkit. The toolkit's control (the Qt
/// widget, the Win32 drop-down) hands it its entries and its shown entry as TComboItems and
/// forwards to it; binding a port, choosing a kind, reading the port, selecting by text and a pick
/// by the user are written here once. A control of another toolkit can be bound the same way.
///
/// Ownership: owns its TComSelect; the entries belong to the control, the port to whoever made it.
/// When the bound port is destroyed first, the binding forgets it and shows the first entry.
/// Threads: the user-interface thread, which is also the thread of the bound port.
/// Errors: the port's setters and the system's port list fail as in TComSelect and reach the
/// caller, except in UserPicked, which the toolkit calls: there a failure goes to the application
/// exception hook.
class VYX_COMPORT_API TComComboBinding {
 public:
  /// Binds Items, which must outlive the binding.
  explicit TComComboBinding(TComboItems& Items);
  TComComboBinding(const TComComboBinding&) = delete;
  TComComboBinding& operator=(const TComComboBinding&) = delete;
  ~TComComboBinding();

  ///@{
  /// The companion that holds the chosen value.
  TComSelect& Selector() { return *FSelector; }
  const TComSelect& Selector() const { return *FSelector; }
  ///@}

  ///@{
  /// The bound port. Binding a port shows its value and takes it as the chosen value; binding none
  /// only forgets the port (entries and shown entry stay).
  TCustomComPort* ComPort() const { return FSelector->ComPort(); }
  void SetComPort(TCustomComPort* Value);
  ///@}

  ///@{
  /// The setting served. Setting it refills the entries and shows the port's value, or the first
  /// entry with no port bound; the system's port list fails with EComPort 15 (entries empty).
  TComProperty ComProperty() const { return FSelector->ComProperty(); }
  void SetComProperty(TComProperty Value);
  ///@}

  ///@{
  /// With AutoApply on, every pick by the user is written to the port at once.
  bool AutoApply() const { return FSelector->AutoApply(); }
  void SetAutoApply(bool Value) { FSelector->SetAutoApply(Value); }
  ///@}

  /// Writes the chosen value into the bound port; the port's failures reach the caller.
  void ApplyToPort() { FSelector->ApplyToPort(); }
  /// Shows the port's value and takes it as the chosen value; an unlisted value shows nothing.
  void ReadFromPort();

  ///@{
  /// The shown entry's text, empty with none. Writing shows the first entry equal to the text
  /// (letters a to z in any case) and changes nothing when none is. Only what is shown changes.
  std::string Text() const;
  void SetText(std::string_view Value);
  ///@}

  ///@{
  /// The shown entry's position, -1 for none; setting it changes only what is shown.
  int ItemIndex() const { return FItems.ItemIndex(); }
  void SetItemIndex(int Value) { FItems.SetItemIndex(Value); }
  ///@}

  /// The user picked the shown entry: it becomes the chosen value (applied at once with
  /// AutoApply). The toolkit calls this, so a failure goes to the application exception hook.
  void UserPicked() noexcept;

 private:
  VYX_COMPORT_HIDDEN void PortRemoved();

  TComboItems& FItems;
  std::unique_ptr<TComSelect> FSelector;
};

}  // namespace cport
