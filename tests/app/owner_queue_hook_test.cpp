// The owner-thread queue wired into Qt's event loop: a port's smThreadSync and smWindowSync
// deliveries reach their handlers on the user-interface thread while the loop runs, and a
// ClosePort that waits for its monitor services that queue alone, never the rest of the loop.
#include <QThread>
#include <QtTest>
#include <atomic>
#include <string>
#include <vector>

#include "app/qt/owner_queue_hook.h"
#include "comport/CPort.h"
#include "tests/fakes/scripted_serial.h"

class TOwnerQueueHookTest : public QObject {
  Q_OBJECT

 private slots:
  void DeliveriesRunFromTheEventLoop_data() {
    QTest::addColumn<int>("Method");
    QTest::newRow("thread sync") << int(cport::smThreadSync);
    QTest::newRow("window sync") << int(cport::smWindowSync);
  }
  void DeliveriesRunFromTheEventLoop() {
    QFETCH(int, Method);
    const app::TOwnerQueueHook Hook;
    fakes::TScriptedSerial Device;
    platform::TScopedSerialApi UseDevice(Device);
    cport::TComPort Port(nullptr);
    Port.SetSyncMethod(cport::TSyncMethod(Method));
    std::vector<QThread*> RanOn;
    Port.SetOnRing([&](cport::TCustomComPort*) { RanOn.push_back(QThread::currentThread()); });
    Port.OpenPort();
    Device.InjectEvents(platform::EV_RING);
    QVERIFY(QTest::qWaitFor([&] { return RanOn.size() == 1; }));
    QCOMPARE(RanOn.front(), QThread::currentThread());
    Port.ClosePort();
  }

  void ClosingServicesOnlyTheOwnerQueue() {
    const app::TOwnerQueueHook Hook;
    fakes::TScriptedSerial Device;
    platform::TScopedSerialApi UseDevice(Device);
    cport::TComPort Port(nullptr);
    Port.SetSyncMethod(cport::smThreadSync);
    int Rings = 0;
    Port.SetOnRing([&](cport::TCustomComPort*) { ++Rings; });
    Port.OpenPort();
    // The monitor blocks in its delivery while the loop does not run.
    Device.InjectEvents(platform::EV_RING);
    const auto Queue = platform::TOwnerQueue::Current();
    QDeadlineTimer Deadline(10000);
    while (Queue->Pending() == 0 && !Deadline.hasExpired()) QThread::yieldCurrentThread();
    QCOMPARE(Queue->Pending(), std::size_t{1});
    bool OtherWorkRan = false;
    QMetaObject::invokeMethod(
        this, [&] { OtherWorkRan = true; }, Qt::QueuedConnection);
    Port.ClosePort();  // the delivery it waits for runs; nothing else of the loop does
    QCOMPARE(Rings, 1);
    QVERIFY(!OtherWorkRan);
    QVERIFY(QTest::qWaitFor([&] { return OtherWorkRan; }));
  }
};

QTEST_MAIN(TOwnerQueueHookTest)
#include "owner_queue_hook_test.moc"
