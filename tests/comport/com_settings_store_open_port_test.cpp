// Reading settings into an open port, on the scripted device: a new port name reopens at once,
// everything else reaches the device in one apply at the end, and failures keep what was read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comport/CPort.h"
#include "tests/comport/com_test_support.h"
#include "tests/fakes/scripted_serial.h"
#include "tests/fakes/test_support.h"

namespace cport {
namespace {

using testing::ApplyDesignSettings;

using test_support::TTempDir;
using test_support::WriteFileBytes;
using testing::RaisesComPortError;
using Strings = std::vector<std::string>;

// Each test starts from a port opened on COM3 with the design settings, and then clears the
// device's call log, so the expectations list only the calls that the test's own steps cause.
class SettingsStoreOpenPort : public ::testing::Test {
 protected:
  SettingsStoreOpenPort() {
    ApplyDesignSettings(Port);
    Port.SetEvents({});  // no monitor: every device call comes from this thread, in order
    Port.SetPort("COM3");
    Port.OpenPort();
    Device.ClearCalls();
  }
  // Members are built in declaration order. FDir comes first because FIni is built from it. Device
  // comes before UseDevice, which hands it to the platform serial layer. Port comes last, so it is
  // opened against the scripted device and destroyed before that device goes away.
  TTempDir FDir;
  std::string FIni = FDir / "VYX.INI";
  fakes::TScriptedSerial Device;
  platform::TScopedSerialApi UseDevice{Device};
  TComPort Port{nullptr};
};

// Every basic setting here differs from the fixture's port, including the port name, so a read
// must reopen and also reapply the rest.
const char* const OtherPortFile =
    "[VYX]\nPort=COM7\nBaudRate=19200\nStopBits=2\nDataBits=7\nParity=Even\n"
    "FlowControl=Software\n";

TEST_F(SettingsStoreOpenPort, ANewPortReopensAtOnceAndTheRestIsAppliedOnceAtTheEnd) {
  WriteFileBytes(FIni, OtherPortFile);
  Port.ReadSettings(ssIniFile, FIni);
  // The reopening reports the signals (three reads) before the hold ends.
  EXPECT_EQ(Device.CallNames(),
            (Strings{"PurgeComm", "CloseHandle", "CreateFileA", "GetCommModemStatus",
                     "GetCommModemStatus", "GetCommModemStatus", "SetupComm", "SetCommState",
                     "SetCommTimeouts"}));
  // The indices follow the expected call list: entry 2 is CreateFileA and entry 7 is the one
  // SetCommState.
  const auto Calls = Device.Calls();
  // The file name is the device path form of the port name that was read, not the bare name.
  EXPECT_EQ(Calls[2].FileName, "\\\\.\\COM7");
  const platform::DCB& Dcb = Calls[7].Dcb;
  EXPECT_EQ(Dcb.BaudRate, 19200u);
  EXPECT_EQ(Dcb.StopBits, 2);
  EXPECT_EQ(Dcb.ByteSize, 7);
  // The Even parity that was read reaches the DCB as 2.
  EXPECT_EQ(Dcb.Parity, 2);
  // Software flow control turns on XON/XOFF output and turns off CTS output flow.
  EXPECT_EQ(Dcb.fOutX, 1u);
  EXPECT_EQ(Dcb.fOutxCtsFlow, 0u);
  EXPECT_TRUE(Port.Connected());
  EXPECT_EQ(Port.UpdateHold(), 0);
}

// The file's "com3" matches the open port's COM3 without regard to case, so the port is not closed
// or reopened.
TEST_F(SettingsStoreOpenPort, TheSamePortSendsOnlyTheOneApplyAtTheEnd) {
  WriteFileBytes(FIni, "[VYX]\nPort=com3\nBaudRate=19200\nStopBits=2\n");
  Port.ReadSettings(ssIniFile, FIni);
  EXPECT_EQ(Device.CallNames(), (Strings{"SetupComm", "SetCommState", "SetCommTimeouts"}));
}

// The caller's BeginSettingsUpdate makes ReadSettings queue its changes. Its own hold is released
// inside, which leaves the count at 1, and the device sees nothing until EndSettingsUpdate drops
// the count to zero.
TEST_F(SettingsStoreOpenPort, UnderTheCallersHoldNothingIsAppliedUntilItsRelease) {
  WriteFileBytes(FIni, "[VYX]\nBaudRate=19200\nStopBits=2\n");
  Port.BeginSettingsUpdate();
  Port.ReadSettings(ssIniFile, FIni);
  EXPECT_TRUE(Device.CallNames().empty());
  EXPECT_EQ(Port.UpdateHold(), 1);
  Port.EndSettingsUpdate();
  EXPECT_EQ(Device.CallNames(), (Strings{"SetupComm", "SetCommState", "SetCommTimeouts"}));
}

TEST_F(SettingsStoreOpenPort, FailuresWhileReadingGive17AndKeepWhatWasRead) {
  const struct {
    const char* Why;
    std::function<void(fakes::TScriptedSerial&)> Script;
    const char* Port;
    bool Connected;
  } Cases[] = {
      {"the final apply fails", [](fakes::TScriptedSerial& D) { D.FailCall("SetCommState", 31); },
       "COM7", true},
      {"the new port cannot be opened",
       [](fakes::TScriptedSerial& D) { D.RemoveDevice("\\\\.\\COM7"); }, "COM7", false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    // The open-failure case leaves the port closed, so it is reopened here before the next case.
    if (!Port.Connected()) {
      Port.SetPort("COM3");
      Port.OpenPort();
    }
    // The rate and port name are reset so that the file again differs from the port in every case.
    Port.SetBaudRate(br115200);
    Port.SetPort("COM3");
    // The call log is cleared before the script is applied, so only the reading's calls remain.
    Device.ClearCalls();
    Case.Script(Device);
    WriteFileBytes(FIni, OtherPortFile);
    EXPECT_TRUE(RaisesComPortError([&] { Port.ReadSettings(ssIniFile, FIni); }, 17, -1,
                                   "Failed to load settings"));
    // In both cases the port name COM7 was read before the failure and is kept. The port stays
    // connected when only the apply fails, and is closed when COM7 cannot be opened.
    EXPECT_EQ(Port.Port(), Case.Port);
    EXPECT_EQ(Port.Connected(), Case.Connected);
    EXPECT_EQ(Port.UpdateHold(), 0);
  }
}

}  // namespace
}  // namespace cport
