/// @file
/// @brief TComComboBox: the settings selector as a Qt widget.
#pragma once

#include <QComboBox>
#include <memory>
#include <string>
#include <string_view>

#include "comport_controls/com_combo_binding.h"
#include "comport_controls/com_property.h"
#include "comport_controls/com_select.h"
#include "platform/component.h"

namespace cport {

/// A drop-down list, without an edit field, of the values of one port setting, for Qt. It owns a
/// TComComboBinding, whose TComSelect fills the list, keeps the value the user picks and writes it
/// to the port.
///
/// The widget belongs to its Qt parent and is created without a component owner. The bound port
/// is not owned: when it is destroyed first, the selector unbinds and shows its first entry. Used
/// on the user-interface thread, which is also the port's. A pick by the user with AutoApply on
/// that the port refuses goes to platform::HandleApplicationException.
class TComComboBox : public QComboBox, public platform::TComponent {
  Q_OBJECT

 public:
  /// An empty selector of no kind, a child of Parent.
  explicit TComComboBox(QWidget* Parent = nullptr);
  ~TComComboBox() override;

  std::string ClassName() const override { return "TComComboBox"; }

  ///@{
  /// The companion that holds the chosen value.
  TComSelect& Selector() { return FBinding->Selector(); }
  const TComSelect& Selector() const { return FBinding->Selector(); }
  ///@}
  /// What the selector does on every toolkit, over this combo box's entries.
  TComComboBinding& Binding() { return *FBinding; }

  ///@{
  /// The bound port. Binding a port shows its value and takes it as the chosen value; binding
  /// none only forgets the port (list and selection stay).
  TCustomComPort* ComPort() const { return FBinding->ComPort(); }
  void SetComPort(TCustomComPort* Value) { FBinding->SetComPort(Value); }
  ///@}

  ///@{
  /// The setting served. Setting it refills the list and selects the port's value, or the first
  /// entry with no port bound. A failure of the system's port list (EComPort code 15) reaches the
  /// caller with the list empty.
  TComProperty ComProperty() const { return FBinding->ComProperty(); }
  void SetComProperty(TComProperty Value) { FBinding->SetComProperty(Value); }
  ///@}

  ///@{
  /// With AutoApply on, every pick by the user is written to the port at once.
  bool AutoApply() const { return FBinding->AutoApply(); }
  void SetAutoApply(bool Value) { FBinding->SetAutoApply(Value); }
  ///@}

  /// Writes the chosen value into the bound port; the port's failures reach the caller.
  void ApplyToPort() { FBinding->ApplyToPort(); }
  /// Shows the port's value and takes it as the chosen value; an unlisted value selects nothing.
  void ReadFromPort() { FBinding->ReadFromPort(); }

  ///@{
  /// The selected entry's text; empty with no selection. Writing selects the first entry equal to
  /// the text (letters a to z in any case) and leaves the selection alone when none is. Selecting
  /// from code changes only what is shown, never the chosen value.
  std::string Text() const { return FBinding->Text(); }
  void SetText(std::string_view Value) { FBinding->SetText(Value); }
  ///@}

  ///@{
  /// The selected entry's position, -1 for none.
  int ItemIndex() const { return currentIndex(); }
  void SetItemIndex(int Value) { setCurrentIndex(Value); }
  ///@}

  ///@{
  /// Height of one entry in the opened list, in pixels.
  int ItemHeight() const { return FItemHeight; }
  void SetItemHeight(int Value);
  ///@}

  ///@{
  /// Entries shown at once when the list opens.
  int DropDownCount() const { return maxVisibleItems(); }
  void SetDropDownCount(int Value) { setMaxVisibleItems(Value); }
  ///@}

 private:
  class TItems;

  int FItemHeight = 13;
  std::unique_ptr<TItems> FItems;  // the combo box's entries as the binding sees them
  std::unique_ptr<TComComboBinding> FBinding;
};

}  // namespace cport
