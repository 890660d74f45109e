// TComComboBox: a drop-down list, without an edit field, of the values of one port setting.
#pragma once

#include <QComboBox>
#include <string>
#include <string_view>

#include "comport_controls/com_property.h"
#include "platform/component.h"

namespace cport {

// The widget belongs to its Qt parent; the component base only takes part in removal notices, so
// it is created without an owner.
class TComComboBox : public QComboBox, public platform::TComponent {
  Q_OBJECT

 public:
  explicit TComComboBox(QWidget* Parent = nullptr);
  ~TComComboBox() override;

  std::string ClassName() const override { return "TComComboBox"; }

  // The setting served. Setting it refills the list with that setting's texts and selects the
  // first entry.
  TComProperty ComProperty() const { return FComProperty; }
  void SetComProperty(TComProperty Value);

  // The selected entry's text; empty with no selection. Writing selects the first entry equal to
  // the text, letter case aside, and leaves the selection alone when none is.
  std::string Text() const;
  void SetText(std::string_view Value);

  // The selected entry's position, -1 for none.
  int ItemIndex() const { return currentIndex(); }
  void SetItemIndex(int Value) { setCurrentIndex(Value); }

  // Height of one entry in the opened list, in pixels.
  int ItemHeight() const { return FItemHeight; }
  void SetItemHeight(int Value);

  // Entries shown at once when the list opens.
  int DropDownCount() const { return maxVisibleItems(); }
  void SetDropDownCount(int Value) { setMaxVisibleItems(Value); }

 private:
  TComProperty FComProperty = cpNone;
  int FItemHeight = 13;
};

}  // namespace cport
