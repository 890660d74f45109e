// Reading what has arrived, on a real pseudo-terminal: a handler of OnRxChar takes exactly the
// bytes the far end wrote, under each delivery method, and what arrives after a read is a new
// event; a read takes no more than has arrived and never waits; a closed port and a line that has
// hung up raise EComPort 3 with the system's code.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "comport/CPort.h"
#include "platform/owner_thread.h"
#include "tests/fakes/pty_pair.h"
#include "tests/fakes/test_support.h"

namespace cport {
namespace {

using namespace std::chrono_literals;

using test_support::Until;

class ReadOnPty : public ::testing::Test {
 public:
  fakes::TPtyPort Line{"COM7"};
  TComPort Port{nullptr};

  ReadOnPty() { Port.SetPort("COM7"); }
  void Write(const std::string& Bytes) {
    ASSERT_EQ(::write(Line.Pty().Master(), Bytes.data(), Bytes.size()),
              static_cast<ssize_t>(Bytes.size()));
  }
  // Takes up to Count bytes from the port.
  std::string Take(std::int32_t Count) {
    std::string Bytes(static_cast<std::size_t>(std::max(Count, 0)), '\0');
    Bytes.resize(static_cast<std::size_t>(Port.Read(Bytes.data(), Count)));
    return Bytes;
  }
};

TEST_F(ReadOnPty, HandlerTakesTheBytesTheFarEndWroteAndTheNextArrivalIsANewEvent) {
  for (const TSyncMethod Method : {smThreadSync, smWindowSync, smNone}) {
    SCOPED_TRACE(int(Method));
    std::mutex Lock;
    std::string Received;
    const auto Got = [&] {
      std::lock_guard Guard(Lock);
      return Received;
    };
    Port.SetSyncMethod(Method);
    Port.SetEvents({evRxChar});
    Port.SetOnRxChar([&](TCustomComPort* Sender, std::int32_t Count) {
      std::string Bytes(static_cast<std::size_t>(Count), '\0');
      Bytes.resize(static_cast<std::size_t>(Sender->Read(Bytes.data(), Count)));
      std::lock_guard Guard(Lock);
      Received += Bytes;
    });
    Port.OpenPort();
    Write(std::string("he\0llo", 6));
    ASSERT_TRUE(Until([&] { return Got() == std::string("he\0llo", 6); })) << Got();
    // The queue is empty now; bytes that come later are an arrival of their own.
    Write("\xFFworld");
    ASSERT_TRUE(Until([&] { return Got().size() == 12; })) << Got();
    EXPECT_EQ(Got(), std::string("he\0llo\xFFworld", 12));
    EXPECT_EQ(Port.InputQueueCount(), 0);
    Port.ClosePort();
  }
}

TEST_F(ReadOnPty, ReadTakesNoMoreThanHasArrivedAndNeverWaits) {
  Port.SetEvents({});  // no monitor: the test reads by itself
  Port.OpenPort();
  EXPECT_EQ(Take(16), "") << "an empty queue gives nothing at once";
  Write("abc");
  ASSERT_TRUE(Until([&] { return Port.InputQueueCount() == 3; }));
  EXPECT_EQ(Take(0), "");
  EXPECT_EQ(Take(-5), "");
  EXPECT_EQ(Port.InputQueueCount(), 3) << "a count of none takes nothing";
  EXPECT_EQ(Take(1), "a");
  EXPECT_EQ(Take(100), "bc") << "more asked than has arrived: what is there, at once";
  EXPECT_EQ(Take(100), "");
  Port.ClosePort();
}

TEST_F(ReadOnPty, FailedReadRaisesCode3WithTheSystemCode) {
  const struct {
    const char* Why;
    std::function<void(ReadOnPty&)> Arrange;
    std::int32_t SystemCode;
  } Cases[] = {
      {"closed port", [](ReadOnPty&) {}, 6},
      {"far end hung up",
       [](ReadOnPty& Test) {
         Test.Port.SetEvents({});
         Test.Port.OpenPort();
         Test.Line.Pty().CloseMaster();
       },
       1117},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    Case.Arrange(*this);
    char Byte = 0;
    try {
      Port.Read(&Byte, 1);
      ADD_FAILURE() << "no failure";
    } catch (const EComPort& Failure) {
      EXPECT_EQ(Failure.PortErrorCode(), peReadFile);
      EXPECT_EQ(Failure.SystemErrorCode(), Case.SystemCode);
      EXPECT_STREQ(
          Failure.what(),
          ("ReadFile function failed (win error code: " + std::to_string(Case.SystemCode) + ")")
              .c_str());
    }
  }
}

}  // namespace
}  // namespace cport
