// Waiting for port events on the Linux serial layer: data from the far end, the mask, the stop
// event, purging, a hung-up line and closing, on real pseudo-terminals that each test opens itself.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/serial_os.h"
#include "tests/fakes/pty_pair.h"
#include "tests/platform/serial_posix_fixture.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;
using serial_posix_test::DesignDcb;
using serial_posix_test::SerialPosixTest;

class SerialWaitTest : public SerialPosixTest {
 protected:
  void SetUp() override {
    SerialPosixTest::SetUp();
    Open();
    ASSERT_EQ(Api().SetCommState(FHandle, DesignDcb()), ERROR_SUCCESS);
    ASSERT_EQ(Api().SetCommMask(FHandle, EV_RXCHAR | EV_ERR | EV_BREAK), ERROR_SUCCESS);
  }
  struct TResult {
    TSysError Code;
    std::uint32_t Events;
  };
  std::future<TResult> WaitInThread(const TStopEvent& Stop) {
    return std::async(std::launch::async, [Handle = FHandle, &Stop] {
      std::uint32_t Events = 0xDEAD;
      const TSysError Code = Api().WaitCommEvent(Handle, Stop, Events);
      return TResult{Code, Events};
    });
  }
  // Repeats Poke until the wait ends: the poke only acts on a wait already pending.
  TResult EndWaitWith(std::future<TResult>& Wait, const std::function<void()>& Poke) {
    do Poke();
    while (Wait.wait_for(20ms) != std::future_status::ready);
    return Wait.get();
  }
  // Starts a wait in another thread and returns once it is pending: a second wait is then refused
  // at once (a probe that comes first ends at once on its stop event, which is already set). A
  // wait refused because a probe held the device at that moment is started again.
  std::future<TResult> PendingWaitInThread() {
    TStopEvent Stopped;
    Stopped.Set();
    for (;;) {
      auto Wait = WaitInThread(FStop);
      std::uint32_t Events = 0;
      while (Api().WaitCommEvent(FHandle, Stopped, Events) != ERROR_INVALID_PARAMETER) {
        if (Wait.wait_for(0ms) == std::future_status::ready) break;
        std::this_thread::yield();
      }
      if (Wait.wait_for(0ms) != std::future_status::ready) return Wait;
      const TResult Ended = Wait.get();
      if (Ended.Code != ERROR_INVALID_PARAMETER) {
        std::promise<TResult> Done;
        Done.set_value(Ended);
        return Done.get_future();
      }
    }
  }
  TStopEvent FStop;
};

TEST_F(SerialWaitTest, DataFromTheFarEndIsOneRxCharEvent) {
  WriteFromFarEnd("abc");
  std::uint32_t Events = 0;
  ASSERT_EQ(Api().WaitCommEvent(FHandle, FStop, Events), ERROR_SUCCESS);
  EXPECT_EQ(Events, EV_RXCHAR);

  // The same unread bytes are no new event: only a new mask ends the next wait.
  auto Wait = WaitInThread(FStop);
  const TResult Ended =
      EndWaitWith(Wait, [&] { Api().SetCommMask(FHandle, EV_RXCHAR | EV_ERR | EV_BREAK); });
  EXPECT_EQ(Ended.Code, ERROR_SUCCESS);
  EXPECT_EQ(Ended.Events, 0u);

  WriteFromFarEnd("d");
  ASSERT_EQ(Api().WaitCommEvent(FHandle, FStop, Events), ERROR_SUCCESS);
  EXPECT_EQ(Events, EV_RXCHAR);
}

TEST_F(SerialWaitTest, DataOutsideTheMaskIsNoEvent) {
  ASSERT_EQ(Api().SetCommMask(FHandle, EV_CTS), ERROR_SUCCESS);
  WriteFromFarEnd("abc");
  auto Wait = WaitInThread(FStop);
  const TResult Ended = EndWaitWith(Wait, [&] { Api().SetCommMask(FHandle, EV_CTS); });
  EXPECT_EQ(Ended.Code, ERROR_SUCCESS);
  EXPECT_EQ(Ended.Events, 0u);
}

TEST_F(SerialWaitTest, PurgeLeavesAPendingWaitAlone) {
  // As on Windows, only an event, a new mask or the stop event end a wait.
  auto Wait = PendingWaitInThread();
  for (const std::uint32_t Flags : {PURGE_TXABORT | PURGE_RXABORT, PURGE_TXCLEAR | PURGE_RXCLEAR})
    EXPECT_EQ(Api().PurgeComm(FHandle, Flags), ERROR_SUCCESS);
  WriteFromFarEnd("x");
  const TResult Ended = Wait.get();
  EXPECT_EQ(Ended.Code, ERROR_SUCCESS);
  EXPECT_EQ(Ended.Events, EV_RXCHAR) << "the wait ended before the data came";
}

TEST_F(SerialWaitTest, InputNearlyFullCountsAgainstTheTerminalBuffer) {
  // 8192 asked, but a terminal holds 4095 bytes: the mark is 80 % of those, 3276 bytes.
  ASSERT_EQ(Api().SetupComm(FHandle, 8192, 8192), ERROR_SUCCESS);
  ASSERT_EQ(Api().SetCommMask(FHandle, EV_RX80FULL), ERROR_SUCCESS);
  auto Wait = WaitInThread(FStop);
  WriteFromFarEnd(std::string(3000, 'a').c_str());
  WriteFromFarEnd(std::string(400, 'b').c_str());
  // Bounded only so that a mark that is never reached fails instead of hanging.
  if (Wait.wait_for(60s) != std::future_status::ready) FStop.Set();
  const TResult Ended = Wait.get();
  EXPECT_EQ(Ended.Code, ERROR_SUCCESS);
  EXPECT_EQ(Ended.Events, EV_RX80FULL);
  EXPECT_GE(InputCount(), 3276u);
}

TEST_F(SerialWaitTest, NewMaskEndsAWaitInAnotherThread) {
  auto Wait = WaitInThread(FStop);
  const TResult Ended =
      EndWaitWith(Wait, [&] { Api().SetCommMask(FHandle, EV_RXCHAR | EV_ERR | EV_BREAK); });
  EXPECT_EQ(Ended.Code, ERROR_SUCCESS);
  EXPECT_EQ(Ended.Events, 0u);
}

TEST_F(SerialWaitTest, StopEventEndsTheWaitAndWinsOverData) {
  auto Wait = WaitInThread(FStop);
  FStop.Set();
  const TResult Ended = Wait.get();
  EXPECT_EQ(Ended.Code, ERROR_OPERATION_ABORTED);

  WriteFromFarEnd("x");
  std::uint32_t Events = 0;
  EXPECT_EQ(Api().WaitCommEvent(FHandle, FStop, Events), ERROR_OPERATION_ABORTED);
}

TEST_F(SerialWaitTest, HungUpLineEndsEveryWaitWithoutBlocking) {
  FPort->Pty().CloseMaster();
  std::uint32_t Events = 0;
  EXPECT_EQ(Api().WaitCommEvent(FHandle, FStop, Events), ERROR_IO_DEVICE);
  EXPECT_EQ(Api().WaitCommEvent(FHandle, FStop, Events), ERROR_IO_DEVICE);
}

TEST_F(SerialWaitTest, WaitNeedsAMaskOfKnownEvents) {
  ASSERT_EQ(Api().SetCommMask(FHandle, 0), ERROR_SUCCESS);
  std::uint32_t Events = 0;
  EXPECT_EQ(Api().WaitCommEvent(FHandle, FStop, Events), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Api().SetCommMask(FHandle, 0x2000), ERROR_INVALID_PARAMETER);
}

TEST_F(SerialWaitTest, ClosingEndsAPendingWaitAndFreesThePort) {
  auto Wait = WaitInThread(FStop);
  Close();
  const TResult Ended = Wait.get();
  // Closed before or during the wait: either way the wait ends and does not report an event.
  EXPECT_TRUE(Ended.Code == ERROR_OPERATION_ABORTED || Ended.Code == ERROR_INVALID_HANDLE)
      << Ended.Code;
  EXPECT_EQ(TryOpen(), ERROR_SUCCESS);
}

}  // namespace
