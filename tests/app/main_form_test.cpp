// The main window as designed: captions, geometry, flags, tab order, the radio group's columns,
// the selectors, the fit of every caption in the window's font, the port component VYX and its
// lifetime, and the boundary around the button's handler.
#include <QAbstractItemView>
#include <QAccessible>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QtTest>
#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/qt/error_box.h"
#include "app/qt/main_form.h"

// QTest data columns and QFETCH need a registered metatype; this allows TComProperty to be the
// "Kind" column.
Q_DECLARE_METATYPE(cport::TComProperty)

namespace {

// Returns the visible caption of a label, any button (radio buttons included) or a group box, and
// an empty string otherwise; this is why the selector rows expect "".
QString Caption(const QWidget* Widget) {
  if (const auto* Label = qobject_cast<const QLabel*>(Widget)) return Label->text();
  if (const auto* Button = qobject_cast<const QAbstractButton*>(Widget)) return Button->text();
  if (const auto* Group = qobject_cast<const QGroupBox*>(Widget)) return Group->title();
  return {};
}

// Hears when a linked component goes away.
class TRemovalProbe : public platform::TComponent {
 public:
  // Made with no owner, so the test's local variable alone controls its lifetime.
  TRemovalProbe() : platform::TComponent(nullptr) {}
  std::function<void(platform::TComponent*)> OnRemove;

 protected:
  // Reports only removals, then calls the base so the component's own bookkeeping still runs.
  void Notification(platform::TComponent* AComponent, platform::TOperation Operation) override {
    if (Operation == platform::TOperation::opRemove && OnRemove) OnRemove(AComponent);
    platform::TComponent::Notification(AComponent, Operation);
  }
};

// The settings the window gives VYX, which nothing but the verification may change.
void ExpectDesignSettings(const cport::TComPort& VYX) {
  // The QtTest macros return only from this helper on failure, so callers that go on afterwards
  // must check QTest::currentTestFailed.
  QVERIFY(!VYX.Connected());
  QCOMPARE(VYX.Port(), std::string("COM1"));
  QCOMPARE(VYX.BaudRate(), cport::br115200);
  QCOMPARE(VYX.CustomBaudRate(), 9600);
  QCOMPARE(VYX.DataBits(), cport::dbEight);
  QCOMPARE(VYX.StopBits(), cport::sbOneStopBit);
  QCOMPARE(VYX.Parity().Bits(), cport::prNone);
  QVERIFY(VYX.Events() == cport::AllComEvents);
  QCOMPARE(VYX.Buffer().InputSize(), 8192);
  QCOMPARE(VYX.Buffer().OutputSize(), 8192);
  QCOMPARE(VYX.SyncMethod(), cport::smNone);
  const cport::TComFlowControl& Flow = VYX.FlowControl();
  QCOMPARE(Flow.FlowControl(), cport::fcHardware);
  QVERIFY(Flow.OutCTSFlow());
  QVERIFY(!Flow.OutDSRFlow());
  QCOMPARE(Flow.ControlDTR(), cport::dtrHandshake);
  QCOMPARE(Flow.ControlRTS(), cport::rtsHandshake);
  QVERIFY(!Flow.XonXoffOut());
  QVERIFY(!Flow.XonXoffIn());
}

// A window that counts the presses of its button instead of verifying.
class TCountingForm : public TForm1 {
 public:
  // Incremented in place of the verification, so key tests can count presses without touching the
  // port.
  int Presses = 0;

 protected:
  void BitBtn1Click() override { ++Presses; }
};

// A window whose button handler fails, as the verification command may.
class TFailingForm : public TForm1 {
 protected:
  // Throws the way the verification can, to test the guard that wraps the button handler.
  void BitBtn1Click() override { throw std::runtime_error("Failed to load settings"); }
};

}  // namespace

class TMainFormTest : public QObject {
  Q_OBJECT

 private slots:
  // Equal minimum, maximum and current size make the window non-resizable. CustomizeWindowHint
  // with only the title, system menu and close hints leaves out the minimize and maximize buttons.
  void WindowIsFixedWithCaptionAndTitleBarButtonsOfTheDesign() {
    TForm1 Form;
    QCOMPARE(Form.objectName(), QString("Form1"));
    QCOMPARE(Form.windowTitle(), QString("USB Manager for VYX"));
    QCOMPARE(Form.size(), QSize(230, 230));
    QCOMPARE(Form.minimumSize(), QSize(230, 230));
    QCOMPARE(Form.maximumSize(), QSize(230, 230));
    QCOMPARE(Form.windowFlags(),
             Qt::WindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint));
    QVERIFY(Form.autoFillBackground());
    QCOMPARE(Form.backgroundRole(), QPalette::Button);
    QVERIFY(!Form.BitBtn1->isDefault());
    QVERIFY(!Form.BitBtn1->icon().isNull());
  }

  void ShownWindowStandsInTheMiddleOfTheScreen() {
    TForm1 Form;
    Form.ShowCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    const QPoint Middle = Form.screen()->availableGeometry().center();
    // Allows one pixel of difference between the frame's centre and the centre of the available
    // area.
    QVERIFY2((Form.frameGeometry().center() - Middle).manhattanLength() <= 1,
             qPrintable(QString("window centre %1,%2")
                            .arg(Form.frameGeometry().center().x())
                            .arg(Form.frameGeometry().center().y())));
  }

  // Selectors sit at x 96, from y 72 in steps of 24 and 21 high, so Combo2 is at 72 and Combo6 at
  // 168. Each label is 3 pixels lower than its selector, e.g. Label2 at 75 and Label6 at 171.
  void ControlsHaveTheirDesignedPlaceAndCaption_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QRect>("Geometry");
    QTest::addColumn<QString>("Text");
    QTest::newRow("Label2") << "Label2" << QRect(6, 75, 38, 13) << QString::fromUtf8("Velocità");
    QTest::newRow("Label3") << "Label3" << QRect(6, 99, 48, 13) << "Bits di dati";
    QTest::newRow("Label4") << "Label4" << QRect(6, 123, 53, 13) << "Bits di Stop";
    QTest::newRow("Label5") << "Label5" << QRect(6, 147, 27, 13) << QString::fromUtf8("Parità");
    QTest::newRow("Label6") << "Label6" << QRect(6, 171, 82, 13) << "Controllo di flusso";
    QTest::newRow("RadioGroup1") << "RadioGroup1" << QRect(6, 6, 217, 61) << "Virtual COM";
    QTest::newRow("BitBtn1") << "BitBtn1" << QRect(150, 198, 75, 25) << "Verifica";
    for (int Index = 0; Index < 5; ++Index) {
      const QString Name = QString("Combo%1").arg(Index + 2);
      QTest::newRow(qPrintable(Name)) << Name << QRect(96, 72 + 24 * Index, 129, 21) << "";
    }
  }
  void ControlsHaveTheirDesignedPlaceAndCaption() {
    QFETCH(QString, Name);
    QFETCH(QRect, Geometry);
    QFETCH(QString, Text);
    TForm1 Form;
    // findChild searches the whole tree, so the next check adds that the control is a direct child
    // of the window.
    const auto* Control = Form.findChild<QWidget*>(Name);
    QVERIFY(Control != nullptr);
    QCOMPARE(Control->parentWidget(), &Form);
    QCOMPARE(Control->geometry(), Geometry);
    QCOMPARE(Caption(Control), Text);
    if (const auto* Label = qobject_cast<const QLabel*>(Control)) QVERIFY(!Label->wordWrap());
  }

  void RadioGroupFillsTwoColumnsColumnByColumnWithCOM3Chosen() {
    TForm1 Form;
    const QStringList Expected{"COM3", "COM4", "COM5", "COM6"};
    // Half of the group's width less 10; for the designed 217 that is (217 - 10) / 2 = 103 with
    // integer division.
    const int HalfInnerWidth = (Form.RadioGroup1->width() - 10) / 2;
    for (int Index = 0; Index < 4; ++Index) {
      const QRadioButton* Button = Form.RadioGroup1Items[Index];
      QCOMPARE(Button->parentWidget(), Form.RadioGroup1);
      QCOMPARE(Button->text(), Expected[Index]);
      QCOMPARE(Button->width(), HalfInnerWidth);
      // Index 0 and 1 fill the left column top to bottom, 2 and 3 the right one.
      const QRect& First = Form.RadioGroup1Items[Index % 2]->geometry();
      // The column offsets x by 103 per column: COM6 (Index 3) has COM4's x plus 103.
      QCOMPARE(Button->x(), First.x() + (Index / 2) * HalfInnerWidth);
      // Rows are 21 apart from the column's top button: COM6 is COM5's y plus 21.
      QCOMPARE(Button->y(), Form.RadioGroup1Items[Index - Index % 2]->y() + (Index % 2) * 21);
      // Only COM3 starts checked.
      QCOMPARE(Button->isChecked(), Index == 0);
    }
    QCOMPARE(Form.RadioGroup1ItemIndex(), 0);
    // Buttons in the group are exclusive, so checking COM6 unchecks COM3.
    Form.RadioGroup1Items[3]->click();
    QCOMPARE(Form.RadioGroup1ItemIndex(), 3);
    QVERIFY(!Form.RadioGroup1Items[0]->isChecked());
  }

  // The radio group is one tab stop. The chain goes radio, button, then the five selectors, and
  // the eighth entry shows that it wraps back to the start.
  void TabVisitsRadioGroupButtonThenSelectors() {
    TForm1 Form;
    Form.ShowCentred();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    Form.RadioGroup1Items[0]->setFocus(Qt::TabFocusReason);
    QStringList Visited{QApplication::focusWidget()->objectName()};
    for (int Step = 0; Step < 7; ++Step) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      Visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(Visited, (QStringList{"RadioGroup1Item0", "BitBtn1", "Combo2", "Combo3", "Combo4",
                                   "Combo5", "Combo6", "RadioGroup1Item0"}));
  }

  // Keys are stored as int and cast back to Qt::Key when sent.
  void EnterAndSpacePressOnlyAFocusedButton_data() {
    QTest::addColumn<QString>("Focus");
    QTest::addColumn<int>("Key");
    QTest::addColumn<int>("Presses");
    QTest::newRow("Return on Verifica") << "BitBtn1" << int(Qt::Key_Return) << 1;
    QTest::newRow("keypad Enter on Verifica") << "BitBtn1" << int(Qt::Key_Enter) << 1;
    QTest::newRow("Space on Verifica") << "BitBtn1" << int(Qt::Key_Space) << 1;
    QTest::newRow("Return on a radio button") << "RadioGroup1Item0" << int(Qt::Key_Return) << 0;
    QTest::newRow("Return on a closed selector") << "Combo2" << int(Qt::Key_Return) << 0;
    QTest::newRow("keypad Enter on a closed selector") << "Combo6" << int(Qt::Key_Enter) << 0;
  }
  // The window must be active so that key clicks reach the focused widget.
  void EnterAndSpacePressOnlyAFocusedButton() {
    QFETCH(QString, Focus);
    QFETCH(int, Key);
    QFETCH(int, Presses);
    TCountingForm Form;
    Form.ShowCentred();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    QWidget* Target = Form.findChild<QWidget*>(Focus);
    QVERIFY(Target != nullptr);
    Target->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Target, Qt::Key(Key));
    QCOMPARE(Form.Presses, Presses);
    // Nothing else moved: the radio choice, the selectors, the focus.
    QCOMPARE(Form.RadioGroup1ItemIndex(), 0);
    QCOMPARE(Form.Combo2->Selector().ChosenBaudRate(), cport::br115200);
    QCOMPARE(Form.Combo6->Selector().ChosenFlowControl(), cport::fcHardware);
    QCOMPARE(QApplication::focusWidget(), Target);
    // The button is pressed only while it has the focus: it is never the window's default.
    Form.Combo2->setFocus(Qt::TabFocusReason);
    QVERIFY(!Form.BitBtn1->isDefault());
  }

  // First step: Down moves the highlight from None to Odd and Return commits it. Second step: Down
  // moves the highlight again, but Escape closes the list without committing, so Odd stays chosen.
  // Neither key reaches Verifica.
  void OpenSelectorListTakesEnterAndEscapeItself() {
    TCountingForm Form;
    Form.ShowCentred();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    cport::TComComboBox* Combo = Form.Combo5;  // parity: "None" chosen
    Combo->setFocus(Qt::TabFocusReason);
    const struct {
      const char* Case;
      Qt::Key Key;
      cport::TParityBits Chosen;
    } Steps[] = {{"Enter picks the entry below", Qt::Key_Return, cport::prOdd},
                 {"Escape closes the list and keeps the pick", Qt::Key_Escape, cport::prOdd}};
    for (const auto& Step : Steps) {
      Combo->showPopup();
      QWidget* List = Combo->view();
      // The popup appears through the event loop, so the check is retried until it is visible.
      QTRY_VERIFY2(List->isVisible(), Step.Case);
      QTest::keyClick(List, Qt::Key_Down);
      QTest::keyClick(List, Step.Key);
      QTRY_VERIFY2(!List->isVisible(), Step.Case);
      QVERIFY2(Combo->Selector().ChosenParity() == Step.Chosen, Step.Case);
      QVERIFY2(Form.Presses == 0, Step.Case);
    }
  }

  // After COM5 is picked, entering the group by Tab from the last selector or by Backtab from
  // Verifica must focus COM5, not the first button, and must leave the choice unchanged.
  void TabIntoTheRadioGroupFocusesTheChosenButtonAndKeepsIt() {
    TForm1 Form;
    Form.ShowCentred();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    QRadioButton* COM5 = Form.RadioGroup1Items[2];
    QTest::mouseClick(COM5, Qt::LeftButton, {}, QPoint(8, COM5->height() / 2));  // on its circle
    QCOMPARE(Form.RadioGroup1ItemIndex(), 2);
    Form.Combo6->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Form.Combo6, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), COM5);
    QCOMPARE(Form.RadioGroup1ItemIndex(), 2);
    Form.BitBtn1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(Form.BitBtn1, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), COM5);
    QCOMPARE(Form.RadioGroup1ItemIndex(), 2);
  }

  void ArrowKeysMoveTheChoiceWithinTheRadioGroup() {
    TForm1 Form;
    Form.ShowCentred();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    Form.RadioGroup1Items[0]->setFocus(Qt::TabFocusReason);
    // COM3 and COM4 are the left column, COM5 and COM6 the right one.
    const struct {
      Qt::Key Key;
      int Chosen;
    } Steps[] = {{Qt::Key_Down, 1}, {Qt::Key_Right, 3}, {Qt::Key_Up, 2}, {Qt::Key_Left, 0}};
    for (const auto& Step : Steps) {
      QTest::keyClick(QApplication::focusWidget(), Step.Key);
      QCOMPARE(Form.RadioGroup1ItemIndex(), Step.Chosen);
      QCOMPARE(QApplication::focusWidget(), Form.RadioGroup1Items[std::size_t(Step.Chosen)]);
    }
    QCOMPARE(Form.VYX->Port(), std::string("COM1"));  // the port waits for Verifica
  }

  void ScreenReadersNameEachSelectorAfterItsLabel_data() {
    QTest::addColumn<QString>("Label");
    QTest::addColumn<QString>("Selector");
    for (int Index = 2; Index <= 6; ++Index)
      QTest::newRow(qPrintable(QString("Combo%1").arg(Index)))
          << QString("Label%1").arg(Index) << QString("Combo%1").arg(Index);
  }
  // Each selector's accessible Label relations must name exactly its own label, e.g. Combo4 is
  // labelled by Label4 alone.
  void ScreenReadersNameEachSelectorAfterItsLabel() {
    QFETCH(QString, Label);
    QFETCH(QString, Selector);
    TForm1 Form;
    Form.ShowCentred();
    QVERIFY(QTest::qWaitForWindowExposed(&Form));
    auto* Named = Form.findChild<QLabel*>(Label);
    auto* Combo = Form.findChild<QWidget*>(Selector);
    QVERIFY(Named != nullptr && Combo != nullptr);
    QAccessibleInterface* Accessible = QAccessible::queryAccessibleInterface(Combo);
    QVERIFY(Accessible != nullptr);
    QStringList Labels;
    for (const auto& [Other, Relation] : Accessible->relations(QAccessible::Label))
      Labels << Other->object()->objectName();
    QCOMPARE(Labels, QStringList{Label});
    // The link gives no accelerator: the caption has no "&" and nothing shows underlined.
    QCOMPARE(QKeySequence::mnemonic(Named->text()), QKeySequence());
  }

  // Count is the number of entries and Index the entry chosen at start: 115200 is entry 13 of the
  // 16 baud rates, and 8 data bits is entry 3 of 4.
  void SelectorsShowTheirStoredEntries_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<cport::TComProperty>("Kind");
    QTest::addColumn<QString>("Text");
    QTest::addColumn<int>("Index");
    QTest::addColumn<int>("Count");
    QTest::newRow("Combo2") << "Combo2" << cport::cpBaudRate << "115200" << 13 << 16;
    QTest::newRow("Combo3") << "Combo3" << cport::cpDataBits << "8" << 3 << 4;
    QTest::newRow("Combo4") << "Combo4" << cport::cpStopBits << "1" << 0 << 3;
    QTest::newRow("Combo5") << "Combo5" << cport::cpParity << "None" << 0 << 5;
    QTest::newRow("Combo6") << "Combo6" << cport::cpFlowControl << "Hardware" << 0 << 4;
  }
  void SelectorsShowTheirStoredEntries() {
    QFETCH(QString, Name);
    QFETCH(cport::TComProperty, Kind);
    QFETCH(QString, Text);
    QFETCH(int, Index);
    QFETCH(int, Count);
    TForm1 Form;
    const auto* Combo = Form.findChild<cport::TComComboBox*>(Name);
    QVERIFY(Combo != nullptr);
    QCOMPARE(Combo->ComProperty(), Kind);
    QCOMPARE(Combo->count(), Count);
    QCOMPARE(Combo->ItemIndex(), Index);
    QCOMPARE(QString::fromStdString(Combo->Text()), Text);
    QVERIFY(!Combo->isEditable());
    // Rows in the open list are 13 pixels high, the same height the labels are given above.
    QCOMPARE(Combo->view()->sizeHintForRow(0), 13);
    QCOMPARE(Combo->DropDownCount(), 8);
  }

  void EveryCaptionFitsItsDesignedSizeInTheWindowFont() {
    TForm1 Form;
    // QFontInfo reports the font actually matched, so a missing family fails here rather than only
    // through wrong measurements below.
    QCOMPARE(QFontInfo(Form.font()).family(), QString("Liberation Sans Narrow"));
    QCOMPARE(QFontInfo(Form.font()).pixelSize(), 11);
    const QFontMetrics Metrics(Form.font());
    for (const QWidget* Control : Form.findChildren<QWidget*>()) {
      const QString Name = Control->objectName();
      if (Name.startsWith("qt_")) continue;  // Qt's own parts of composite widgets
      // Every control of the window must use the window's font, so the metrics above apply to all
      // of them.
      QCOMPARE(Control->font(), Form.font());
      if (const auto* Button = qobject_cast<const QPushButton*>(Control)) {
        // The style's size hint has a minimum width of its own; measure the content instead.
        const int Margin = Button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, Button);
        // The icon width, 4 pixels between icon and text, and the text width; the style's margin
        // is then added on each side.
        const int Content =
            Button->iconSize().width() + 4 + Metrics.horizontalAdvance(Button->text());
        QVERIFY2(Content + 2 * Margin <= Button->width(), qPrintable(Name));
        QVERIFY2(Metrics.height() + Margin <= Button->height(), qPrintable(Name));
      } else if (qobject_cast<const QLabel*>(Control) != nullptr ||
                 qobject_cast<const QRadioButton*>(Control) != nullptr) {
        // Labels and radio buttons must not need more than their designed width or height.
        QVERIFY2(Control->sizeHint().width() <= Control->width(), qPrintable(Name));
        QVERIFY2(Control->sizeHint().height() <= Control->height(), qPrintable(Name));
      } else if (qobject_cast<const QGroupBox*>(Control) != nullptr) {
        // For the group box, only the width of its minimum size hint is checked.
        QVERIFY2(Control->minimumSizeHint().width() <= Control->width(), qPrintable(Name));
      } else if (const auto* Combo = qobject_cast<const cport::TComComboBox*>(Control)) {
        // The entry text is drawn in the style's edit field, which is narrower than the whole
        // selector, so each entry is measured against that field.
        QStyleOptionComboBox Option;
        Option.initFrom(Combo);
        const QRect Field = Combo->style()->subControlRect(QStyle::CC_ComboBox, &Option,
                                                           QStyle::SC_ComboBoxEditField, Combo);
        for (int Index = 0; Index < Combo->count(); ++Index)
          QVERIFY2(Metrics.horizontalAdvance(Combo->itemText(Index)) <= Field.width(),
                   qPrintable(Name + ": " + Combo->itemText(Index)));
        QVERIFY2(Metrics.height() <= Field.height(), qPrintable(Name));
      }
    }
  }

  void VYXHoldsTheDesignSettings() {
    TForm1 Form;
    const cport::TComPort* VYX = Form.VYX;
    QVERIFY(VYX != nullptr);
    QCOMPARE(VYX->Name(), std::string("VYX"));
    QCOMPARE(VYX->Owner(), static_cast<platform::TComponent*>(&Form));
    // Loading() being false shows that the window's construction has finished setting up VYX.
    QVERIFY(!VYX->Loading());
    ExpectDesignSettings(*VYX);
  }

  void SelectorsAreBoundToVYXAndChooseItsDesignValues() {
    TForm1 Form;
    const QStringList Shown{"115200", "8", "1", "None", "Hardware"};
    const std::array<cport::TComComboBox*, 5> Combos{Form.Combo2, Form.Combo3, Form.Combo4,
                                                     Form.Combo5, Form.Combo6};
    for (std::size_t Index = 0; Index < Combos.size(); ++Index) {
      QCOMPARE(Combos[Index]->ComPort(), static_cast<cport::TCustomComPort*>(Form.VYX));
      QCOMPARE(QString::fromStdString(Combos[Index]->Text()), Shown[int(Index)]);
      // With AutoApply off, a pick stays in the selector until ApplyToPort writes it.
      QVERIFY(!Combos[Index]->AutoApply());
    }
    // What each selector writes: move VYX away from the design first, then apply.
    cport::TComPort& VYX = *Form.VYX;
    VYX.SetBaudRate(cport::br300);
    VYX.SetDataBits(cport::dbFive);
    VYX.SetStopBits(cport::sbTwoStopBits);
    VYX.Parity().SetBits(cport::prEven);
    VYX.FlowControl().SetFlowControl(cport::fcNone);
    // Each selector writes its own property, so the five together restore all the design values.
    for (cport::TComComboBox* Combo : Combos) Combo->ApplyToPort();
    QCOMPARE(VYX.BaudRate(), cport::br115200);
    QCOMPARE(VYX.DataBits(), cport::dbEight);
    QCOMPARE(VYX.StopBits(), cport::sbOneStopBit);
    QCOMPARE(VYX.Parity().Bits(), cport::prNone);
    QCOMPARE(VYX.FlowControl().FlowControl(), cport::fcHardware);
  }

  // Down from entry 0 and Up otherwise always change the pick: baud 13 becomes 12 (57600), data
  // bits 3 becomes 2 (seven), and stop bits, parity and flow control go from 0 to 1. The port is
  // left unchanged until applied.
  void PicksChangeNothingInVYXUntilApplied() {
    TForm1 Form;
    Form.ShowCentred();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    const std::array<cport::TComComboBox*, 5> Combos{Form.Combo2, Form.Combo3, Form.Combo4,
                                                     Form.Combo5, Form.Combo6};
    for (cport::TComComboBox* Combo : Combos) {
      Combo->setFocus(Qt::TabFocusReason);
      const int Before = Combo->ItemIndex();
      QTest::keyClick(Combo, Before == 0 ? Qt::Key_Down : Qt::Key_Up);
      QVERIFY2(Combo->ItemIndex() != Before, qPrintable(Combo->objectName()));
    }
    ExpectDesignSettings(*Form.VYX);
    // A failure inside ExpectDesignSettings returns only from that helper; this stops the test
    // before applying from a wrong starting point.
    if (QTest::currentTestFailed()) return;
    for (cport::TComComboBox* Combo : Combos) Combo->ApplyToPort();
    QCOMPARE(Form.VYX->BaudRate(), cport::br57600);
    QCOMPARE(Form.VYX->DataBits(), cport::dbSeven);
    QCOMPARE(Form.VYX->StopBits(), cport::sbOne5StopBits);
    QCOMPARE(Form.VYX->Parity().Bits(), cport::prOdd);
    QCOMPARE(Form.VYX->FlowControl().FlowControl(), cport::fcSoftware);
  }

  // The probe asks to be notified when VYX is freed. At that moment the QPointer still holds
  // Combo2, so the port goes away before its selectors. Removed must hold VYX and nothing else.
  void DestroyingTheWindowDestroysVYXWhileTheSelectorsStillExist() {
    auto Form = std::make_unique<TForm1>();
    const platform::TComponent* VYX = Form->VYX;
    const QPointer<cport::TComComboBox> Combo = Form->Combo2;
    std::vector<const platform::TComponent*> Removed;
    bool ComboAliveThen = false;
    TRemovalProbe Probe;
    Probe.OnRemove = [&](platform::TComponent* Gone) {
      Removed.push_back(Gone);
      ComboAliveThen = !Combo.isNull();
    };
    Probe.FreeNotification(Form->VYX);
    // Destroying the window here, before Probe, keeps the probe alive while the notification
    // arrives.
    Form.reset();
    QCOMPARE(Removed, (std::vector<const platform::TComponent*>{VYX}));
    QVERIFY(ComboAliveThen);
  }

  void FailingButtonHandlerReachesTheErrorBoxAndTheWindowGoesOn() {
    std::vector<std::string> Shown;
    const app::TErrorBoxPresenter Saved =
        app::SetErrorBoxPresenter([&Shown](const std::string& Text) { Shown.push_back(Text); });
    {
      TFailingForm Form;
      Form.show();
      QTest::mouseClick(Form.BitBtn1, Qt::LeftButton);
      // The guard shows the text with the full stop added before the click returns.
      QCOMPARE(Shown, (std::vector<std::string>{"Failed to load settings."}));
      QVERIFY(Form.isVisible());
      QTest::mouseClick(Form.BitBtn1, Qt::LeftButton);  // the window still answers its button
      QCOMPARE(Shown.size(), std::size_t{2});
    }
    app::SetErrorBoxPresenter(Saved);
  }
};

QTEST_MAIN(TMainFormTest)
#include "main_form_test.moc"
