// TComComboBox on real widgets: the list that each kind gives, selecting by text, the drop-down
// settings (no edit field, 13-pixel entries, 8 entries shown), binding to a port, picks by the
// user against selections from code, a failing AutoApply, and a bound port that goes away.
#include <QAbstractItemView>
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "comport/CPort.h"
#include "comport_controls/CPortCtl.h"
#include "tests/fakes/pty_pair.h"
#include "tests/fakes/scripted_serial.h"
#include "tests/fakes/test_support.h"

using cport::TComComboBox;
using cport::TComProperty;

Q_DECLARE_METATYPE(cport::TComProperty)

namespace {

QStringList Items(const QComboBox& Combo) {
  QStringList List;
  for (int Index = 0; Index < Combo.count(); ++Index) List << Combo.itemText(Index);
  return List;
}

}  // namespace

class TComComboBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void KindFillsItsTextsInOrderAndSelectsTheFirst_data() {
    QTest::addColumn<TComProperty>("Kind");
    QTest::addColumn<QStringList>("Expected");
    QTest::newRow("cpNone") << cport::cpNone << QStringList{};
    QTest::newRow("cpBaudRate") << cport::cpBaudRate
                                << QStringList{"Custom", "110",    "300",    "600",
                                               "1200",   "2400",   "4800",   "9600",
                                               "14400",  "19200",  "38400",  "56000",
                                               "57600",  "115200", "128000", "256000"};
    QTest::newRow("cpDataBits") << cport::cpDataBits << QStringList{"5", "6", "7", "8"};
    QTest::newRow("cpStopBits") << cport::cpStopBits << QStringList{"1", "1.5", "2"};
    QTest::newRow("cpParity") << cport::cpParity
                              << QStringList{"None", "Odd", "Even", "Mark", "Space"};
    QTest::newRow("cpFlowControl")
        << cport::cpFlowControl << QStringList{"Hardware", "Software", "None", "Custom"};
  }
  void KindFillsItsTextsInOrderAndSelectsTheFirst() {
    QFETCH(TComProperty, Kind);
    QFETCH(QStringList, Expected);
    TComComboBox Combo;
    // A list left from an earlier kind must go entirely.
    Combo.SetComProperty(cport::cpParity);
    Combo.SetItemIndex(3);
    Combo.SetComProperty(Kind);
    QCOMPARE(Combo.ComProperty(), Kind);
    QCOMPARE(Items(Combo), Expected);
    QCOMPARE(Combo.ItemIndex(), Expected.isEmpty() ? -1 : 0);
    QCOMPARE(QString::fromStdString(Combo.Text()), Expected.value(0));
  }

  void TextSelectsAListedEntryInAnyLetterCase_data() {
    QTest::addColumn<TComProperty>("Kind");
    QTest::addColumn<QString>("Text");
    QTest::addColumn<int>("Index");
    QTest::newRow("exact") << cport::cpBaudRate << "115200" << 13;
    QTest::newRow("other case") << cport::cpFlowControl << "sOFTWARE" << 1;
    QTest::newRow("unlisted keeps the selection") << cport::cpBaudRate << "9601" << 2;
    QTest::newRow("empty keeps the selection") << cport::cpParity << "" << 2;
    QTest::newRow("no prefix match") << cport::cpStopBits << "1." << 2;
  }
  void TextSelectsAListedEntryInAnyLetterCase() {
    QFETCH(TComProperty, Kind);
    QFETCH(QString, Text);
    QFETCH(int, Index);
    TComComboBox Combo;
    Combo.SetComProperty(Kind);
    Combo.SetItemIndex(2);
    Combo.SetText(Text.toStdString());
    QCOMPARE(Combo.ItemIndex(), Index);
  }

  void IsADropDownListOfEightThirteenPixelEntries() {
    TComComboBox Combo;
    QVERIFY(!Combo.isEditable());
    QCOMPARE(Combo.ComProperty(), cport::cpNone);
    QCOMPARE(Combo.Text(), std::string());
    Combo.SetComProperty(cport::cpBaudRate);
    QCOMPARE(Combo.ItemHeight(), 13);
    QCOMPARE(Combo.DropDownCount(), 8);
    QCOMPARE(Combo.view()->sizeHintForRow(0), 13);
    // The opened list really shows eight of the sixteen entries, whatever the style prefers.
    Combo.show();
    Combo.showPopup();
    QCOMPARE(Combo.view()->viewport()->height() / 13, 8);
    Combo.hidePopup();
  }

  void BindingShowsThePortsValueAndTakesItAsTheChoice() {
    cport::TComPort Port(nullptr);
    Port.Parity().SetBits(cport::prMark);
    TComComboBox Combo;
    Combo.SetComProperty(cport::cpParity);
    QCOMPARE(Combo.ItemIndex(), 0);
    Combo.SetComPort(&Port);
    QCOMPARE(Combo.ComPort(), static_cast<cport::TCustomComPort*>(&Port));
    QCOMPARE(Combo.ItemIndex(), 3);
    QCOMPARE(Combo.Selector().ChosenParity(), cport::prMark);
    // A new kind with the port bound shows the port's value for that kind.
    Port.SetStopBits(cport::sbTwoStopBits);
    Combo.SetComProperty(cport::cpStopBits);
    QCOMPARE(Combo.ItemIndex(), 2);
    QCOMPARE(Combo.Selector().ChosenStopBits(), cport::sbTwoStopBits);
    // Writing none only forgets the port.
    Combo.SetComPort(nullptr);
    QCOMPARE(Combo.ComPort(), nullptr);
    QCOMPARE(Combo.ItemIndex(), 2);
  }

  void PortValueNotListedSelectsNoEntry() {
    fakes::TComNameHive Hive;
    Hive.Map("COM3", Hive.Folder() / "dev3");
    cport::TComPort Port(nullptr);
    Port.SetPort("COM96");
    TComComboBox Combo;
    Combo.SetComProperty(cport::cpPort);
    QCOMPARE(Combo.itemText(0), QString("COM3"));
    QCOMPARE(Combo.ItemIndex(), 0);
    Combo.SetComPort(&Port);
    QCOMPARE(Combo.ItemIndex(), -1);
    QCOMPARE(Combo.Text(), std::string());
  }

  void OnlyAPickByTheUserChangesTheChoice() {
    cport::TComPort Port(nullptr);
    TComComboBox Combo;
    Combo.SetComProperty(cport::cpParity);
    Combo.SetComPort(&Port);
    Combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Combo));
    QSignalSpy Activated(&Combo, &QComboBox::activated);

    // From code: shown, not chosen, and not what ApplyToPort writes.
    Combo.SetItemIndex(2);
    Combo.SetText("space");
    QCOMPARE(Combo.ItemIndex(), 4);
    QCOMPARE(Combo.Selector().ChosenParity(), cport::prNone);
    Port.Parity().SetBits(cport::prEven);
    Combo.ApplyToPort();
    QCOMPARE(Port.Parity().Bits(), cport::prNone);

    // The keyboard: one step up from "Space".
    Combo.setFocus();
    QTest::keyClick(&Combo, Qt::Key_Up);
    QCOMPARE(Combo.ItemIndex(), 3);
    QCOMPARE(Combo.Selector().ChosenParity(), cport::prMark);
    QCOMPARE(Port.Parity().Bits(), cport::prNone);  // without AutoApply the port is not touched

    // The mouse: open the list and click "Odd". The list ignores a release that comes too soon
    // after it opened (a double click's time), so the click is repeated until the list closes.
    Combo.showPopup();
    QAbstractItemView* View = Combo.view();
    QTRY_VERIFY(View->isVisible());
    const QPoint Odd = View->visualRect(View->model()->index(1, 0)).center();
    QTRY_VERIFY_WITH_TIMEOUT(
        (QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, Odd), !View->isVisible()), 5000);
    QCOMPARE(Combo.ItemIndex(), 1);
    QCOMPARE(Combo.Selector().ChosenParity(), cport::prOdd);
    QCOMPARE(Activated.count(), 2);
    Combo.ApplyToPort();
    QCOMPARE(Port.Parity().Bits(), cport::prOdd);
  }

  void FailingAutoApplyGoesToTheApplicationHookNotThroughQt() {
    fakes::TScriptedSerial Device;
    platform::TScopedSerialApi UseDevice(Device);
    test_support::TExceptionRecorder Recorder;
    cport::TComPort Port(nullptr);
    Port.OpenPort();
    TComComboBox Combo;
    Combo.SetComProperty(cport::cpBaudRate);
    Combo.SetComPort(&Port);
    Combo.SetAutoApply(true);
    QVERIFY(Combo.AutoApply());
    QCOMPARE(Combo.Selector().AutoApply(), true);
    Combo.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Combo));
    Combo.setFocus();

    QTest::keyClick(&Combo, Qt::Key_Down);  // 9600 -> 14400, applied at once
    QCOMPARE(Port.BaudRate(), cport::br14400);
    QVERIFY(Recorder.Messages().empty());

    Device.FailCall("SetCommState", 31);
    QTest::keyClick(&Combo, Qt::Key_Down);  // the open port refuses the new rate
    QCOMPARE(Recorder.Messages(),
             std::vector<std::string>{"SetCommState function failed (win error code: 31)"});
    QCOMPARE(Combo.Selector().ChosenBaudRate(), cport::br19200);
    QCOMPARE(Combo.ItemIndex(), 9);
  }

  void DestroyedPortUnbindsAndShowsTheFirstEntry() {
    auto Port = std::make_unique<cport::TComPort>(nullptr);
    Port->SetDataBits(cport::dbSeven);
    TComComboBox Combo;
    Combo.SetComProperty(cport::cpDataBits);
    Combo.SetComPort(Port.get());
    QCOMPARE(Combo.ItemIndex(), 2);
    Port.reset();
    QCOMPARE(Combo.ComPort(), nullptr);
    QCOMPARE(Combo.ItemIndex(), 0);
    QCOMPARE(Combo.Selector().ChosenDataBits(), cport::dbSeven);  // the choice is not touched
    Combo.ApplyToPort();                                          // writes nowhere

    // A selector destroyed before its port leaves nothing behind in the port.
    cport::TComPort Outliving(nullptr);
    {
      TComComboBox Gone;
      Gone.SetComProperty(cport::cpParity);
      Gone.SetComPort(&Outliving);
    }
  }
};

QTEST_MAIN(TComComboBoxTest)
#include "com_combo_box_test.moc"
