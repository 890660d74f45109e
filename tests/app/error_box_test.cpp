// The application's error box: the text rule, and that every road for an uncaught failure (the
// platform hook, a guarded Qt boundary, another thread) ends in the one presenter on the
// user-interface thread.
#include <QAbstractButton>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/qt/error_box.h"
#include "platform/app_exception.h"
#include "platform/component.h"

// Each test function runs against a recording presenter: init swaps it in before the test and
// cleanup puts the previous presenter back afterwards, so no test shows a real box unless it asks
// for one.
class TErrorBoxTest : public QObject {
  Q_OBJECT

 private:
  // Texts the recording presenter received, in the order they arrived.
  std::vector<std::string> FShown;
  // The thread each recorded call ran on; entry i belongs to FShown[i].
  std::vector<QThread*> FShownOn;
  // The presenter that was in place before init replaced it, as returned by SetErrorBoxPresenter;
  // cleanup restores it and the real-box test puts it back to see the actual dialog.
  app::TErrorBoxPresenter FSaved;

 private slots:
  // QtTest calls this before every test function, so each test starts with empty records and a
  // freshly installed hook.
  void init() {
    FShown.clear();
    FShownOn.clear();
    FSaved = app::SetErrorBoxPresenter([this](const std::string& Text) {
      FShown.push_back(Text);
      FShownOn.push_back(QThread::currentThread());
    });
    // This runs for every test because cleanup empties the platform handler, which would otherwise
    // leave later tests with no hook.
    app::InstallErrorBox();
  }
  // Runs after every test; the handler is emptied first so no failure arriving afterwards can
  // reach a presenter that captured this fixture.
  void cleanup() {
    platform::SetApplicationExceptionHandler({});
    app::SetErrorBoxPresenter(FSaved);
  }

  // The rows show the rule: a full stop is appended when the last byte is above '.' (0x2E). So '/'
  // (0x2F) gains one and '-' (0x2D) does not, while ')', '\'', ' ' and '.' itself stay as they
  // are. An empty message stays empty.
  void TextGainsAFullStopOnlyAfterABytePastTheFullStop_data() {
    QTest::addColumn<QByteArray>("Message");
    QTest::addColumn<QByteArray>("Text");
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    QTest::newRow("letter") << QByteArray("Failed to load settings")
                            << QByteArray("Failed to load settings.");
    QTest::newRow("digit") << QByteArray("Code 7") << QByteArray("Code 7.");
    QTest::newRow("slash, just after '.'") << QByteArray("a/") << QByteArray("a/.");
    QTest::newRow("parenthesis") << QByteArray("Unable to open com port (win error code: 2)")
                                 << QByteArray("Unable to open com port (win error code: 2)");
    QTest::newRow("apostrophe") << QByteArray("Invalid data type for 'Port'")
                                << QByteArray("Invalid data type for 'Port'");
    QTest::newRow("full stop") << QByteArray("Done.") << QByteArray("Done.");
    QTest::newRow("hyphen, just before '.'") << QByteArray("a-") << QByteArray("a-");
    QTest::newRow("space") << QByteArray("a ") << QByteArray("a ");
    // Compared as an unsigned byte: the last byte of "à" in UTF-8 is 0xA0.
    QTest::newRow("byte above 127")
        << QByteArray("Velocit\xc3\xa0") << QByteArray("Velocit\xc3\xa0.");
  }
  void TextGainsAFullStopOnlyAfterABytePastTheFullStop() {
    QFETCH(QByteArray, Message);
    QFETCH(QByteArray, Text);
    // QByteArray columns let the rows carry raw UTF-8 bytes, which are passed through std::string
    // unchanged.
    QCOMPARE(QByteArray::fromStdString(app::ErrorBoxText(Message.toStdString())), Text);
  }

  // On the interface thread every road delivers before returning, so FShown is checked without
  // waiting. A platform::Exception gains its full stop, a thrown int becomes "Unknown error.", a
  // body that does not throw shows nothing, and a message ending in ')' is kept as it is.
  void GuardedBoundaryAndHookBothReachThePresenter() {
    app::RunGuarded([] { throw platform::Exception("Failed to load settings"); });
    app::RunGuarded([] { throw 42; });
    app::RunGuarded([] {});
    platform::HandleApplicationException(
        std::make_exception_ptr(std::runtime_error("Port not open (win error code: 6)")));
    QCOMPARE(FShown, (std::vector<std::string>{"Failed to load settings.", "Unknown error.",
                                               "Port not open (win error code: 6)"}));
  }

  void FailureFromAnotherThreadIsShownOnTheInterfaceThread() {
    std::thread Worker([] {
      platform::HandleApplicationException(
          std::make_exception_ptr(std::runtime_error("Monitor failed")));
    });
    // Joining ensures the worker's handler call has finished before the assertions, so an empty
    // FShown proves the delivery was deferred rather than still in progress.
    Worker.join();
    // Queued: the worker never waits for the user interface.
    QVERIFY(FShown.empty());
    // QTRY_COMPARE runs the event loop until the queued call is delivered or its timeout passes.
    QTRY_COMPARE(FShown.size(), std::size_t{1});
    QCOMPARE(FShown[0], std::string("Monitor failed."));
    // The presenter must run on the application's main thread, not on the worker's thread.
    QCOMPARE(FShownOn[0], qApp->thread());
  }

  void RealBoxHasTheTitleTheStopIconAndOneOkButton() {
    // The box is modal: look for it from the event loop its exec() runs, then close it.
    QString Caption, Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QList<QAbstractButton*> Buttons;
    QMessageBox::StandardButton Standard = QMessageBox::NoButton;
    // Counts timer ticks; at 10 ms each, 500 ticks is the five-second limit tested below.
    int Polls = 0;
    QTimer Poll;
    Poll.setInterval(10);
    connect(&Poll, &QTimer::timeout, [&] {
      if (++Polls > 500) {  // five seconds without a box: stop looking and fail below
        Poll.stop();
        return;
      }
      // A message box may exist before it is shown, so hidden boxes are skipped and polling
      // continues.
      for (QWidget* Widget : QApplication::topLevelWidgets()) {
        auto* Box = qobject_cast<QMessageBox*>(Widget);
        if (Box == nullptr || !Box->isVisible()) continue;
        Poll.stop();
        Caption = Box->windowTitle();
        Text = Box->text();
        Icon = Box->icon();
        Buttons = Box->buttons();
        // QList::value(0) yields a null pointer on an empty list instead of indexing out of range.
        Standard = Box->standardButton(Buttons.value(0));
        // Clicking the only button ends the box's exec(), which lets the
        // HandleApplicationException call below return.
        QTest::mouseClick(Buttons.value(0), Qt::LeftButton);
        return;
      }
    });
    Poll.start();
    app::SetErrorBoxPresenter(FSaved);  // the real box, for this test only
    // This call blocks in the modal box until the poll above clicks it.
    platform::HandleApplicationException(
        std::make_exception_ptr(std::runtime_error("Failed to load settings")));
    Poll.stop();
    // Polls goes past 500 only when the timer gave up without finding a box.
    QVERIFY2(Polls <= 500, "no message box appeared");
    QCOMPARE(Caption, QString("USB Manager for VYX"));
    QCOMPARE(Text, QString("Failed to load settings."));
    QCOMPARE(Icon, QMessageBox::Critical);
    QCOMPARE(Buttons.size(), 1);
    QCOMPARE(Standard, QMessageBox::Ok);
  }
};

QTEST_MAIN(TErrorBoxTest)
#include "error_box_test.moc"
