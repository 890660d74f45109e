// The port's open, apply and close cycle on a real pseudo-terminal, through the operating
// system's serial layer.
#include <termios.h>

#include <gtest/gtest.h>

#include "comport/CPort.h"
#include "tests/comport/com_test_support.h"
#include "tests/fakes/pty_pair.h"

namespace cport {
namespace {

using testing::RaisesComPortError;

// Reads the terminal settings the device currently holds. A failing tcgetattr is recorded as a
// non-fatal failure and the zero-initialised struct is returned, so the checks that follow fail
// rather than read undefined fields.
termios SettingsOf(int Fd) {
  termios T{};
  EXPECT_EQ(::tcgetattr(Fd, &T), 0);
  return T;
}

// Settings are made while the port is closed and checked on the slave end after opening. They are
// changed while open and checked again. A second port on the same name is refused with system code
// 5, and once the first port closes, the second port opens.
TEST(ComPortOnPty, OpensAppliesReappliesAndCloses) {
  fakes::TPtyPort Line("COM7");
  TComPort Port(nullptr);
  Port.SetPort("COM7");
  Port.SetBaudRate(br115200);
  Port.SetStopBits(sbTwoStopBits);
  Port.FlowControl().SetFlowControl(fcHardware);
  Port.Buffer().SetInputSize(8192);
  Port.SetEvents({});

  Port.OpenPort();
  ASSERT_TRUE(Port.Connected());
  // The port opened the pseudo-terminal that Line registered under COM7, so the slave's settings
  // are the ones the port applied.
  termios T = SettingsOf(Line.Pty().Slave());
  EXPECT_EQ(::cfgetospeed(&T), B115200);
  EXPECT_NE(T.c_cflag & CRTSCTS, 0u);
  EXPECT_NE(T.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(T.c_lflag & (ICANON | ECHO | ISIG), 0u) << "the line is raw";

  Port.SetBaudRate(br57600);  // an open port takes a change at once
  Port.FlowControl().SetFlowControl(fcSoftware);
  // Each read returns a copy, so the settings must be read again to see the changes just made.
  T = SettingsOf(Line.Pty().Slave());
  EXPECT_EQ(::cfgetospeed(&T), B57600);
  EXPECT_EQ(T.c_cflag & CRTSCTS, 0u);
  EXPECT_NE(T.c_iflag & IXON, 0u);
  EXPECT_NE(T.c_iflag & IXOFF, 0u);

  // The first port still holds COM7 at this point.
  TComPort Second(nullptr);
  Second.SetPort("COM7");
  EXPECT_TRUE(RaisesComPortError([&] { Second.OpenPort(); }, peOpenPort, 5,
                                 "Unable to open com port (win error code: 5)"));

  Port.ClosePort();
  EXPECT_FALSE(Port.Connected());
  Second.OpenPort();  // closing released every claim on the device
  EXPECT_TRUE(Second.Connected());
}

// A custom rate of 0 gets past the open call but fails at the apply step. The port must end up not
// connected and must not keep the device. The later open on a valid rate shows that no claim was
// left behind.
TEST(ComPortOnPty, RejectedRateLeavesThePortClosedAndFree) {
  fakes::TPtyPort Line("COM7");
  TComPort Port(nullptr);
  Port.SetPort("COM7");
  Port.SetBaudRate(brCustom);
  Port.SetCustomBaudRate(0);
  EXPECT_TRUE(RaisesComPortError([&] { Port.OpenPort(); }, peSetCommState, 87,
                                 "SetCommState function failed (win error code: 87)"));
  EXPECT_FALSE(Port.Connected());
  Port.SetCustomBaudRate(250000);  // a rate no standard table holds
  Port.OpenPort();
  EXPECT_TRUE(Port.Connected());
}

// COM8 is mapped to a path that does not exist, so the open fails with system code 2 and no handle
// is kept.
TEST(ComPortOnPty, MissingDeviceIsReportedWithItsSystemCode) {
  fakes::TPtyPort Line("COM7");
  Line.Hive().Map("COM8", Line.Hive().Folder().Path() + "/no-such-device");
  TComPort Port(nullptr);
  Port.SetPort("COM8");
  EXPECT_TRUE(RaisesComPortError([&] { Port.OpenPort(); }, peOpenPort, 2,
                                 "Unable to open com port (win error code: 2)"));
  EXPECT_EQ(Port.DeviceHandle(), platform::INVALID_HANDLE_VALUE);
}

}  // namespace
}  // namespace cport
