// TComComboBox as a plain selector: the list that each kind gives, selecting by text, and the
// drop-down settings (no edit field, 13-pixel entries, 8 entries shown).
#include <QAbstractItemView>
#include <QtTest>

#include "comport_controls/CPortCtl.h"

using cport::TComComboBox;
using cport::TComProperty;

// Registers TComProperty with Qt's metatype system, so it can serve as a QTest data column and be
// read back with QFETCH.
Q_DECLARE_METATYPE(cport::TComProperty)

namespace {

// Item texts in index order, so a whole list can be compared in one QCOMPARE.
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
    // cpNone must give an empty list, which the test turns into index -1 and empty text.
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
    // Starting from index 3 of another kind shows that switching kinds also resets the selection.
    Combo.SetItemIndex(3);
    Combo.SetComProperty(Kind);
    QCOMPARE(Combo.ComProperty(), Kind);
    QCOMPARE(Items(Combo), Expected);
    // Index 0 after any switch to a kind with entries, and -1 when the list is empty.
    QCOMPARE(Combo.ItemIndex(), Expected.isEmpty() ? -1 : 0);
    // Expected.value(0) is an empty QString for an empty list, so Text() must then be "".
    QCOMPARE(QString::fromStdString(Combo.Text()), Expected.value(0));
  }

  // Every row first selects index 2. A case-insensitive whole match moves the selection; unlisted
  // text, empty text or the prefix "1." of "1.5" leaves it at 2.
  void TextSelectsAListedEntryInAnyLetterCase_data() {
    QTest::addColumn<TComProperty>("Kind");
    QTest::addColumn<QString>("Text");
    QTest::addColumn<int>("Index");
    // "115200" sits at index 13 of the sixteen baud texts.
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
    // The box cannot be edited, so the only way to change the value is to pick a listed entry.
    QVERIFY(!Combo.isEditable());
    QCOMPARE(Combo.ComProperty(), cport::cpNone);
    QCOMPARE(Combo.Text(), std::string());
    Combo.SetComProperty(cport::cpBaudRate);
    QCOMPARE(Combo.ItemHeight(), 13);
    QCOMPARE(Combo.DropDownCount(), 8);
    // The view's row hint must also be 13, so the item height reaches the list that is drawn.
    QCOMPARE(Combo.view()->sizeHintForRow(0), 13);
    // The opened list really shows eight of the sixteen entries, whatever the style prefers.
    Combo.show();
    Combo.showPopup();
    // Integer division by 13 equals 8 only when the viewport is 104 to 116 pixels tall.
    QCOMPARE(Combo.view()->viewport()->height() / 13, 8);
    Combo.hidePopup();
  }
};

// QTEST_MAIN builds the application object the widgets need; the .moc include holds the code
// generated for Q_OBJECT.
QTEST_MAIN(TComComboBoxTest)
#include "com_combo_box_test.moc"
