#include "comport_controls/com_combo_box.h"

#include <QAbstractItemView>
#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <exception>
#include <string_view>

#include "comport/com_text.h"
#include "platform/app_exception.h"

namespace cport {

// The combo box's entries, as the list its selector fills and reads.
class TComComboBox::TItems : public TStrings {
 public:
  explicit TItems(QComboBox& Combo) : FCombo(Combo) {}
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
      FSelector(std::make_unique<TComSelect>()) {
  FSelector->SetItemList(FItems.get());
  FSelector->SetOnPortRemoved([this] { PortRemoved(); });
  setEditable(false);
  auto* Style = new TDropDownListStyle;
  Style->setParent(this);
  setStyle(Style);
  setItemDelegate(new TItemHeightDelegate(FItemHeight, this));
  setMaxVisibleItems(8);
  // Only a pick by the user raises activated; selecting from code does not.
  connect(this, &QComboBox::activated, this, [this](int) { UserPicked(); });
}

TComComboBox::~TComComboBox() {
  // The selector must not call back into a half-destroyed widget.
  FSelector->SetOnPortRemoved({});
}

void TComComboBox::SetComPort(TCustomComPort* Value) {
  if (Value == FSelector->ComPort()) return;
  FSelector->SetComPort(Value);
  if (Value != nullptr) ReadFromPort();
}

void TComComboBox::SetComProperty(TComProperty Value) {
  FSelector->BindProperty(Value);
  if (count() == 0) return;
  if (FSelector->ComPort() == nullptr) {
    setCurrentIndex(0);
    return;
  }
  if (const std::optional<int> Index = FSelector->ReadFromPort()) setCurrentIndex(*Index);
}

void TComComboBox::ReadFromPort() {
  if (const std::optional<int> Index = FSelector->ReadFromPort()) setCurrentIndex(*Index);
}

void TComComboBox::UserPicked() {
  // Qt called in: a failure (an AutoApply the open port refuses) must not unwind through it.
  try {
    FSelector->ChooseText(Text());
  } catch (...) {
    platform::HandleApplicationException(std::current_exception());
  }
}

void TComComboBox::PortRemoved() {
  if (count() > 0) setCurrentIndex(0);
}

std::string TComComboBox::Text() const {
  return currentIndex() < 0 ? std::string() : currentText().toStdString();
}

void TComComboBox::SetText(std::string_view Value) {
  for (int Index = 0; Index < count(); ++Index) {
    if (SameTextIgnoringCase(itemText(Index).toStdString(), Value)) {
      setCurrentIndex(Index);
      return;
    }
  }
}

void TComComboBox::SetItemHeight(int Value) {
  FItemHeight = Value;
  if (auto* Delegate = dynamic_cast<TItemHeightDelegate*>(itemDelegate())) {
    Delegate->SetHeight(Value);
    view()->doItemsLayout();
  }
}

}  // namespace cport
