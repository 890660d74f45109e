/// @file
/// @brief cport::win32::TComComboBox: the settings selector over a native Win32 drop-down list
/// (Windows only).
///
/// A native drop-down list (COMBOBOX, CBS_DROPDOWNLIST) that its window made, bound to one setting
/// of a port through a TComComboBinding, which fills the list, keeps the value the user picks and
/// writes it to the port.
///
/// Ownership: the window owns the control and destroys it after this object. The bound port is
/// not owned: when it is destroyed first, the selector unbinds and shows its first entry.
/// Threads: the thread of the window, which is also the thread of the bound port.
/// Errors: as TComComboBinding. Selecting from code (CB_SETCURSEL) changes only what is shown: the
/// control tells its window of a pick by the user alone (CBN_SELCHANGE), and the window hands that
/// notice to Command.
#pragma once

#include <string>
#include <string_view>

#include "comport_controls/com_combo_binding.h"
#include "comport_controls/com_property.h"
#include "comport_controls/com_select.h"
#include "platform/win32/windows_api.h"

namespace cport::win32 {

/// A native drop-down list's entries and shown entry, as a binding reads and fills them.
class TComboListItems : public TComboItems {
 public:
  /// The entries of Combo, which the caller's window owns.
  explicit TComboListItems(HWND Combo) : FCombo(Combo) {}
  /// The drop-down list's window.
  HWND Handle() const { return FCombo; }

  void Clear() override;
  void Add(std::string_view Text) override;
  int Count() const override;
  std::string Strings(int Index) const override;
  int ItemIndex() const override;
  /// CB_SETCURSEL, which sends no notice: selecting from code is not a pick.
  void SetItemIndex(int Index) override;

 private:
  HWND FCombo;
};

/// The settings selector over a native drop-down list (see the file's description).
class TComComboBox : private TComboListItems, public TComComboBinding {
 public:
  /// Binds Combo, a drop-down list without an edit field; with no kind yet its list is emptied.
  explicit TComComboBox(HWND Combo);

  using TComboListItems::Handle;
  using TComComboBinding::ItemIndex;
  using TComComboBinding::SetItemIndex;
  /// What the selector does on every toolkit.
  TComComboBinding& Binding() { return *this; }

  ///@{
  /// Height of one entry in the opened list, in pixels. A drop-down list that draws its own
  /// entries takes any height; a plain one may keep the height of its font.
  int ItemHeight() const;
  void SetItemHeight(int Value);
  ///@}
  ///@{
  /// Entries shown at once when the list opens.
  int DropDownCount() const;
  void SetDropDownCount(int Value);
  ///@}

  /// A WM_DRAWITEM that the window received, for a control made with CBS_OWNERDRAWFIXED and
  /// CBS_HASSTRINGS: draws a list entry, or the closed box's field, as the system draws a plain
  /// drop-down list, in the colours of the system, but with the text in the middle of its height,
  /// the closed field's in the middle of the whole box, where the system's own drawing puts it
  /// at the design's size only. True when Item was this control's.
  bool DrawItem(const DRAWITEMSTRUCT& Item) const;
  /// A WM_COMMAND that the window received. True when it was this control's notice of a pick by
  /// the user, which then becomes the chosen value (failures go to the application hook).
  bool Command(WPARAM WParam, LPARAM LParam);
};

}  // namespace cport::win32
