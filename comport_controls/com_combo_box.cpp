#include "comport_controls/com_combo_box.h"

#include <QAbstractItemView>
#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <array>
#include <span>
#include <string_view>

namespace cport {
namespace {

// The texts of each setting's values, in the order of their enumerations.
constexpr std::array<std::string_view, 16> BaudRateItems = {
    "Custom", "110",   "300",   "600",   "1200",  "2400",   "4800",   "9600",
    "14400",  "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
constexpr std::array<std::string_view, 4> DataBitsItems = {"5", "6", "7", "8"};
constexpr std::array<std::string_view, 3> StopBitsItems = {"1", "1.5", "2"};
constexpr std::array<std::string_view, 5> ParityItems = {"None", "Odd", "Even", "Mark", "Space"};
constexpr std::array<std::string_view, 4> FlowControlItems = {"Hardware", "Software", "None",
                                                              "Custom"};

std::span<const std::string_view> ItemTexts(TComProperty Kind) {
  switch (Kind) {
    case cpBaudRate:
      return BaudRateItems;
    case cpDataBits:
      return DataBitsItems;
    case cpStopBits:
      return StopBitsItems;
    case cpParity:
      return ParityItems;
    case cpFlowControl:
      return FlowControlItems;
    case cpPort:  // the port names come from the system's port list
    case cpNone:
      break;
  }
  return {};
}

// Gives every entry of the opened list the same fixed height.
class TItemHeightDelegate : public QStyledItemDelegate {
 public:
  TItemHeightDelegate(int Height, QObject* Parent) : QStyledItemDelegate(Parent), FHeight(Height) {}
  void SetHeight(int Height) { FHeight = Height; }
  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    QSize Size = QStyledItemDelegate::sizeHint(Option, Index);
    Size.setHeight(FHeight);
    return Size;
  }

 private:
  int FHeight;
};

// Some styles open a combo box as a menu over the current entry and ignore the number of entries
// to show; a list dropping down below the box shows exactly that many.
class TDropDownListStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint Hint, const QStyleOption* Option, const QWidget* Widget,
                QStyleHintReturn* ReturnData) const override {
    if (Hint == SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(Hint, Option, Widget, ReturnData);
  }
};

}  // namespace

TComComboBox::TComComboBox(QWidget* Parent) : QComboBox(Parent), platform::TComponent(nullptr) {
  setEditable(false);
  auto* Style = new TDropDownListStyle;
  Style->setParent(this);
  setStyle(Style);
  setItemDelegate(new TItemHeightDelegate(FItemHeight, this));
  setMaxVisibleItems(8);
}

TComComboBox::~TComComboBox() = default;

void TComComboBox::SetComProperty(TComProperty Value) {
  FComProperty = Value;
  clear();
  for (std::string_view Item : ItemTexts(Value))
    addItem(QString::fromUtf8(Item.data(), static_cast<qsizetype>(Item.size())));
  if (count() > 0) setCurrentIndex(0);
}

std::string TComComboBox::Text() const {
  return currentIndex() < 0 ? std::string() : currentText().toStdString();
}

void TComComboBox::SetText(std::string_view Value) {
  const int Index = findText(QString::fromUtf8(Value.data(), static_cast<qsizetype>(Value.size())),
                             Qt::MatchFixedString);
  if (Index >= 0) setCurrentIndex(Index);
}

void TComComboBox::SetItemHeight(int Value) {
  FItemHeight = Value;
  if (auto* Delegate = dynamic_cast<TItemHeightDelegate*>(itemDelegate())) {
    Delegate->SetHeight(Value);
    view()->doItemsLayout();
  }
}

}  // namespace cport
