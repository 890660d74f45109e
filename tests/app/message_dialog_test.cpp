// The program's own message dialog: caption, icon and single button by kind, the text shown as
// plain text with a carriage return starting a new line, and its place in the middle of the screen.
#include <QAbstractButton>
#include <QLabel>
#include <QScreen>
#include <QtTest>
#include <string>

#include "app/qt/message_dialog.h"

class TMessageDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // Kind and icon are stored as int and cast back to their enum types in the test.
  void KindGivesCaptionIconAndOneOkButton_data() {
    QTest::addColumn<int>("Kind");
    QTest::addColumn<QString>("Caption");
    QTest::addColumn<int>("Icon");
    QTest::newRow("error") << int(app::TMsgDlgType::mtError) << QString("Error")
                           << int(QMessageBox::Critical);
    QTest::newRow("information") << int(app::TMsgDlgType::mtInformation) << QString("Information")
                                 << int(QMessageBox::Information);
  }
  void KindGivesCaptionIconAndOneOkButton() {
    QFETCH(int, Kind);
    QFETCH(QString, Caption);
    QFETCH(int, Icon);
    auto Box = app::MakeMessageDialog("Text", app::TMsgDlgType(Kind));
    QCOMPARE(Box->windowTitle(), Caption);
    QCOMPARE(int(Box->icon()), Icon);
    QCOMPARE(Box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(Box->buttons().size(), 1);
    // The '&' is stripped because a button caption may carry a mnemonic marker.
    QCOMPARE(Box->buttons()[0]->text().remove('&'), QString("OK"));
    QCOMPARE(Box->textFormat(), Qt::PlainText);
    QVERIFY(Box->parentWidget() == nullptr);
  }

  // The carriage return becomes a newline, and the markup stays literal because the text is plain.
  // A size hint of at least two line spacings shows the text is laid out on two lines.
  void CarriageReturnStartsASecondLine() {
    auto Box = app::MakeMessageDialog("Impossibile aprire.\rControllare <b>ora</b>.",
                                      app::TMsgDlgType::mtError);
    // The message box's own text label, found by the object name it gives that label.
    const auto* Label = Box->findChild<QLabel*>("qt_msgbox_label");
    QVERIFY(Label != nullptr);
    QCOMPARE(Label->text(), QString("Impossibile aprire.\nControllare <b>ora</b>."));
    QCOMPARE(Label->textFormat(), Qt::PlainText);
    const int OneLine = Label->fontMetrics().lineSpacing();
    QVERIFY(Label->sizeHint().height() >= 2 * OneLine);
  }

  void DialogStandsInTheMiddleOfTheScreen() {
    auto Box = app::MakeMessageDialog("Impostazioni verificate con successo.",
                                      app::TMsgDlgType::mtInformation);
    Box->show();
    QVERIFY(QTest::qWaitForWindowExposed(Box.get()));
    const QPoint Middle = Box->screen()->availableGeometry().center();
    // Allows two pixels of difference between the dialog's centre and the screen's centre.
    QVERIFY2((Box->frameGeometry().center() - Middle).manhattanLength() <= 2,
             qPrintable(QString("dialog centre %1,%2, screen centre %3,%4")
                            .arg(Box->frameGeometry().center().x())
                            .arg(Box->frameGeometry().center().y())
                            .arg(Middle.x())
                            .arg(Middle.y())));
  }

  // Through the presenter the '\r' arrives as it was given, so only the dialog builder turns it
  // into a line break.
  void PresenterSeesKindAndTextUnchanged() {
    std::vector<std::pair<app::TMsgDlgType, std::string>> Shown;
    auto Saved = app::SetMessagePresenter(
        [&](app::TMsgDlgType Kind, const std::string& Text) { Shown.emplace_back(Kind, Text); });
    app::MessageDlg("a\rb", app::TMsgDlgType::mtError);
    // Restoring before the assertions means a failing check, which returns early, cannot leave the
    // recorder installed with its reference to this local vector.
    app::SetMessagePresenter(Saved);
    QCOMPARE(Shown.size(), std::size_t{1});
    QVERIFY(Shown[0].first == app::TMsgDlgType::mtError);
    QCOMPARE(Shown[0].second, std::string("a\rb"));
  }
};

QTEST_MAIN(TMessageDialogTest)
#include "message_dialog_test.moc"
