/*
 * Adapts a native Win32 drop-down list to the selector's list interface, and draws it and routes
 * its notices. TComboListItems turns each list operation into a combo-box message, converting
 * texts between UTF-8 and UTF-16 on the way. TComComboBox puts those items under a
 * TComComboBinding and takes the WM_DRAWITEM and WM_COMMAND messages its window passes on.
 * DrawItem paints one entry, and Command turns a selection change made by the user into
 * UserPicked.
 */
#include "comport_controls/win32/com_combo_box_win32.h"

#include <commctrl.h>

#include "platform/win32/utf16_win32.h"

namespace cport::win32 {

using platform::win32::Utf16;
using platform::win32::Utf8;

void TComboListItems::Clear() {
  ::SendMessageW(FCombo, CB_RESETCONTENT, 0, 0);
}

void TComboListItems::Add(std::string_view Text) {
  const std::wstring Wide = Utf16(Text);
  ::SendMessageW(FCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide.c_str()));
}

int TComboListItems::Count() const {
  return static_cast<int>(::SendMessageW(FCombo, CB_GETCOUNT, 0, 0));
}

std::string TComboListItems::Strings(int Index) const {
  const LRESULT Length = ::SendMessageW(FCombo, CB_GETLBTEXTLEN, static_cast<WPARAM>(Index), 0);
  // An index out of range gives CB_ERR, which is returned here as an empty text.
  if (Length == CB_ERR) return {};
  // One extra wide character holds the terminator that CB_GETLBTEXT writes; the length from
  // CB_GETLBTEXTLEN leaves it out.
  std::wstring Text(static_cast<std::size_t>(Length) + 1, L'\0');
  const LRESULT Copied = ::SendMessageW(FCombo, CB_GETLBTEXT, static_cast<WPARAM>(Index),
                                        reinterpret_cast<LPARAM>(Text.data()));
  // Trims to the characters actually copied, dropping the terminator; a failed copy yields an
  // empty text.
  Text.resize(Copied == CB_ERR ? 0 : static_cast<std::size_t>(Copied));
  return Utf8(Text);
}

int TComboListItems::ItemIndex() const {
  return static_cast<int>(::SendMessageW(FCombo, CB_GETCURSEL, 0, 0));
}

void TComboListItems::SetItemIndex(int Index) {
  ::SendMessageW(FCombo, CB_SETCURSEL, static_cast<WPARAM>(Index), 0);
}

TComComboBox::TComComboBox(HWND Combo)
    : TComboListItems(Combo), TComComboBinding(static_cast<TComboItems&>(*this)) {
  // Empties whatever the control held, since the binding starts with no kind.
  Clear();
}

int TComComboBox::ItemHeight() const {
  return static_cast<int>(::SendMessageW(Handle(), CB_GETITEMHEIGHT, 0, 0));
}

void TComComboBox::SetItemHeight(int Value) {
  ::SendMessageW(Handle(), CB_SETITEMHEIGHT, 0, Value);
}

int TComComboBox::DropDownCount() const {
  return static_cast<int>(::SendMessageW(Handle(), CB_GETMINVISIBLE, 0, 0));
}

void TComComboBox::SetDropDownCount(int Value) {
  ::SendMessageW(Handle(), CB_SETMINVISIBLE, static_cast<WPARAM>(Value), 0);
}

bool TComComboBox::DrawItem(const DRAWITEMSTRUCT& Item) const {
  if (Item.CtlType != ODT_COMBOBOX || Item.hwndItem != Handle()) return false;
  const bool Chosen = (Item.itemState & ODS_SELECTED) != 0;
  ::SetBkColor(Item.hDC, ::GetSysColor(Chosen ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  ::SetTextColor(Item.hDC, ::GetSysColor((Item.itemState & ODS_DISABLED) != 0 ? COLOR_GRAYTEXT
                                         : Chosen                             ? COLOR_HIGHLIGHTTEXT
                                                                              : COLOR_WINDOWTEXT));
  // An itemID of -1 marks a draw with no entry, such as an empty closed field; only the background
  // is painted then.
  const std::wstring Text =
      Item.itemID == UINT(-1) ? std::wstring() : Utf16(Strings(static_cast<int>(Item.itemID)));
  TEXTMETRICW Metrics{};
  ::GetTextMetricsW(Item.hDC, &Metrics);
  // Centres the text in its item: an entry 20 pixels high with a 14-pixel font starts 3 pixels
  // below its top.
  int Top = Item.rcItem.top + (Item.rcItem.bottom - Item.rcItem.top - Metrics.tmHeight) / 2;
  if ((Item.itemState & ODS_COMBOBOXEDIT) != 0) {
    RECT Box{};
    ::GetClientRect(Handle(), &Box);
    // The closed field is centred in the whole client area instead of in its item rectangle.
    Top = (Box.bottom - Metrics.tmHeight) / 2;
  }
  ::ExtTextOutW(Item.hDC, Item.rcItem.left + 1, Top, ETO_OPAQUE | ETO_CLIPPED, &Item.rcItem,
                Text.c_str(), static_cast<UINT>(Text.size()), nullptr);
  if ((Item.itemState & ODS_FOCUS) != 0) ::DrawFocusRect(Item.hDC, &Item.rcItem);
  return true;
}

bool TComComboBox::Command(WPARAM WParam, LPARAM LParam) {
  // Only the selection-change notice from this control counts; other commands are left for the
  // window to handle.
  if (reinterpret_cast<HWND>(LParam) != Handle() || HIWORD(WParam) != CBN_SELCHANGE) return false;
  UserPicked();
  return true;
}

}  // namespace cport::win32
