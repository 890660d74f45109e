// Line status on the scripted device: the input count, the line errors (read and cleared) and the
// modem signals, with their failure codes.
#include <gtest/gtest.h>

#include "comport/CPort.h"
#include "tests/comport/com_test_support.h"
#include "tests/fakes/scripted_serial.h"

namespace cport {
namespace {

using testing::RaisesComPortError;

// Opens a port with no events watched, so no monitor reads the scripted device and every read
// comes from the test alone. Each test scripts the device's input count, line error flags, modem
// status or call failures, then checks how the port turns them into a count, an error set or a
// signal set, or into a port error carrying its code and message. Error reads clear what they
// report, so checks run in sequence.
class LineStatusTest : public ::testing::Test {
 protected:
  LineStatusTest() {
    Port.SetEvents({});  // no monitor: only the test reads the device
    // Opening here means each test starts connected; the closed-port test closes the port itself.
    Port.OpenPort();
  }
  fakes::TScriptedSerial Device;
  platform::TScopedSerialApi UseDevice{Device};
  TComPort Port{nullptr};
};

TEST_F(LineStatusTest, InputCountIsWhatWaitsInTheQueue) {
  EXPECT_EQ(Port.InputQueueCount(), 0);
  Device.SetInputCount(4096);
  EXPECT_EQ(Port.InputQueueCount(), 4096);
}

// One row: flags added to the device, whether parity checking is on, and the error set the next
// read must return.
struct TErrorCase {
  std::uint32_t Flags;
  bool ParityCheck;
  TComErrors Expected;
};

TEST_F(LineStatusTest, EachFlagBecomesItsMemberAndParityOnlyWhileChecked) {
  const TErrorCase Cases[] = {
      {platform::CE_FRAME, false, {leFrame}},
      {platform::CE_RXPARITY, false, {}},
      {platform::CE_RXPARITY, true, {leRxParity}},
      {platform::CE_OVERRUN, false, {leOverrun}},
      {platform::CE_RXOVER, false, {leRxOver}},
      {platform::CE_TXFULL, false, {leTxFull}},
      {platform::CE_BREAK, false, {leBreak}},
      {platform::CE_IOE, false, {leIO}},
      {platform::CE_MODE, false, {leMode}},
      {0xFFFF & ~0x851Fu, true, {}},  // flags outside the table
      {0x851F, true, {leFrame, leRxParity, leOverrun, leBreak, leIO, leMode, leRxOver, leTxFull}},
  };
  // Each read clears the flags it returns, so no case's flags leak into the next; the rx-parity
  // flag maps to leRxParity only in rows that turn checking on.
  for (const TErrorCase& Case : Cases) {
    Port.Parity().SetCheck(Case.ParityCheck);
    Device.AddLineErrors(Case.Flags);
    EXPECT_EQ(Port.LineErrors(), Case.Expected)
        << std::hex << Case.Flags << " check " << Case.ParityCheck;
  }
}

TEST_F(LineStatusTest, ReadingTheErrorsOrTheCountClearsThem) {
  Device.AddLineErrors(platform::CE_FRAME | platform::CE_OVERRUN);
  EXPECT_EQ(Port.LineErrors(), (TComErrors{leFrame, leOverrun}));
  EXPECT_EQ(Port.LineErrors(), TComErrors{});
  Device.AddLineErrors(platform::CE_BREAK);
  (void)Port.InputQueueCount();
  EXPECT_EQ(Port.LineErrors(), TComErrors{});
}

TEST_F(LineStatusTest, ModemSignalsTakeTheirFourBitsOnly) {
  Device.SetModemStatus(platform::MS_CTS_ON | platform::MS_RLSD_ON);
  EXPECT_EQ(Port.ModemSignals(), (TComLineSignals{lsCTS, lsRLSD}));
  // Only the four signal bits count: the extra low and high bits are dropped.
  Device.SetModemStatus(platform::MS_DSR_ON | platform::MS_RING_ON | 0x0F | 0xFF00);
  EXPECT_EQ(Port.ModemSignals(), (TComLineSignals{lsDSR, lsRing}));
}

TEST_F(LineStatusTest, FailuresCarryTheirCodeAndTheSystemCode) {
  // This scripted failure covers both reads below, each raising peClearCommError with system code
  // 31 in its message.
  Device.FailCall("ClearCommError", 31, 2);
  EXPECT_TRUE(RaisesComPortError([&] { Port.InputQueueCount(); }, peClearCommError, 31,
                                 "ClearCommError function failed (win error code: 31)"));
  EXPECT_TRUE(RaisesComPortError([&] { Port.LineErrors(); }, peClearCommError, 31,
                                 "ClearCommError function failed (win error code: 31)"));
  Device.FailCall("GetCommModemStatus", 1117);
  EXPECT_TRUE(RaisesComPortError([&] { Port.ModemSignals(); }, peModemStatus, 1117,
                                 "GetCommModemStatus function failed (win error code: 1117)"));
}

TEST_F(LineStatusTest, ClosedPortFailsWithTheInvalidHandleCode) {
  // A closed port has no valid handle, so every read fails, each with code 6.
  Port.ClosePort();
  EXPECT_TRUE(RaisesComPortError([&] { Port.InputQueueCount(); }, peClearCommError, 6,
                                 "ClearCommError function failed (win error code: 6)"));
  EXPECT_TRUE(RaisesComPortError([&] { Port.LineErrors(); }, peClearCommError, 6,
                                 "ClearCommError function failed (win error code: 6)"));
  EXPECT_TRUE(RaisesComPortError([&] { Port.ModemSignals(); }, peModemStatus, 6,
                                 "GetCommModemStatus function failed (win error code: 6)"));
}

}  // namespace
}  // namespace cport
