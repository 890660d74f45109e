// Opening, applying and closing on the scripted device: the exact records the port sends, the
// order of calls and notifications, the update hold, and every failure with the state it leaves.
#include <gtest/gtest.h>

#include <cstring>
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

using fakes::TSerialCall;
using testing::RaisesComPortError;
using Strings = std::vector<std::string>;

// Each test gets its own scripted device, installed as the serial API for the test's lifetime, and
// a counting port. Device and UseDevice are declared before Port, so they are built before it and
// destroyed after it. The port's last close therefore still reaches the scripted device.
class ComPortLifecycle : public ::testing::Test {
 protected:
  // These ports open without an event monitor, so that every device call comes from the test's
  // thread in a fixed order; the monitor's own calls are checked in com_events_test.cpp.
  ComPortLifecycle() { Port.SetEvents({}); }

  // The log outlives the port: destroying an open port still calls its handlers.
  Strings Log;  // device calls and handler calls, in the order they happened
  // Number of the device's calls already copied into Log. OpenFresh clears the device's calls and
  // resets this to 0 in the same step; if only one of them were reset, SyncLog would skip or
  // repeat calls.
  std::size_t FSeen = 0;
  fakes::TScriptedSerial Device;
  platform::TScopedSerialApi UseDevice{Device};
  testing::TCountingPort Port{nullptr};

  // Appends the device calls made since the last look to the log.
  void SyncLog() {
    // Rereads the whole call list and copies only the tail not yet seen. For example, with 5
    // recorded calls and FSeen at 3, entries 3 and 4 are appended and FSeen becomes 5.
    const Strings Names = Device.CallNames();
    for (std::size_t I = FSeen; I < Names.size(); ++I) Log.push_back(Names[I]);
    FSeen = Names.size();
  }
  // Empties Log as it returns it, so each comparison covers only what happened since the previous
  // TakeLog.
  Strings TakeLog() {
    SyncLog();
    return std::exchange(Log, {});
  }
  void LogHandlers() {
    // Each handler syncs the device calls before writing its own name. A notification therefore
    // lands after every device call made before it fired, which is how the interleaved order in
    // the expected lists is recovered.
    auto Note = [this](const char* Name) {
      return [this, Name](TCustomComPort* Sender) {
        EXPECT_EQ(Sender, &Port);
        SyncLog();
        Log.push_back(Name);
      };
    };
    Port.SetOnBeforeOpen(Note("OnBeforeOpen"));
    Port.SetOnAfterOpen(Note("OnAfterOpen"));
    Port.SetOnBeforeClose(Note("OnBeforeClose"));
    Port.SetOnAfterClose(Note("OnAfterClose"));
  }
  std::vector<TSerialCall> CallsNamed(const std::string& Name) const {
    std::vector<TSerialCall> Found;
    for (const TSerialCall& C : Device.Calls())
      if (C.Name == Name) Found.push_back(C);
    return Found;
  }
  // Takes the most recent SetCommState record. An empty list fails the test and yields a zeroed
  // DCB instead of reading past the end of the vector.
  platform::DCB LastDcb() const {
    const auto States = CallsNamed("SetCommState");
    EXPECT_FALSE(States.empty());
    return States.empty() ? platform::DCB{} : States.back().Dcb;
  }
  // Opens, then forgets every call and count the opening made, so later checks see only what the
  // change under test caused.
  void OpenFresh() {
    Port.OpenPort();
    Device.ClearCalls();
    FSeen = 0;
    Port.ResetCounts();
  }
};

// With the design settings, opening must make this exact sequence: notifications first and last,
// then the three applies between creating the handle and OnAfterOpen.
TEST_F(ComPortLifecycle, OpeningSendsQueuesLineSettingsAndTimeoutsInThatOrder) {
  ApplyDesignSettings(Port);
  LogHandlers();
  Port.OpenPort();
  EXPECT_TRUE(Port.Connected());
  EXPECT_NE(Port.DeviceHandle(), platform::INVALID_HANDLE_VALUE);
  // The three signal reads of the opening report follow OnAfterOpen.
  EXPECT_EQ(TakeLog(), (Strings{"OnBeforeOpen", "CreateFileA", "SetupComm", "SetCommState",
                                "SetCommTimeouts", "OnAfterOpen", "GetCommModemStatus",
                                "GetCommModemStatus", "GetCommModemStatus"}));

  // Calls[0] is CreateFileA and Calls[1] is SetupComm, with 8192 for both queue sizes. Every later
  // call must reuse SetupComm's handle, so nothing opens a second one.
  const auto Calls = Device.Calls();
  EXPECT_EQ(Calls[0].FileName, "\\\\.\\COM1");
  EXPECT_EQ(Calls[1].Arg1, 8192u);
  EXPECT_EQ(Calls[1].Arg2, 8192u);
  for (std::size_t I = 2; I < Calls.size(); ++I)
    EXPECT_EQ(Calls[I].Handle, Calls[1].Handle) << Calls[I].Name;

  // The whole record, byte for byte, as the device receives it.
  const unsigned char Expected[28] = {
      28,   0,    0, 0,     // DCBlength
      0x00, 0xC2, 1, 0,     // BaudRate 115200
      0x25, 0x20, 0, 0,     // fBinary, fOutxCtsFlow, DTR handshake, RTS handshake
      0,    0,              // wReserved
      0x00, 0x08,           // XonLim 2048
      0x00, 0x08,           // XoffLim 2048
      8,    0,    0,        // ByteSize, Parity, StopBits
      17,   19,   0, 0, 0,  // XonChar, XoffChar, ErrorChar, EofChar, EvtChar
      0,    0,              // wReserved1
  };
  // The comparison covers the first 28 bytes, so it also fixes the record's size and little-endian
  // field layout. BaudRate 0x0001C200 is 115200, and the flag word 0x2025 is 0x1 binary + 0x4 CTS
  // flow + 0x20 DTR handshake + 0x2000 RTS handshake.
  const platform::DCB Dcb = LastDcb();
  EXPECT_EQ(std::memcmp(&Dcb, Expected, sizeof Expected), 0);

  // Only one SetCommTimeouts is expected during this opening; at(0) throws rather than reading
  // nothing if it is missing.
  const platform::COMMTIMEOUTS T = CallsNamed("SetCommTimeouts").at(0).Timeouts;
  EXPECT_EQ(T.ReadIntervalTimeout, 0xFFFFFFFFu);
  EXPECT_EQ(T.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(T.ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(T.WriteTotalTimeoutMultiplier, 100u);
  EXPECT_EQ(T.WriteTotalTimeoutConstant, 1000u);
}

// Closing purges before releasing the handle, and both steps sit between the two close
// notifications. The handle captured while open must be the one closed, and the scripted device
// must count no handle still open.
TEST_F(ComPortLifecycle, ClosingAbortsTransfersReleasesTheHandleAndNotifies) {
  LogHandlers();
  Port.OpenPort();
  const platform::THandle Handle = Port.DeviceHandle();
  TakeLog();
  Port.ClosePort();
  EXPECT_EQ(TakeLog(), (Strings{"OnBeforeClose", "PurgeComm", "CloseHandle", "OnAfterClose"}));
  // Only the two abort flags are passed; the clear flags are absent.
  EXPECT_EQ(CallsNamed("PurgeComm").at(0).Arg1, platform::PURGE_TXABORT | platform::PURGE_RXABORT);
  EXPECT_EQ(CallsNamed("CloseHandle").at(0).Handle, Handle);
  EXPECT_FALSE(Port.Connected());
  EXPECT_EQ(Port.DeviceHandle(), platform::INVALID_HANDLE_VALUE);
  EXPECT_EQ(Device.OpenHandleCount(), 0);
}

TEST_F(ComPortLifecycle, PortNameBecomesTheWindowsDeviceName) {
  for (const char* Name : {"COM1", "COM12", "COM96"}) {
    Port.SetPort(Name);
    Port.OpenPort();
    Port.ClosePort();
    EXPECT_EQ(CallsNamed("CreateFileA").back().FileName, std::string("\\\\.\\") + Name);
  }
}

// Closing a closed port, or opening or connecting an open one, makes no device call and fires no
// notification. In designing mode OpenPort is ignored entirely and the port stays closed.
TEST_F(ComPortLifecycle, RepeatedOpenOrCloseAndDesigningDoNothing) {
  LogHandlers();
  Port.ClosePort();
  EXPECT_TRUE(TakeLog().empty());
  Port.OpenPort();
  TakeLog();
  Port.OpenPort();
  Port.SetConnected(true);
  EXPECT_TRUE(TakeLog().empty());
  Port.ClosePort();
  TakeLog();

  Port.SetDesigning(true);
  Port.OpenPort();
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_FALSE(Port.Connected());
}

TEST_F(ComPortLifecycle, ConnectedOpensAndCloses) {
  Port.SetConnected(true);
  EXPECT_TRUE(Port.Connected());
  EXPECT_EQ(Device.OpenHandleCount(), 1);
  Port.SetConnected(false);
  EXPECT_FALSE(Port.Connected());
  EXPECT_EQ(Device.OpenHandleCount(), 0);
}

// One DCB check: the name labels failures, Set configures a port that is still closed, and Holds
// tests the record sent when that port opens.
struct TDcbCase {
  const char* Name;
  std::function<void(TComPort&)> Set;
  std::function<bool(const platform::DCB&)> Holds;
};

TEST_F(ComPortLifecycle, EverySettingReachesItsPlaceInTheControlBlock) {
  using platform::DCB;
  // Indexed directly by the TBaudRate value, so the order of the entries must follow the enum. The
  // loop covers br110 through br256000 inclusive.
  const std::uint32_t Rates[] = {9600,  110,   300,   600,   1200,  2400,   4800,   9600,
                                 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
  std::vector<TDcbCase> Cases;
  for (int Rate = br110; Rate <= br256000; ++Rate)
    Cases.push_back({"baud rate", [Rate](TComPort& P) { P.SetBaudRate(TBaudRate(Rate)); },
                     [&Rates, Rate](const DCB& D) { return D.BaudRate == Rates[Rate]; }});
  // The limit cases fit XonLim and XoffLim being a quarter of the input size, truncated and cut to
  // 16 bits. For example, 8192 gives 2048, 4099 gives 1024 and -8 gives -2, sent as 0xFFFE.
  const TDcbCase Fixed[] = {
      {"custom rate from creation", [](TComPort& P) { P.SetBaudRate(brCustom); },
       [](const DCB& D) { return D.BaudRate == 9600; }},
      {"custom rate as set",
       [](TComPort& P) {
         // brCustom alone sends 9600, the custom rate a new port starts with. Once a custom rate
         // is set, that exact value goes into the record.
         P.SetBaudRate(brCustom);
         P.SetCustomBaudRate(250000);
       },
       [](const DCB& D) { return D.BaudRate == 250000; }},
      {"five data bits", [](TComPort& P) { P.SetDataBits(dbFive); },
       [](const DCB& D) { return D.ByteSize == 5; }},
      {"seven data bits", [](TComPort& P) { P.SetDataBits(dbSeven); },
       [](const DCB& D) { return D.ByteSize == 7; }},
      {"1.5 stop bits", [](TComPort& P) { P.SetStopBits(sbOne5StopBits); },
       [](const DCB& D) { return D.StopBits == 1; }},
      {"two stop bits", [](TComPort& P) { P.SetStopBits(sbTwoStopBits); },
       [](const DCB& D) { return D.StopBits == 2; }},
      {"odd parity", [](TComPort& P) { P.Parity().SetBits(prOdd); },
       [](const DCB& D) { return D.Parity == 1 && !D.fParity; }},
      {"space parity", [](TComPort& P) { P.Parity().SetBits(prSpace); },
       [](const DCB& D) { return D.Parity == 4; }},
      {"parity check", [](TComPort& P) { P.Parity().SetCheck(true); },
       [](const DCB& D) { return D.fParity && !D.fErrorChar && D.ErrorChar == 0; }},
      {"replace without check",
       [](TComPort& P) {
         // Replacing without checking sends neither fErrorChar nor the replacement character. A
         // parity choice alone leaves fParity off too; only SetCheck turns it on.
         P.Parity().SetReplace(true);
         P.Parity().SetReplaceChar('?');
       },
       [](const DCB& D) { return !D.fParity && !D.fErrorChar && D.ErrorChar == 0; }},
      {"check and replace",
       [](TComPort& P) {
         // Only check plus replace puts fErrorChar and the replacement character into the record.
         P.Parity().SetCheck(true);
         P.Parity().SetReplace(true);
         P.Parity().SetReplaceChar('?');
       },
       [](const DCB& D) { return D.fParity && D.fErrorChar && D.ErrorChar == '?'; }},
      {"DTR enable", [](TComPort& P) { P.FlowControl().SetControlDTR(dtrEnable); },
       [](const DCB& D) { return (platform::DcbFlagWord(D) & 0x30) == 0x10; }},
      {"DTR handshake", [](TComPort& P) { P.FlowControl().SetControlDTR(dtrHandshake); },
       [](const DCB& D) { return (platform::DcbFlagWord(D) & 0x30) == 0x20; }},
      {"RTS enable", [](TComPort& P) { P.FlowControl().SetControlRTS(rtsEnable); },
       [](const DCB& D) { return (platform::DcbFlagWord(D) & 0x3000) == 0x1000; }},
      {"RTS handshake", [](TComPort& P) { P.FlowControl().SetControlRTS(rtsHandshake); },
       [](const DCB& D) { return (platform::DcbFlagWord(D) & 0x3000) == 0x2000; }},
      {"RTS toggle", [](TComPort& P) { P.FlowControl().SetControlRTS(rtsToggle); },
       [](const DCB& D) { return (platform::DcbFlagWord(D) & 0x3000) == 0x3000; }},
      {"software preset", [](TComPort& P) { P.FlowControl().SetFlowControl(fcSoftware); },
       [](const DCB& D) { return platform::DcbFlagWord(D) == 0x0301; }},
      {"DSR flow, sensitivity, continue on XOFF",
       [](TComPort& P) {
         // 0x00C9 is 0x1 binary + 0x8 DSR output flow + 0x40 DSR sensitivity + 0x80 continue on
         // XOFF. Exact equality also proves that a fresh port's DTR and RTS fields are zero.
         // Likewise, the software preset 0x0301 is binary plus XON/XOFF out (0x100) and in
         // (0x200), and discard null 0x0801 adds 0x800.
         P.FlowControl().SetOutDSRFlow(true);
         P.FlowControl().SetDSRSensitivity(true);
         P.FlowControl().SetTxContinueOnXoff(true);
       },
       [](const DCB& D) { return platform::DcbFlagWord(D) == 0x00C9; }},
      {"discard null", [](TComPort& P) { P.SetDiscardNull(true); },
       [](const DCB& D) { return platform::DcbFlagWord(D) == 0x0801; }},
      {"special characters",
       [](TComPort& P) {
         P.FlowControl().SetXonChar('a');
         P.FlowControl().SetXoffChar('b');
         P.SetEventChar('\r');
       },
       [](const DCB& D) {
         // EofChar stays 0 whatever the other characters are.
         return D.XonChar == 'a' && D.XoffChar == 'b' && D.EvtChar == '\r' && D.EofChar == 0;
       }},
      {"limits from the default input size", [](TComPort&) {},
       [](const DCB& D) { return D.XonLim == 256 && D.XoffLim == 256; }},
      {"limits from an odd input size", [](TComPort& P) { P.Buffer().SetInputSize(4099); },
       [](const DCB& D) { return D.XonLim == 1024 && D.XoffLim == 1024; }},
      {"limits keep the low 16 bits", [](TComPort& P) { P.Buffer().SetInputSize(-8); },
       [](const DCB& D) { return D.XonLim == 0xFFFE; }},
  };
  Cases.insert(Cases.end(), std::begin(Fixed), std::end(Fixed));

  // A new port per case keeps settings from leaking between cases. Clearing the calls after Set,
  // and before OpenPort, makes LastDcb come from this opening. Every record must also keep length
  // 28, binary mode on and abort-on-error off.
  for (const TDcbCase& Case : Cases) {
    TComPort Fresh(nullptr);
    Case.Set(Fresh);
    Device.ClearCalls();
    Fresh.OpenPort();
    const platform::DCB Dcb = LastDcb();
    EXPECT_TRUE(Case.Holds(Dcb)) << Case.Name << ": flag word " << std::hex
                                 << platform::DcbFlagWord(Dcb);
    EXPECT_EQ(Dcb.DCBlength, 28u) << Case.Name;
    EXPECT_TRUE(Dcb.fBinary) << Case.Name;
    EXPECT_FALSE(Dcb.fAbortOnError) << Case.Name;
  }
}

// Negative settings travel as their unsigned 32-bit patterns: -1 becomes 0xFFFFFFFF and -2 becomes
// 0xFFFFFFFE.
TEST_F(ComPortLifecycle, TimeoutsTravelAsTheirThirtyTwoBitValues) {
  Port.Timeouts().SetReadInterval(0);
  Port.Timeouts().SetReadTotalMultiplier(-1);
  Port.Timeouts().SetReadTotalConstant(7);
  Port.Timeouts().SetWriteTotalMultiplier(0);
  Port.Timeouts().SetWriteTotalConstant(-2);
  Port.OpenPort();
  const platform::COMMTIMEOUTS T = CallsNamed("SetCommTimeouts").at(0).Timeouts;
  EXPECT_EQ(T.ReadIntervalTimeout, 0u);
  EXPECT_EQ(T.ReadTotalTimeoutMultiplier, 0xFFFFFFFFu);
  EXPECT_EQ(T.ReadTotalTimeoutConstant, 7u);
  EXPECT_EQ(T.WriteTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(T.WriteTotalTimeoutConstant, 0xFFFFFFFEu);
}

// On an open port, only a real change reapplies, and then only its own group. Setting a value to
// itself sends nothing, and neither does changing the event set here. Assigning the parity object,
// even its own, counts as a change.
TEST_F(ComPortLifecycle, OpenPortReappliesOnlyTheChangedGroup) {
  OpenFresh();
  Port.SetBaudRate(Port.BaudRate());
  Port.SetEvents({evRxChar});
  Port.FlowControl().SetXonChar(Port.FlowControl().XonChar());
  EXPECT_TRUE(TakeLog().empty());

  Port.SetParity(Port.Parity());
  EXPECT_EQ(TakeLog(), Strings{"SetCommState"});
  Port.Buffer().SetInputSize(4096);
  EXPECT_EQ(TakeLog(), Strings{"SetupComm"});
  EXPECT_EQ(CallsNamed("SetupComm").back().Arg1, 4096u);
  // SetupComm alone does not resend the record, so the new limits appear only with this
  // SetCommState: 4096 / 4 = 1024.
  Port.SetBaudRate(br57600);  // the limits follow the new input size at the next line apply
  EXPECT_EQ(TakeLog(), Strings{"SetCommState"});
  EXPECT_EQ(LastDcb().XonLim, 1024);
  EXPECT_EQ(LastDcb().BaudRate, 57600u);
  Port.Timeouts().SetWriteTotalConstant(5);
  EXPECT_EQ(TakeLog(), Strings{"SetCommTimeouts"});
  Port.FlowControl().SetFlowControl(fcCustom);
  EXPECT_EQ(TakeLog(), Strings{"SetCommState"});
}

// Holds nest by count, and only the release that brings the count to zero applies, sending each
// group once in SetupComm, state, timeouts order. A further End below zero sends nothing and
// leaves the count at 0.
TEST_F(ComPortLifecycle, UpdateHoldAppliesEverythingOnceAtTheLastRelease) {
  OpenFresh();
  Port.BeginSettingsUpdate();
  Port.BeginSettingsUpdate();
  Port.SetBaudRate(br19200);
  Port.Buffer().SetOutputSize(2048);
  Port.Timeouts().SetReadInterval(10);
  Port.EndSettingsUpdate();
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(Port.UpdateHold(), 1);
  Port.EndSettingsUpdate();
  EXPECT_EQ(TakeLog(), (Strings{"SetupComm", "SetCommState", "SetCommTimeouts"}));
  EXPECT_EQ(LastDcb().BaudRate, 19200u);
  Port.EndSettingsUpdate();
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(Port.UpdateHold(), 0);
}

// Under a hold, opening still creates the handle and reads the signals, but all three applies wait
// for the release.
TEST_F(ComPortLifecycle, OpeningUnderAHoldAppliesAtTheRelease) {
  Port.BeginSettingsUpdate();
  Port.OpenPort();
  EXPECT_EQ(TakeLog(), (Strings{"CreateFileA", "GetCommModemStatus", "GetCommModemStatus",
                                "GetCommModemStatus"}));
  Port.EndSettingsUpdate();
  EXPECT_EQ(TakeLog(), (Strings{"SetupComm", "SetCommState", "SetCommTimeouts"}));
}

// Applies counts requests, sent or not. On a closed port none reaches the device: 1 from the
// setter plus 3 at the release gives 4.
TEST_F(ComPortLifecycle, EndingAHoldOnAClosedPortSendsNothing) {
  Port.BeginSettingsUpdate();
  Port.SetBaudRate(br300);
  Port.EndSettingsUpdate();
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(Port.Applies(), 4);  // the setter's request plus the three at the release, all skipped
}

struct TOpenFailureCase {
  const char* Call;
  platform::TSysError System;
  std::int32_t Code;
  const char* Message;
  bool HandleWasOpen;
};

// Each case gets its own scripted device and port, so one case's scripted failure cannot reach the
// next. A failure after the handle exists must close it again, so CloseHandle is the last call;
// OnAfterOpen never fires.
TEST_F(ComPortLifecycle, FailureWhileOpeningLeavesThePortClosed) {
  const TOpenFailureCase Cases[] = {
      {"CreateFileA", 5, peOpenPort, "Unable to open com port (win error code: 5)", false},
      {"CreateFileA", 2, peOpenPort, "Unable to open com port (win error code: 2)", false},
      {"SetupComm", 87, peSetupComm, "SetupComm function failed (win error code: 87)", true},
      {"SetCommState", 87, peSetCommState, "SetCommState function failed (win error code: 87)",
       true},
      {"SetCommTimeouts", 31, peSetCommTimeouts, "SetCommTimeouts failed (win error code: 31)",
       true},
  };
  for (const TOpenFailureCase& Case : Cases) {
    SCOPED_TRACE(Case.Call);
    fakes::TScriptedSerial Fresh;
    platform::TScopedSerialApi Use(Fresh);
    TComPort P(nullptr);
    Strings Heard;
    P.SetOnBeforeOpen([&](TCustomComPort*) { Heard.push_back("OnBeforeOpen"); });
    P.SetOnAfterOpen([&](TCustomComPort*) { Heard.push_back("OnAfterOpen"); });
    Fresh.FailCall(Case.Call, Case.System);
    EXPECT_TRUE(RaisesComPortError([&] { P.OpenPort(); }, Case.Code,
                                   static_cast<std::int32_t>(Case.System), Case.Message));
    EXPECT_FALSE(P.Connected());
    EXPECT_EQ(P.DeviceHandle(), platform::INVALID_HANDLE_VALUE);
    EXPECT_EQ(Fresh.OpenHandleCount(), 0);
    EXPECT_EQ(Heard, Strings{"OnBeforeOpen"});
    const Strings Names = Fresh.CallNames();
    EXPECT_EQ(Names.back(), Case.HandleWasOpen ? "CloseHandle" : "CreateFileA");
  }
}

// The default name is used by both ports, and the scripted device refuses a second holder with
// system code 5.
TEST_F(ComPortLifecycle, PortHeldByAnotherPortCannotBeOpened) {
  TComPort Other(nullptr);
  Other.OpenPort();
  EXPECT_TRUE(RaisesComPortError([&] { Port.OpenPort(); }, peOpenPort, 5,
                                 "Unable to open com port (win error code: 5)"));
  EXPECT_FALSE(Port.Connected());
}

// A failed apply on an open port raises, but it keeps the new value and leaves the port open. A
// failed final EndSettingsUpdate still drops the hold to 0.
TEST_F(ComPortLifecycle, FailureOfALaterApplyLeavesThePortOpenWithTheNewValue) {
  OpenFresh();
  Device.FailCall("SetCommState", 87);
  EXPECT_TRUE(RaisesComPortError([&] { Port.SetBaudRate(br256000); }, peSetCommState, 87,
                                 "SetCommState function failed (win error code: 87)"));
  EXPECT_EQ(Port.BaudRate(), br256000);
  Device.FailCall("SetCommTimeouts", 1);
  EXPECT_TRUE(RaisesComPortError([&] { Port.Timeouts().SetReadInterval(1); }, peSetCommTimeouts, 1,
                                 "SetCommTimeouts failed (win error code: 1)"));
  Device.FailCall("SetupComm", 87);
  EXPECT_TRUE(RaisesComPortError([&] { Port.Buffer().SetInputSize(100); }, peSetupComm, 87,
                                 "SetupComm function failed (win error code: 87)"));

  Port.BeginSettingsUpdate();
  Device.FailCall("SetCommState", 31);
  EXPECT_TRUE(RaisesComPortError([&] { Port.EndSettingsUpdate(); }, peSetCommState, 31,
                                 "SetCommState function failed (win error code: 31)"));
  EXPECT_EQ(Port.UpdateHold(), 0);
  EXPECT_TRUE(Port.Connected());
  EXPECT_EQ(Device.OpenHandleCount(), 1);
}

// The failed purge stops closing before CloseHandle and OnAfterClose, so the port stays connected.
// The second ClosePort shows that the scripted failure hits only one call.
TEST_F(ComPortLifecycle, FailedAbortKeepsThePortOpenUntilAClosingSucceeds) {
  LogHandlers();
  Port.OpenPort();
  TakeLog();
  Device.FailCall("PurgeComm", 6);
  EXPECT_TRUE(RaisesComPortError([&] { Port.ClosePort(); }, pePurgeComm, 6,
                                 "PurgeComm function failed (win error code: 6)"));
  EXPECT_EQ(TakeLog(), (Strings{"OnBeforeClose", "PurgeComm"}));
  EXPECT_TRUE(Port.Connected());
  EXPECT_EQ(Device.OpenHandleCount(), 1);
  Port.ClosePort();
  EXPECT_FALSE(Port.Connected());
  EXPECT_EQ(Device.OpenHandleCount(), 0);
}

// OnBeforeOpen throwing stops opening before any device call. OnAfterOpen throwing comes after the
// applies, so the port stays open. OnBeforeClose throwing keeps it open as well.
TEST_F(ComPortLifecycle, HandlerFailuresStopOpeningOrClosingWhereTheyHappen) {
  Port.SetOnBeforeOpen([](TCustomComPort*) { throw platform::Exception("not now"); });
  EXPECT_THROW_MESSAGE(Port.OpenPort(), platform::Exception, "not now");
  EXPECT_TRUE(TakeLog().empty()) << "the device was touched";

  Port.SetOnBeforeOpen(nullptr);
  Port.SetOnAfterOpen([](TCustomComPort*) { throw platform::Exception("after"); });
  EXPECT_THROW_MESSAGE(Port.OpenPort(), platform::Exception, "after");
  EXPECT_TRUE(Port.Connected()) << "a failure after the settings were applied leaves it open";

  Port.SetOnBeforeClose([](TCustomComPort*) { throw platform::Exception("stay"); });
  EXPECT_THROW_MESSAGE(Port.ClosePort(), platform::Exception, "stay");
  EXPECT_TRUE(Port.Connected());
  // The port is still open at teardown and its destruction calls OnBeforeClose again, so the
  // throwing handler must be removed first.
  Port.SetOnBeforeClose(nullptr);
}

// Changes made inside OnBeforeOpen are used by that same opening, both the device name and the
// line settings.
TEST_F(ComPortLifecycle, SettingsChangedBeforeOpeningTakeEffectInThatOpening) {
  Port.SetOnBeforeOpen([](TCustomComPort* Sender) {
    Sender->SetPort("COM9");
    Sender->SetBaudRate(br2400);
  });
  Port.OpenPort();
  EXPECT_EQ(CallsNamed("CreateFileA").at(0).FileName, "\\\\.\\COM9");
  EXPECT_EQ(LastDcb().BaudRate, 2400u);
}

// SetPort compares names after normalising, so com1 matches the default COM1. A real change on an
// open port runs a full close and then a full open.
TEST_F(ComPortLifecycle, ChangingThePortOfAnOpenPortMovesTheConnection) {
  OpenFresh();
  LogHandlers();
  Port.SetPort("com1");  // the same name after normalising: nothing happens
  EXPECT_TRUE(TakeLog().empty());
  Port.SetPort("com5");
  EXPECT_EQ(TakeLog(),
            (Strings{"OnBeforeClose", "PurgeComm", "CloseHandle", "OnAfterClose", "OnBeforeOpen",
                     "CreateFileA", "SetupComm", "SetCommState", "SetCommTimeouts", "OnAfterOpen",
                     "GetCommModemStatus", "GetCommModemStatus", "GetCommModemStatus"}));
  EXPECT_EQ(CallsNamed("CreateFileA").back().FileName, "\\\\.\\COM5");

  // When the reopen fails, the new name is kept and the port is left closed rather than back on
  // COM5.
  Device.RemoveDevice("\\\\.\\COM6");
  EXPECT_TRUE(RaisesComPortError([&] { Port.SetPort("COM6"); }, peOpenPort, 2,
                                 "Unable to open com port (win error code: 2)"));
  EXPECT_EQ(Port.Port(), "COM6");
  EXPECT_FALSE(Port.Connected());
}

// Setting the current method is allowed while open. A different one raises with system code -1 and
// leaves the method unchanged.
TEST_F(ComPortLifecycle, SyncMethodCannotChangeWhileOpen) {
  Port.OpenPort();
  Port.SetSyncMethod(smThreadSync);  // the same value raises nothing
  EXPECT_TRUE(RaisesComPortError([&] { Port.SetSyncMethod(smNone); }, peSyncMethodConnected, -1,
                                 "Cannot set SyncMethod while connected"));
  EXPECT_EQ(Port.SyncMethod(), smThreadSync);
}

// While loading, SetConnected and setters only record values. Loaded() then opens once with
// everything gathered, through the fixture's scripted device.
TEST_F(ComPortLifecycle, LoadingOpensAPortStoredAsConnected) {
  TComPort Loaded(nullptr);
  Loaded.SetEvents({});
  Loaded.BeginLoading();
  Loaded.SetConnected(true);
  Loaded.SetBaudRate(br4800);
  EXPECT_TRUE(TakeLog().empty()) << "nothing reaches the device while loading";
  Loaded.Loaded();
  EXPECT_TRUE(Loaded.Connected());
  EXPECT_EQ(TakeLog(), (Strings{"CreateFileA", "SetupComm", "SetCommState", "SetCommTimeouts",
                                "GetCommModemStatus", "GetCommModemStatus", "GetCommModemStatus"}));
  EXPECT_EQ(LastDcb().BaudRate, 4800u);
}

// A failed open from Loaded() is not thrown to the caller; it reaches the application's exception
// hook, which the recorder captures.
TEST_F(ComPortLifecycle, LoadedPortThatFailsToOpenReportsToTheApplication) {
  test_support::TExceptionRecorder Recorder;
  Device.FailCall("CreateFileA", 5);
  TComPort Loaded(nullptr);
  Loaded.BeginLoading();
  Loaded.SetConnected(true);
  Loaded.Loaded();
  EXPECT_FALSE(Loaded.Connected());
  EXPECT_EQ(Recorder.Messages(), Strings{"Unable to open com port (win error code: 5)"});
}

// Destruction runs both close notifications and releases the handle.
TEST_F(ComPortLifecycle, DestroyingAnOpenPortClosesItWithItsNotifications) {
  Strings Heard;
  {
    TComPort Doomed(nullptr);
    Doomed.SetOnBeforeClose([&](TCustomComPort*) { Heard.push_back("OnBeforeClose"); });
    Doomed.SetOnAfterClose([&](TCustomComPort*) { Heard.push_back("OnAfterClose"); });
    Doomed.OpenPort();
  }
  EXPECT_EQ(Heard, (Strings{"OnBeforeClose", "OnAfterClose"}));
  EXPECT_EQ(Device.OpenHandleCount(), 0);
}

// The owner's destruction deletes the port, and the failed purge must neither escape nor stop the
// handle's release, so CloseHandle is still the last call.
TEST_F(ComPortLifecycle, DestructionReleasesTheHandleEvenWhenClosingFails) {
  {
    auto Owner = std::make_unique<platform::TComponent>(nullptr);
    auto* Owned = new TComPort(Owner.get());
    Owned->OpenPort();
    Device.FailCall("PurgeComm", 6);
    Owner.reset();  // destroys the port; the failure must not escape
  }
  EXPECT_EQ(Device.OpenHandleCount(), 0);
  EXPECT_EQ(Device.CallNames().back(), "CloseHandle");
}

// Release raises to its caller and ends the hold, so the guard's destructor does not apply again.
TEST_F(ComPortLifecycle, UpdateHoldGuardReleasesOnEveryPath) {
  OpenFresh();
  {
    TSettingsUpdateHold Hold(Port);
    Port.SetBaudRate(br600);
    EXPECT_TRUE(TakeLog().empty());
    Device.FailCall("SetCommState", 87);
    EXPECT_TRUE(RaisesComPortError([&] { Hold.Release(); }, peSetCommState, 87,
                                   "SetCommState function failed (win error code: 87)"));
  }
  EXPECT_EQ(Port.UpdateHold(), 0);

  test_support::TExceptionRecorder Recorder;
  // Ended on the normal path: the caller sees the failure, the application hook does not.
  EXPECT_TRUE(RaisesComPortError(
      [&] {
        TSettingsUpdateHold Hold(Port);
        Port.SetDataBits(dbSeven);
        // Scripted after the setter, because under the hold the setter sends nothing; the failure
        // hits the apply the destructor performs.
        Device.FailCall("SetCommTimeouts", 1117);
      },
      peSetCommTimeouts, 1117, "SetCommTimeouts failed (win error code: 1117)"));
  EXPECT_EQ(Port.UpdateHold(), 0);
  EXPECT_TRUE(Recorder.Messages().empty());

  try {
    TSettingsUpdateHold Hold(Port);
    // The hold changes nothing, yet its release still calls SetupComm. Because the destructor runs
    // during another exception, its failure goes to the hook and the original exception survives.
    Device.FailCall("SetupComm", 31);
    throw platform::Exception("unwinding");
  } catch (const platform::Exception& E) {
    EXPECT_EQ(E.Message(), "unwinding");
  }
  EXPECT_EQ(Port.UpdateHold(), 0);
  EXPECT_EQ(Recorder.Messages(), Strings{"SetupComm function failed (win error code: 31)"});

  // A hold begun while a failure is already unwinding (in a destructor) still ends on its own
  // normal path there and reports to its caller.
  struct TCleanup {
    TComPort& Port;
    bool& Seen;
    ~TCleanup() {
      try {
        // This hold starts and ends within one destructor during unwinding, so its failure is
        // thrown to this catch. The hook's count stays at 1.
        TSettingsUpdateHold Hold(Port);
      } catch (const EComPort& E) {
        Seen = E.PortErrorCode() == peSetupComm;
      }
    }
  };
  bool SeenInCleanup = false;
  try {
    TCleanup Cleanup{Port, SeenInCleanup};
    Device.FailCall("SetupComm", 5);
    throw platform::Exception("unwinding");
  } catch (const platform::Exception&) {
  }
  EXPECT_TRUE(SeenInCleanup);
  EXPECT_EQ(Recorder.Messages().size(), 1u);
  EXPECT_EQ(Port.UpdateHold(), 0);
}

}  // namespace
}  // namespace cport
