#include "comport_controls/com_combo_box.h"

#include <QAbstractItemView>
#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <string_view>

namespace cport {

// The combo box's entries, as the list its selector fills and reads.
class TComComboBox::TItems : public TComboItems {
 public:
  explicit TItems(QComboBox& Combo) : FCombo(Combo) {}
  int ItemIndex() const override { return FCombo.currentIndex(); }
  void SetItemIndex(int Index) override { FCombo.setCurrentIndex(Index); }
  void Clear() override { FCombo.clear(); }
  void Add(std::string_view Text) override {
    FCombo.addItem(QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())));
  }
  int Count() const override { return FCombo.count(); }
  std::string Strings(int Index) const override { return FCombo.itemText(Index).toStdString(); }

 private:
  QComboBox& FCombo;
};

namespace {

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

TComComboBox::TComComboBox(QWidget* Parent)
    : QComboBox(Parent),
      platform::TComponent(nullptr),
      FItems(std::make_unique<TItems>(*this)),
      FBinding(std::make_unique<TComComboBinding>(*FItems)) {
  setEditable(false);
  auto* Style = new TDropDownListStyle;
  Style->setParent(this);
  setStyle(Style);
  setItemDelegate(new TItemHeightDelegate(FItemHeight, this));
  setMaxVisibleItems(8);
  // Only a pick by the user, with the mouse or the keyboard, raises activated; selecting from
  // code does not.
  connect(this, &QComboBox::activated, this, [this](int) { FBinding->UserPicked(); });
}

TComComboBox::~TComComboBox() = default;

void TComComboBox::SetItemHeight(int Value) {
  FItemHeight = Value;
  if (auto* Delegate = dynamic_cast<TItemHeightDelegate*>(itemDelegate())) {
    Delegate->SetHeight(Value);
    view()->doItemsLayout();
  }
}

}  // namespace cport
