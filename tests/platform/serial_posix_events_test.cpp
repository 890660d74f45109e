// Waiting for port events on the Linux serial layer: data from the far end, new settings, the
// 80 % mark, the mask, the stop event, purging, a hung-up line and closing, on real
// pseudo-terminals that each test opens itself; and, with the device's ioctls scripted, what a
// pseudo-terminal cannot show: line errors, breaks, receive counters and modem lines. Every wait
// is bounded: one that does not return fails its test.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/serial_os.h"
#include "tests/fakes/pty_pair.h"
#include "tests/platform/serial_posix_fixture.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;
using serial_posix_test::DesignDcb;
using serial_posix_test::Eventually;
using serial_posix_test::SerialPosixTest;
using serial_posix_test::TPendingWait;
using serial_posix_test::TScriptedIoctls;
using serial_posix_test::TWaitResult;
using serial_posix_test::WaitLimit;

class SerialWaitTest : public SerialPosixTest {
 protected:
  void SetUp() override {
    SerialPosixTest::SetUp();
    FProbeStop.Set();
    Open();
    ASSERT_EQ(Api().SetCommState(FHandle, DesignDcb()), ERROR_SUCCESS);
    ASSERT_EQ(Api().SetCommMask(FHandle, EV_RXCHAR | EV_ERR | EV_BREAK), ERROR_SUCCESS);
  }
  // Repeats Poke until the wait ends: the poke only acts on a wait already pending.
  TWaitResult EndWaitWith(TPendingWait& Wait, const std::function<void()>& Poke) {
    const auto Deadline = std::chrono::steady_clock::now() + WaitLimit;
    do Poke();
    while (!Wait.ReturnsWithin(20ms) && std::chrono::steady_clock::now() < Deadline);
    return Wait.Get();
  }
  // Starts a wait in another thread and returns once it is pending: a second wait is then refused
  // at once (a probe that comes first ends at once on its stop event, which is already set). A
  // wait refused because a probe held the device at that moment is started again.
  TPendingWait PendingWaitInThread() {
    const auto Deadline = std::chrono::steady_clock::now() + WaitLimit;
    for (;;) {
      TPendingWait Wait = WaitInThread();
      std::uint32_t Events = 0;
      while (Api().WaitCommEvent(FHandle, FProbeStop, Events) != ERROR_INVALID_PARAMETER) {
        if (Wait.Returned() || std::chrono::steady_clock::now() > Deadline) break;
        std::this_thread::yield();
      }
      if (!Wait.Returned() || std::chrono::steady_clock::now() > Deadline) return Wait;
      if (Wait.Get().Code != ERROR_INVALID_PARAMETER) {
        ADD_FAILURE() << "the wait ended before it could be seen pending";
        return Wait;
      }
    }
  }
  // Whether a wait pending now returns within a moment: what should not end it ends it at once.
  static bool EndsAtOnce(TPendingWait& Wait) { return Wait.ReturnsWithin(200ms); }

  // The probes' stop event, set. It stays open until the port is closed: a later wait that finds
  // it in the device's wait set removes it there, which must not race with its closing.
  TStopEvent FProbeStop;
};

TEST_F(SerialWaitTest, DataFromTheFarEndIsOneRxCharEvent) {
  WriteFromFarEnd("abc");
  TWaitResult Ended = WaitNow();
  EXPECT_EQ(Ended.Code, ERROR_SUCCESS);
  EXPECT_EQ(Ended.Events, EV_RXCHAR);

  // The same unread bytes are no new event: only a new mask ends the next wait.
  TPendingWait Wait = WaitInThread();
  Ended = EndWaitWith(Wait, [&] { Api().SetCommMask(FHandle, EV_RXCHAR | EV_ERR | EV_BREAK); });
  EXPECT_EQ(Ended.Code, ERROR_SUCCESS);
  EXPECT_EQ(Ended.Events, 0u);

  WriteFromFarEnd("d");
  Ended = WaitNow();
  EXPECT_EQ(Ended.Code, ERROR_SUCCESS);
  EXPECT_EQ(Ended.Events, EV_RXCHAR);
}

TEST_F(SerialWaitTest, DataAfterAnotherReaderTookTheBytesIsAnEventAgain) {
  // A handler that reads what arrived, then as many bytes again: the count does not grow, yet
  // data came.
  for (int Round = 0; Round < 3; ++Round) {
    WriteFromFarEnd("abc");
    const TWaitResult Ended = WaitNow();
    EXPECT_EQ(Ended.Code, ERROR_SUCCESS);
    EXPECT_EQ(Ended.Events, EV_RXCHAR) << "round " << Round;
    ASSERT_TRUE(Eventually([&] { return InputCount() == 3; }));
    TakeAsAnotherReader();
  }
}

TEST_F(SerialWaitTest, NewSettingsAreNoArrivalOfData) {
  // Writing the terminal's settings wakes its readers as data does; with unread bytes waiting
  // that must not pass for an arrival, whether the settings change or not.
  const struct {
    const char* Why;
    std::uint32_t BaudRate;
  } Cases[] = {
      {"the same settings again", 115200},
      {"a new rate", 57600},
      {"the first rate again", 115200},
  };
  WriteFromFarEnd("abc");
  ASSERT_EQ(WaitNow().Events, EV_RXCHAR);
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    TPendingWait Wait = PendingWaitInThread();
    DCB Dcb = DesignDcb();
    Dcb.BaudRate = Case.BaudRate;
    ASSERT_EQ(Api().SetCommState(FHandle, Dcb), ERROR_SUCCESS);
    EXPECT_FALSE(EndsAtOnce(Wait)) << "the settings ended the wait";
    ArriveFromFarEnd(1);
    const TWaitResult Ended = Wait.Get();
    EXPECT_EQ(Ended.Code, ERROR_SUCCESS);
    EXPECT_EQ(Ended.Events, EV_RXCHAR);
  }
}

TEST_F(SerialWaitTest, DataOutsideTheMaskIsNoEvent) {
  ASSERT_EQ(Api().SetCommMask(FHandle, EV_CTS), ERROR_SUCCESS);
  WriteFromFarEnd("abc");
  TPendingWait Wait = WaitInThread();
  const TWaitResult Ended = EndWaitWith(Wait, [&] { Api().SetCommMask(FHandle, EV_CTS); });
  EXPECT_EQ(Ended.Code, ERROR_SUCCESS);
  EXPECT_EQ(Ended.Events, 0u);
}

TEST_F(SerialWaitTest, PurgeLeavesAPendingWaitAlone) {
  // As on Windows, only an event, a new mask or the stop event end a wait.
  TPendingWait Wait = PendingWaitInThread();
  for (const std::uint32_t Flags : {PURGE_TXABORT | PURGE_RXABORT, PURGE_TXCLEAR | PURGE_RXCLEAR})
    EXPECT_EQ(Api().PurgeComm(FHandle, Flags), ERROR_SUCCESS);
  WriteFromFarEnd("x");
  const TWaitResult Ended = Wait.Get();
  EXPECT_EQ(Ended.Code, ERROR_SUCCESS);
  EXPECT_EQ(Ended.Events, EV_RXCHAR) << "the wait ended before the data came";
}

TEST_F(SerialWaitTest, InputNearlyFullCountsAgainstTheTerminalBuffer) {
  // 8192 asked, but a terminal holds 4095 bytes: the mark is 80 % of those, 3276 bytes.
  ASSERT_EQ(Api().SetupComm(FHandle, 8192, 8192), ERROR_SUCCESS);
  ASSERT_EQ(Api().SetCommMask(FHandle, EV_RX80FULL), ERROR_SUCCESS);
  TPendingWait Wait = WaitInThread();
  WriteFromFarEnd(std::string(3000, 'a').c_str());
  WriteFromFarEnd(std::string(400, 'b').c_str());
  const TWaitResult Ended = Wait.Get();
  EXPECT_EQ(Ended.Code, ERROR_SUCCESS);
  EXPECT_EQ(Ended.Events, EV_RX80FULL);
  EXPECT_GE(InputCount(), 3276u);
}

TEST_F(SerialWaitTest, InputMarkIsReportedOnceForEachCrossing) {
  // Each step lands whole before the wait looks, as a burst the monitor did not see coming in.
  ASSERT_EQ(Api().SetCommMask(FHandle, EV_RXCHAR | EV_RX80FULL), ERROR_SUCCESS);
  const struct {
    const char* Step;
    bool AnotherReaderTookAll;
    std::size_t Arriving;
    std::uint32_t Queued;
    std::uint32_t Events;
  } Steps[] = {
      {"the queue crosses the mark", false, 3300, 3300, EV_RXCHAR | EV_RX80FULL},
      {"more bytes while above the mark", false, 100, 3400, EV_RXCHAR},
      {"and more", false, 600, 4000, EV_RXCHAR},
      {"another reader emptied it and a burst refilled it", true, 3300, 3300,
       EV_RXCHAR | EV_RX80FULL},
      {"more bytes again", false, 10, 3310, EV_RXCHAR},
      {"emptied and refilled below the mark", true, 1000, 1000, EV_RXCHAR},
      {"then past it", false, 2300, 3300, EV_RXCHAR | EV_RX80FULL},
  };
  for (const auto& Step : Steps) {
    SCOPED_TRACE(Step.Step);
    if (Step.AnotherReaderTookAll) TakeAsAnotherReader();
    ArriveFromFarEnd(Step.Arriving);
    ASSERT_EQ(InputCount(), Step.Queued);
    const TWaitResult Ended = WaitNow();
    EXPECT_EQ(Ended.Code, ERROR_SUCCESS);
    EXPECT_EQ(Ended.Events, Step.Events);
  }
}

TEST_F(SerialWaitTest, NewMaskEndsAWaitInAnotherThread) {
  TPendingWait Wait = WaitInThread();
  const TWaitResult Ended =
      EndWaitWith(Wait, [&] { Api().SetCommMask(FHandle, EV_RXCHAR | EV_ERR | EV_BREAK); });
  EXPECT_EQ(Ended.Code, ERROR_SUCCESS);
  EXPECT_EQ(Ended.Events, 0u);
}

TEST_F(SerialWaitTest, StopEventEndsTheWaitAndWinsOverData) {
  TStopEvent Stop;
  auto Wait = std::async(std::launch::async, [&] {
    std::uint32_t Events = 0;
    return Api().WaitCommEvent(FHandle, Stop, Events);
  });
  Stop.Set();
  ASSERT_EQ(Wait.wait_for(WaitLimit), std::future_status::ready);
  EXPECT_EQ(Wait.get(), ERROR_OPERATION_ABORTED);

  // A stop already set wins over data waiting: the wait returns at once.
  WriteFromFarEnd("x");
  auto Again = std::async(std::launch::async, [&] {
    std::uint32_t Events = 0;
    return Api().WaitCommEvent(FHandle, Stop, Events);
  });
  ASSERT_EQ(Again.wait_for(WaitLimit), std::future_status::ready);
  EXPECT_EQ(Again.get(), ERROR_OPERATION_ABORTED);
}

TEST_F(SerialWaitTest, HungUpLineEndsEveryWaitWithoutBlocking) {
  FPort->Pty().CloseMaster();
  EXPECT_EQ(WaitNow().Code, ERROR_IO_DEVICE);
  EXPECT_EQ(WaitNow().Code, ERROR_IO_DEVICE);
}

TEST_F(SerialWaitTest, WaitNeedsAMaskOfKnownEvents) {
  ASSERT_EQ(Api().SetCommMask(FHandle, 0), ERROR_SUCCESS);
  EXPECT_EQ(WaitNow().Code, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Api().SetCommMask(FHandle, 0x2000), ERROR_INVALID_PARAMETER);
}

TEST_F(SerialWaitTest, ClosingEndsAPendingWaitAndFreesThePort) {
  TPendingWait Wait = WaitInThread();
  Close();
  const TWaitResult Ended = Wait.Get();
  // Closed before or during the wait: either way the wait ends and does not report an event.
  EXPECT_TRUE(Ended.Code == ERROR_OPERATION_ABORTED || Ended.Code == ERROR_INVALID_HANDLE)
      << Ended.Code;
  EXPECT_EQ(TryOpen(), ERROR_SUCCESS);
}

// --- What only a driver with counters and modem lines shows, scripted --------------------------

class ScriptedDeviceTest : public SerialPosixTest {
 protected:
  void SetUp() override {
    SerialPosixTest::SetUp();
    FScript = std::make_unique<TScriptedIoctls>(Slave());
    Open();
    ASSERT_EQ(Api().SetCommState(FHandle, DesignDcb()), ERROR_SUCCESS);
  }
  void TearDown() override {
    SerialPosixTest::TearDown();  // the port closes while the script still answers for it
    FScript.reset();
  }
  std::uint32_t LineErrors() {
    std::uint32_t Errors = 0xDEAD;
    COMSTAT Stat{};
    EXPECT_EQ(Api().ClearCommError(FHandle, Errors, Stat), ERROR_SUCCESS);
    return Errors;
  }
  std::uint32_t ModemStatus() {
    std::uint32_t Status = 0xDEAD;
    EXPECT_EQ(Api().GetCommModemStatus(FHandle, Status), ERROR_SUCCESS);
    return Status;
  }
  std::unique_ptr<TScriptedIoctls> FScript;
};

TEST_F(ScriptedDeviceTest, EachLineErrorCounterHasItsErrorAndEventAndIsReadOnce) {
  ASSERT_EQ(Api().SetCommMask(FHandle, EV_RXCHAR | EV_ERR | EV_BREAK), ERROR_SUCCESS);
  const struct {
    const char* Counter;
    int serial_icounter_struct::*Field;
    std::uint32_t Error;
    std::uint32_t Event;
  } Cases[] = {
      {"frame", &serial_icounter_struct::frame, CE_FRAME, EV_ERR},
      {"overrun", &serial_icounter_struct::overrun, CE_OVERRUN, EV_ERR},
      {"parity", &serial_icounter_struct::parity, CE_RXPARITY, EV_ERR},
      {"buffer overrun", &serial_icounter_struct::buf_overrun, CE_RXOVER, EV_ERR},
      {"break", &serial_icounter_struct::brk, CE_BREAK, EV_BREAK},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Counter);
    // The byte that carried the error wakes the wait, as on a real line; a look that comes
    // before its wake-up reports the error alone.
    ArriveFromFarEnd(1);
    FScript->Change([&](TScriptedIoctls::TState& S) { S.Counts.*Case.Field += 2; });
    const TWaitResult Ended = WaitNow();
    EXPECT_EQ(Ended.Code, ERROR_SUCCESS);
    EXPECT_EQ(Ended.Events & ~EV_RXCHAR, Case.Event);
    EXPECT_EQ(LineErrors(), Case.Error);
    EXPECT_EQ(LineErrors(), 0u) << "reading the errors clears them";
  }
  // Errors that came together are read together, and an input count reads them as well.
  FScript->Change([](TScriptedIoctls::TState& S) {
    ++S.Counts.frame;
    ++S.Counts.brk;
  });
  EXPECT_EQ(LineErrors(), CE_FRAME | CE_BREAK);
  FScript->Change([](TScriptedIoctls::TState& S) { ++S.Counts.parity; });
  EXPECT_EQ(InputCount(), 5u);
  EXPECT_EQ(LineErrors(), 0u);
}

TEST_F(ScriptedDeviceTest, EachModemLineHasItsEventAndStatusBit) {
  struct TLine {
    const char* Name;
    int Line;
    int serial_icounter_struct::*Changes;
    std::uint32_t Event;
    std::uint32_t Status;
  };
  const TLine Lines[] = {
      {"CTS", TIOCM_CTS, &serial_icounter_struct::cts, EV_CTS, MS_CTS_ON},
      {"DSR", TIOCM_DSR, &serial_icounter_struct::dsr, EV_DSR, MS_DSR_ON},
      {"ring", TIOCM_RNG, &serial_icounter_struct::rng, EV_RING, MS_RING_ON},
      {"carrier", TIOCM_CD, &serial_icounter_struct::dcd, EV_RLSD, MS_RLSD_ON},
  };
  // With the driver's change counters, and with the levels alone where it has none.
  for (const bool HasCounters : {true, false}) {
    SCOPED_TRACE(HasCounters ? "with counters" : "levels only");
    FScript->Change([&](TScriptedIoctls::TState& S) { S.HasCounters = HasCounters; });
    ASSERT_EQ(Api().SetCommMask(FHandle, EV_RXCHAR | EV_CTS | EV_DSR | EV_RING | EV_RLSD),
              ERROR_SUCCESS);
    for (const TLine& Case : Lines) {
      SCOPED_TRACE(Case.Name);
      for (const bool On : {true, false}) {
        ASSERT_TRUE(FScript->ModemWaitPending());
        TPendingWait Wait = WaitInThread();
        FScript->Change([&](TScriptedIoctls::TState& S) {
          S.Lines = On ? S.Lines | Case.Line : S.Lines & ~Case.Line;
          ++(S.Counts.*Case.Changes);
        });
        const TWaitResult Ended = Wait.Get();
        EXPECT_EQ(Ended.Code, ERROR_SUCCESS);
        EXPECT_EQ(Ended.Events, Case.Event);
        EXPECT_EQ(ModemStatus(), On ? Case.Status : 0u);
      }
    }
  }
  // A line that went up and down again between two looks: only the counters tell.
  FScript->Change([](TScriptedIoctls::TState& S) { S.HasCounters = true; });
  ASSERT_EQ(Api().SetCommMask(FHandle, EV_CTS | EV_DSR), ERROR_SUCCESS);
  ASSERT_TRUE(FScript->ModemWaitPending());
  TPendingWait Wait = WaitInThread();
  FScript->Change([](TScriptedIoctls::TState& S) { S.Counts.dsr += 2; });
  EXPECT_EQ(Wait.Get().Events, EV_DSR);
  EXPECT_EQ(ModemStatus(), 0u);
}

TEST_F(ScriptedDeviceTest, ModemStatusHasEveryLineThatIsOn) {
  FScript->Change(
      [](TScriptedIoctls::TState& S) { S.Lines = TIOCM_CTS | TIOCM_CD | TIOCM_DTR | TIOCM_RTS; });
  EXPECT_EQ(ModemStatus(), MS_CTS_ON | MS_RLSD_ON) << "outputs are no status";
  FScript->Change([](TScriptedIoctls::TState& S) { S.Lines = TIOCM_DSR | TIOCM_RNG; });
  EXPECT_EQ(ModemStatus(), MS_DSR_ON | MS_RING_ON);
}

TEST_F(ScriptedDeviceTest, ReceiveCountersTellWhenTheInputMarkIsCrossedAgain) {
  // The queue count and the bytes received are scripted; a real byte from the far end wakes the
  // wait at each step. The mark is 3276 of the 4095 bytes a terminal holds.
  ASSERT_EQ(Api().SetCommMask(FHandle, EV_RXCHAR | EV_RX80FULL), ERROR_SUCCESS);
  const struct {
    const char* Step;
    int Queued;
    int Received;
    int Dropped;
    bool Crossed;
  } Steps[] = {
      {"the queue crosses the mark", 3300, 3300, 0, true},
      {"more bytes while above the mark", 3400, 100, 0, false},
      {"a reader took a few bytes; the queue stayed above the mark", 3400, 10, 0, false},
      {"a reader took 124 bytes: down to the mark at the lowest", 3400, 124, 0, false},
      {"a reader took 125 bytes: below the mark before they were replaced", 3400, 125, 0, true},
      {"bytes dropped for want of room were not taken from the queue", 3400, 500, 500, false},
      {"a reader emptied it and a larger burst refilled it", 3500, 3500, 0, true},
      {"the queue is full; the driver holds back what it received", 4095, 5000, 0, false},
      {"still full", 4095, 1000, 0, false},
      {"a reader emptied it; the driver passed on part of what it held", 1000, 0, 0, false},
      {"the rest of it", 3300, 0, 0, true},
  };
  for (const auto& Step : Steps) {
    SCOPED_TRACE(Step.Step);
    ArriveFromFarEnd(1);
    FScript->Change([&](TScriptedIoctls::TState& S) {
      S.Queued = Step.Queued;
      S.Counts.rx += Step.Received;
      S.Counts.buf_overrun += Step.Dropped;
    });
    const TWaitResult Ended = WaitNow();
    EXPECT_EQ(Ended.Code, ERROR_SUCCESS);
    EXPECT_EQ(Ended.Events & ~EV_RXCHAR, Step.Crossed ? EV_RX80FULL : 0u);
  }
}

}  // namespace
