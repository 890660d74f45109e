// The event monitor on the scripted device: injected events reach the handlers in their fixed
// order, on the thread each delivery method promises, with what the device says at that moment;
// failures inside a delivery are reported and the monitor goes on; closing ends every delivery;
// closing from a handler is refused, while freeing the port there closes it without waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "comport/CPort.h"
#include "platform/notify_window.h"
#include "platform/owner_thread.h"
#include "platform/thread.h"
#include "tests/comport/com_test_support.h"
#include "tests/fakes/scripted_serial.h"
#include "tests/fakes/test_support.h"

namespace cport {
namespace {

using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr char CloseRefused[] =
    "A port cannot be closed from inside one of its own event handlers: close it after the "
    "handler has returned";

// What the handlers heard, from whichever thread they ran on.
class THeard {
 public:
  void Add(std::string What) {
    std::lock_guard Guard(FLock);
    FNames.push_back(std::move(What));
    FThreads.push_back(std::this_thread::get_id());
  }
  Strings Names() const {
    std::lock_guard Guard(FLock);
    return FNames;
  }
  std::vector<std::thread::id> Threads() const {
    std::lock_guard Guard(FLock);
    return FThreads;
  }
  std::size_t Size() const {
    std::lock_guard Guard(FLock);
    return FNames.size();
  }
  void Clear() {
    std::lock_guard Guard(FLock);
    FNames.clear();
    FThreads.clear();
  }

 private:
  mutable std::mutex FLock;
  Strings FNames;
  std::vector<std::thread::id> FThreads;
};

class MonitorTest : public ::testing::Test {
 protected:
  fakes::TScriptedSerial Device;
  platform::TScopedSerialApi UseDevice{Device};
  THeard Heard;
  int Serviced = 0;  // calls the test thread ran for the monitor
  TComPort Port{nullptr};

  // Every handler writes to Heard: its name and its argument.
  void Listen() {
    Port.SetOnRxChar(
        [this](TCustomComPort*, std::int32_t N) { Heard.Add("RxChar " + std::to_string(N)); });
    Port.SetOnError([this](TCustomComPort*, TComErrors E) {
      Heard.Add("Error " + std::to_string(E.ToBits()));
    });
    Port.SetOnTxEmpty([this](TCustomComPort*) { Heard.Add("TxEmpty"); });
    Port.SetOnBreak([this](TCustomComPort*) { Heard.Add("Break"); });
    Port.SetOnRing([this](TCustomComPort*) { Heard.Add("Ring"); });
    Port.SetOnRxFlag([this](TCustomComPort*) { Heard.Add("RxFlag"); });
    Port.SetOnRx80Full([this](TCustomComPort*) { Heard.Add("Rx80Full"); });
    Port.SetOnCTSChange(
        [this](TCustomComPort*, bool On) { Heard.Add(std::string("CTS ") + (On ? "1" : "0")); });
    Port.SetOnDSRChange(
        [this](TCustomComPort*, bool On) { Heard.Add(std::string("DSR ") + (On ? "1" : "0")); });
    Port.SetOnRLSDChange(
        [this](TCustomComPort*, bool On) { Heard.Add(std::string("RLSD ") + (On ? "1" : "0")); });
    Port.SetOnAfterOpen([this](TCustomComPort*) { Heard.Add("AfterOpen"); });
    Port.SetOnBeforeClose([this](TCustomComPort*) { Heard.Add("BeforeClose"); });
    Port.SetOnAfterClose([this](TCustomComPort*) { Heard.Add("AfterClose"); });
  }
  // Services this thread's queue until Done holds: a bounded poll, failing after ten seconds.
  bool Until(const std::function<bool()>& Done) {
    const auto Deadline = std::chrono::steady_clock::now() + 10s;
    while (!Done()) {
      if (std::chrono::steady_clock::now() > Deadline) return false;
      Serviced += platform::TOwnerQueue::Current()->WaitAndService(2);
    }
    return true;
  }
  bool UntilHeard(std::size_t Count) {
    return Until([&] { return Heard.Size() >= Count; });
  }
  // Opens the port and waits until its monitor's first wait is pending.
  void OpenMonitored() {
    Port.OpenPort();
    ASSERT_TRUE(Until([&] { return WaitsIssued() >= 1; }));
    Heard.Clear();
  }
  int WaitsIssued() const {
    int Count = 0;
    for (const std::string& Name : Device.CallNames()) Count += Name == "WaitCommEvent";
    return Count;
  }
  // The calls on one handle, leaving out the waits.
  Strings CallsOn(platform::THandle Handle) const {
    Strings Names;
    for (const fakes::TSerialCall& C : Device.Calls())
      if (C.Handle == Handle && C.Name != "WaitCommEvent") Names.push_back(C.Name);
    return Names;
  }
  // Bounded: the monitor of a freed port has closed Handle and its thread object is gone.
  bool UntilMonitorEnded(platform::THandle Handle, int ThreadsBefore) {
    return Until([&] {
      const Strings Calls = CallsOn(Handle);
      return platform::TThread::LiveCount() == ThreadsBefore && !Calls.empty() &&
             Calls.back() == "CloseHandle";
    });
  }
  std::vector<fakes::TSerialCall> CallsNamed(const std::string& Name) const {
    std::vector<fakes::TSerialCall> Found;
    for (const fakes::TSerialCall& C : Device.Calls())
      if (C.Name == Name) Found.push_back(C);
    return Found;
  }
};

// --- Each delivery method ------------------------------------------------------------------------

class DeliveryTest : public MonitorTest, public ::testing::WithParamInterface<TSyncMethod> {
 protected:
  void SetUp() override {
    Port.SetSyncMethod(GetParam());
    Listen();
  }
  // Whether a handler ran on the thread the delivery method promises.
  bool OnPromisedThread(std::thread::id Thread) const {
    const bool Here = Thread == std::this_thread::get_id();
    return GetParam() == smNone ? !Here : Here;
  }
};

TEST_P(DeliveryTest, BatchRunsItsActionsInTheFixedOrderOnThePromisedThread) {
  OpenMonitored();
  Device.SetModemStatus(platform::MS_CTS_ON);
  Device.AddLineErrors(platform::CE_FRAME);
  Device.SetInputCount(3);
  std::vector<int> WaitsDuringDelivery;
  Port.SetOnTxEmpty([&](TCustomComPort*) {
    WaitsDuringDelivery.push_back(WaitsIssued());
    Heard.Add("TxEmpty");
  });
  Device.InjectEvents(0x05FF);
  ASSERT_TRUE(UntilHeard(10));
  EXPECT_EQ(Heard.Names(), (Strings{"Error 1", "RxChar 3", "TxEmpty", "Break", "Ring", "CTS 1",
                                    "DSR 0", "RxFlag", "RLSD 0", "Rx80Full"}));
  for (const std::thread::id Thread : Heard.Threads()) EXPECT_TRUE(OnPromisedThread(Thread));
  // The monitor issues no further wait while its batch is being delivered.
  EXPECT_EQ(WaitsDuringDelivery, std::vector<int>{1});
  // One synchronised call per batch, one message per event, nothing handed over under smNone.
  const int Expected[] = {1, 10, 0};
  EXPECT_EQ(Serviced, Expected[GetParam()]);
}

TEST_P(DeliveryTest, EmptyQueueAndNoPendingErrorsCallNoHandler) {
  OpenMonitored();
  Device.InjectEvents(platform::EV_RXCHAR | platform::EV_ERR);
  ASSERT_TRUE(Until([&] { return WaitsIssued() >= 2; }));  // that batch is done
  Device.InjectEvents(platform::EV_RING);
  ASSERT_TRUE(UntilHeard(1));
  EXPECT_EQ(Heard.Names(), Strings{"Ring"});
}

TEST_P(DeliveryTest, SignalActionsReportTheStateReadWhenTheyRun) {
  OpenMonitored();
  struct TStep {
    std::uint32_t Status, Events;
    Strings Expected;
  };
  const TStep Steps[] = {
      {platform::MS_CTS_ON, platform::EV_CTS, {"CTS 1"}},
      {0, platform::EV_CTS, {"CTS 0"}},
      {0, platform::EV_CTS, {"CTS 0"}},  // unchanged, reported all the same
      {platform::MS_DSR_ON | platform::MS_RLSD_ON,
       platform::EV_DSR | platform::EV_RLSD,
       {"DSR 1", "RLSD 1"}},
  };
  for (const TStep& Step : Steps) {
    Heard.Clear();
    Device.SetModemStatus(Step.Status);
    Device.InjectEvents(Step.Events);
    ASSERT_TRUE(UntilHeard(Step.Expected.size()));
    EXPECT_EQ(Heard.Names(), Step.Expected);
  }
}

TEST_P(DeliveryTest, FailingActionIsReportedAndDeliveryGoesOn) {
  test_support::TExceptionRecorder Recorder;
  OpenMonitored();
  Port.SetOnRing([](TCustomComPort*) { throw platform::Exception("ring failed"); });
  Device.FailCall("ClearCommError", 31);
  Device.InjectEvents(platform::EV_RXCHAR | platform::EV_RING | platform::EV_CTS);
  ASSERT_TRUE(UntilHeard(1));
  EXPECT_EQ(Heard.Names(), Strings{"CTS 0"});
  EXPECT_EQ(Recorder.Messages(),
            (Strings{"ClearCommError function failed (win error code: 31)", "ring failed"}));
  Device.InjectEvents(platform::EV_BREAK);
  ASSERT_TRUE(UntilHeard(2));
  EXPECT_EQ(Heard.Names().back(), "Break");
  EXPECT_TRUE(Port.MonitorActive());
  EXPECT_FALSE(Port.MonitorThread()->Finished());
}

TEST_P(DeliveryTest, ClosingFromAHandlerIsRefusedAndTheMonitorGoesOn) {
  test_support::TExceptionRecorder Recorder;
  OpenMonitored();
  Port.SetOnRing([](TCustomComPort* Sender) { Sender->ClosePort(); });
  Port.SetOnBreak([](TCustomComPort* Sender) { Sender->SetConnected(false); });
  Port.SetOnRxFlag([this](TCustomComPort*) { Heard.Add("RxFlag"); });
  Device.InjectEvents(platform::EV_RING | platform::EV_BREAK | platform::EV_RXFLAG);
  ASSERT_TRUE(UntilHeard(1));
  EXPECT_EQ(Recorder.Messages(), (Strings{CloseRefused, CloseRefused}));
  EXPECT_TRUE(Port.Connected());
  EXPECT_EQ(Device.OpenHandleCount(), 1);
  Port.ClosePort();  // outside the handler it closes
  EXPECT_FALSE(Port.Connected());
  EXPECT_EQ(Device.OpenHandleCount(), 0);
}

TEST_P(DeliveryTest, NothingRunsAfterClosePortReturns) {
  std::atomic<bool> Closed{false};
  std::atomic<int> Late{0}, Delivered{0};
  Port.SetOnRing([&](TCustomComPort*) {
    ++Delivered;
    if (Closed.load()) ++Late;
  });
  OpenMonitored();
  std::atomic<bool> Injecting{true};
  auto Injector = std::async(std::launch::async, [&] {
    while (Injecting.load()) Device.InjectEvents(platform::EV_RING);
  });
  ASSERT_TRUE(Until([&] { return Delivered.load() >= 3; }));
  Port.ClosePort();
  Closed = true;
  const int WaitsAtClose = WaitsIssued();
  for (int I = 0; I < 100; ++I) platform::TOwnerQueue::Current()->Service();
  Injecting = false;
  Injector.get();
  platform::TOwnerQueue::Current()->Service();
  EXPECT_EQ(Late.load(), 0);
  EXPECT_EQ(WaitsIssued(), WaitsAtClose);
  EXPECT_EQ(Device.OpenHandleCount(), 0);
}

TEST_P(DeliveryTest, ClosingOrMovingFromAHandlerIsRefusedBeforeAnythingChanges) {
  struct TRefusedCase {
    const char* Name;
    std::function<void(TCustomComPort*)> Act;
  };
  const TRefusedCase Cases[] = {
      {"ClosePort", [](TCustomComPort* Sender) { Sender->ClosePort(); }},
      {"SetConnected", [](TCustomComPort* Sender) { Sender->SetConnected(false); }},
      {"SetPort", [](TCustomComPort* Sender) { Sender->SetPort("COM8"); }},
  };
  OpenMonitored();
  for (const TRefusedCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    test_support::TExceptionRecorder Recorder;
    Device.ClearCalls();
    Heard.Clear();
    Port.SetOnRing([&](TCustomComPort* Sender) { Case.Act(Sender); });
    Device.InjectEvents(platform::EV_RING);
    ASSERT_TRUE(Until([&] { return !Recorder.Messages().empty(); }));
    EXPECT_EQ(Recorder.Messages(), Strings{CloseRefused});
    EXPECT_EQ(Port.Port(), "COM1");
    EXPECT_TRUE(Port.Connected());
    EXPECT_EQ(Heard.Names(), Strings{}) << "no signal report, no close notices";
    for (const std::string& Call : Device.CallNames())
      EXPECT_TRUE(Call == "WaitCommEvent") << Call << " reached the device";
    EXPECT_EQ(Device.OpenHandleCount(), 1);
  }
}

// The port is freed by one of its own handlers, in the middle of a batch: it closes with its
// notices and without waiting for its monitor, the rest of the batch does not run, and the monitor
// ends by itself, closing the handle after its last use of it.
TEST_P(DeliveryTest, PortFreedByItsOwnHandlerClosesAndItsMonitorEndsByItself) {
  test_support::TExceptionRecorder Recorder;
  const int ThreadsBefore = platform::TThread::LiveCount();
  auto* Own = new TComPort(nullptr);
  Own->SetSyncMethod(GetParam());
  Own->SetOnBreak([this](TCustomComPort*) { Heard.Add("Break"); });
  Own->SetOnRing([this](TCustomComPort* Sender) {
    THeard& Log = Heard;  // this closure goes with the port
    Log.Add("Ring");
    delete Sender;
    Log.Add("Freed");
  });
  Own->SetOnCTSChange(
      [this](TCustomComPort*, bool On) { Heard.Add(std::string("CTS ") + (On ? "1" : "0")); });
  Own->SetOnDSRChange(
      [this](TCustomComPort*, bool On) { Heard.Add(std::string("DSR ") + (On ? "1" : "0")); });
  Own->SetOnRLSDChange(
      [this](TCustomComPort*, bool On) { Heard.Add(std::string("RLSD ") + (On ? "1" : "0")); });
  Own->SetOnRxFlag([this](TCustomComPort*) { Heard.Add("RxFlag"); });
  Own->SetOnBeforeClose([this](TCustomComPort*) { Heard.Add("BeforeClose"); });
  Own->SetOnAfterClose([this](TCustomComPort*) { Heard.Add("AfterClose"); });
  Own->OpenPort();
  const platform::THandle Handle = Own->DeviceHandle();
  ASSERT_TRUE(Until([&] { return WaitsIssued() >= 1; }));
  Device.SetModemStatus(platform::MS_CTS_ON);
  Heard.Clear();
  Device.ClearCalls();
  {
    test_support::TWatchdog Guard("a port freed by its own handler did not finish");
    Device.InjectEvents(platform::EV_BREAK | platform::EV_RING | platform::EV_CTS |
                        platform::EV_RXFLAG);
    ASSERT_TRUE(UntilMonitorEnded(Handle, ThreadsBefore));
  }
  // Whatever was still queued for this thread would run now.
  for (int Turn = 0; Turn < 5; ++Turn) Serviced += platform::TOwnerQueue::Current()->Service();
  // The signals go off and the close notices come, as in any closing; the batch's own CTS report
  // (which would read CTS on) and RxFlag never run.
  EXPECT_EQ(Heard.Names(), (Strings{"Break", "Ring", "CTS 0", "DSR 0", "RLSD 0", "BeforeClose",
                                    "AfterClose", "Freed"}));
  for (const std::thread::id Thread : Heard.Threads()) EXPECT_TRUE(OnPromisedThread(Thread));
  EXPECT_EQ(CallsOn(Handle), (Strings{"PurgeComm", "SetCommMask", "PurgeComm", "CloseHandle"}));
  EXPECT_EQ(Device.OpenHandleCount(), 0);
  EXPECT_EQ(platform::TNotifyWindow::LiveCount(), 0);
  EXPECT_EQ(Recorder.Messages(), Strings{});
  // The device is free for another port.
  Port.OpenPort();
  EXPECT_TRUE(Port.Connected());
}

std::string MethodName(const ::testing::TestParamInfo<TSyncMethod>& Info) {
  static const char* const Names[] = {"ThreadSync", "WindowSync", "None"};
  return Names[Info.param];
}

INSTANTIATE_TEST_SUITE_P(EachMethod, DeliveryTest,
                         ::testing::Values(smThreadSync, smWindowSync, smNone), MethodName);

// --- Opening and closing -------------------------------------------------------------------------

TEST_F(MonitorTest, OpeningAndClosingReportTheSignalsInOrder) {
  Listen();
  Port.SetSyncMethod(smNone);
  Device.SetModemStatus(platform::MS_CTS_ON | platform::MS_RLSD_ON);
  Port.OpenPort();
  EXPECT_EQ(Heard.Names(), (Strings{"AfterOpen", "CTS 1", "DSR 0", "RLSD 1"}));
  EXPECT_EQ(CallsNamed("GetCommModemStatus").size(), 3u) << "each report reads afresh";
  // The mask is set before the monitor's first wait, after the settings.
  Strings Names = Device.CallNames();
  ASSERT_GE(Names.size(), 5u);
  EXPECT_EQ(Names[3], "SetCommTimeouts");
  EXPECT_EQ(Names[4], "SetCommMask");
  EXPECT_EQ(CallsNamed("SetCommMask").at(0).Arg1, 0x05FFu);
  EXPECT_TRUE(Port.MonitorActive());
  EXPECT_NE(Port.MonitorThread(), nullptr);
  EXPECT_EQ(Port.NotifyWindow(), nullptr);

  Heard.Clear();
  Device.ClearCalls();
  Port.ClosePort();
  EXPECT_EQ(Heard.Names(), (Strings{"CTS 0", "DSR 0", "RLSD 0", "BeforeClose", "AfterClose"}));
  EXPECT_TRUE(CallsNamed("GetCommModemStatus").empty()) << "the off report reads nothing";
  // The monitor ends before the handle goes: it clears the mask and empties the queues.
  Names = Device.CallNames();
  std::erase(Names, "WaitCommEvent");
  EXPECT_EQ(Names, (Strings{"PurgeComm", "SetCommMask", "PurgeComm", "CloseHandle"}));
  const auto Purges = CallsNamed("PurgeComm");
  EXPECT_EQ(Purges.at(0).Arg1, platform::PURGE_TXABORT | platform::PURGE_RXABORT);
  EXPECT_EQ(Purges.at(1).Arg1, platform::PURGE_TXCLEAR | platform::PURGE_RXCLEAR);
  EXPECT_EQ(CallsNamed("SetCommMask").at(0).Arg1, 0u);
  EXPECT_FALSE(Port.MonitorActive());
  EXPECT_EQ(Port.MonitorThread(), nullptr);
}

TEST_F(MonitorTest, EmptyEventsGiveNoMonitorAndNoWindow) {
  Port.SetEvents({});
  Port.SetSyncMethod(smWindowSync);
  Port.OpenPort();
  EXPECT_FALSE(Port.MonitorActive());
  EXPECT_EQ(Port.MonitorThread(), nullptr);
  EXPECT_EQ(Port.NotifyWindow(), nullptr);
  EXPECT_EQ(platform::TNotifyWindow::LiveCount(), 0);
  EXPECT_TRUE(CallsNamed("SetCommMask").empty());
  EXPECT_EQ(WaitsIssued(), 0);
}

TEST_F(MonitorTest, OneEventWatchedSetsItsBitAlone) {
  Port.SetEvents({evRxChar});
  Port.OpenPort();
  EXPECT_EQ(CallsNamed("SetCommMask").at(0).Arg1, platform::EV_RXCHAR);
}

TEST_F(MonitorTest, WindowExistsExactlyWhileAWindowSyncMonitorDoes) {
  Port.SetSyncMethod(smWindowSync);
  for (int Round = 0; Round < 2; ++Round) {
    Port.OpenPort();
    EXPECT_NE(Port.NotifyWindow(), nullptr);
    EXPECT_EQ(platform::TNotifyWindow::LiveCount(), 1);
    Port.ClosePort();
    EXPECT_EQ(Port.NotifyWindow(), nullptr);
    EXPECT_EQ(platform::TNotifyWindow::LiveCount(), 0);
  }
}

TEST_F(MonitorTest, WindowMessagesRunTheActionTheirParameterNames) {
  Listen();
  Port.SetSyncMethod(smWindowSync);
  Device.SetModemStatus(platform::MS_RLSD_ON);
  OpenMonitored();
  platform::TNotifyWindow& Window = *Port.NotifyWindow();
  struct TMessageCase {
    std::uint32_t Msg;
    std::uintptr_t WParam;
    Strings Expected;
  };
  const TMessageCase Cases[] = {
      {PortEventMessage, 32, {"RLSD 1"}}, {PortEventMessage, 256, {"Ring"}},
      {PortEventMessage, 512, {}},      // no event has this bit
      {PortEventMessage, 0x0180, {}},   // two bits are no event either
      {PortEventMessage + 1, 256, {}},  // another message goes to the default procedure
  };
  for (const TMessageCase& Case : Cases) {
    Heard.Clear();
    EXPECT_EQ(Window.Send(Case.Msg, Case.WParam, 0), 0);
    EXPECT_EQ(Heard.Names(), Case.Expected) << Case.Msg << " " << Case.WParam;
  }
  // From the monitor: one message per event.
  for (const std::uint32_t Event : {platform::EV_RLSD, platform::EV_RING}) {
    Heard.Clear();
    Serviced = 0;
    Device.InjectEvents(Event);
    ASSERT_TRUE(UntilHeard(1));
    EXPECT_EQ(Serviced, 1);
    EXPECT_EQ(Heard.Names(), Strings{Event == platform::EV_RING ? "Ring" : "RLSD 1"});
  }
}

TEST_F(MonitorTest, PortFreedInAMessageSentOnItsOwnerThreadEndsItsMonitorToo) {
  // Not the monitor's message: the monitor is waiting on the device meanwhile, not delivering.
  const int ThreadsBefore = platform::TThread::LiveCount();
  auto* Own = new TComPort(nullptr);
  Own->SetSyncMethod(smWindowSync);
  bool Freed = false;
  Own->SetOnRing([&](TCustomComPort* Sender) {
    bool& Done = Freed;  // this closure goes with the port
    delete Sender;
    Done = true;
  });
  Own->OpenPort();
  const platform::THandle Handle = Own->DeviceHandle();
  ASSERT_TRUE(Until([&] { return WaitsIssued() >= 1; }));
  {
    test_support::TWatchdog Guard("a port freed inside its window's message did not finish");
    EXPECT_EQ(Own->NotifyWindow()->Send(PortEventMessage, platform::EV_RING, 0), 0);
    EXPECT_TRUE(Freed);
    ASSERT_TRUE(UntilMonitorEnded(Handle, ThreadsBefore));
  }
  EXPECT_EQ(Device.OpenHandleCount(), 0);
  EXPECT_EQ(platform::TNotifyWindow::LiveCount(), 0);
}

TEST_F(MonitorTest, FailingWaitEndsMonitoringAndClosingStillWorks) {
  Port.SetSyncMethod(smNone);
  Device.FailCall("WaitCommEvent", 1117, -1);
  Port.OpenPort();
  ASSERT_TRUE(Until([&] { return Port.MonitorThread()->Finished(); }));
  EXPECT_EQ(WaitsIssued(), 1) << "a failing wait is not repeated";
  EXPECT_EQ(CallsNamed("SetCommMask").back().Arg1, 0u);
  EXPECT_TRUE(Port.Connected());
  EXPECT_TRUE(Port.MonitorActive()) << "the ended thread stays until the port closes";
  Port.ClosePort();
  EXPECT_FALSE(Port.Connected());
  EXPECT_EQ(Device.OpenHandleCount(), 0);
}

}  // namespace
}  // namespace cport
