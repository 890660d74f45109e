// The port's settings model: defaults, setters and the re-application they request, the
// flow-control preset, port names, queue sizes and copying.
#include "comport/com_port.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/comport/com_test_support.h"
#include "tests/fakes/test_support.h"

namespace cport {
namespace {

using testing::TCountingPort;

// Pins every default a new port starts with. The tables below take these values as their "current"
// values, so changing a default here also means changing the matching SetCurrent row.
TEST(TComPortSettings, NewPortHasTheCreationDefaults) {
  TComPort Port(nullptr);
  EXPECT_EQ(Port.Port(), "COM1");
  EXPECT_EQ(Port.BaudRate(), br9600);
  EXPECT_EQ(Port.CustomBaudRate(), 9600);
  EXPECT_EQ(Port.DataBits(), dbEight);
  EXPECT_EQ(Port.StopBits(), sbOneStopBit);
  EXPECT_FALSE(Port.DiscardNull());
  EXPECT_EQ(Port.EventChar(), 0);
  EXPECT_EQ(Port.Events(), AllComEvents);
  // The full event set, written as bits, is the ten low bits, 0 to 9.
  EXPECT_EQ(Port.Events().ToBits(), 0x03FF);
  EXPECT_EQ(Port.SyncMethod(), smThreadSync);
  EXPECT_EQ(Port.SavedGroups(), TSettingGroups{sgBasic});
  EXPECT_FALSE(Port.Connected());
  EXPECT_EQ(Port.DeviceHandle(), platform::INVALID_HANDLE_VALUE);
  EXPECT_EQ(Port.UpdateHold(), 0);
  EXPECT_FALSE(Port.MonitorActive());
  EXPECT_FALSE(Port.OnRxChar());
  EXPECT_FALSE(Port.OnAfterOpen());

  EXPECT_EQ(Port.Parity().Bits(), prNone);
  EXPECT_FALSE(Port.Parity().Check());
  EXPECT_FALSE(Port.Parity().Replace());
  EXPECT_EQ(Port.Parity().ReplaceChar(), 0);

  const TComFlowControl& Flow = Port.FlowControl();
  EXPECT_EQ(Flow.FlowControl(), fcNone);
  EXPECT_FALSE(Flow.OutCTSFlow());
  EXPECT_FALSE(Flow.OutDSRFlow());
  EXPECT_EQ(Flow.ControlDTR(), dtrDisable);
  EXPECT_EQ(Flow.ControlRTS(), rtsDisable);
  EXPECT_FALSE(Flow.XonXoffIn());
  EXPECT_FALSE(Flow.XonXoffOut());
  EXPECT_FALSE(Flow.DSRSensitivity());
  EXPECT_FALSE(Flow.TxContinueOnXoff());
  EXPECT_EQ(Flow.XonChar(), 17);
  EXPECT_EQ(Flow.XoffChar(), 19);

  EXPECT_EQ(Port.Timeouts().ReadInterval(), -1);
  EXPECT_EQ(Port.Timeouts().ReadTotalMultiplier(), 0);
  EXPECT_EQ(Port.Timeouts().ReadTotalConstant(), 0);
  EXPECT_EQ(Port.Timeouts().WriteTotalMultiplier(), 100);
  EXPECT_EQ(Port.Timeouts().WriteTotalConstant(), 1000);
  EXPECT_EQ(Port.Buffer().InputSize(), 1024);
  EXPECT_EQ(Port.Buffer().OutputSize(), 1024);

  // Settings objects owned by the port point back to it. Their setters reach the port's apply
  // requests through this link; an object with no owner requests nothing (see the standalone test
  // further down).
  EXPECT_EQ(Port.Parity().ComPort(), &Port);
  EXPECT_EQ(Port.Buffer().ComPort(), &Port);
}

// Tells which apply counter of TCountingPort a setter is expected to raise: Line for rate,
// framing, parity and flow settings; Timeouts for the timeout fields; Queues for the buffer sizes.
enum class TGroup { Line, Timeouts, Queues };

// One scalar setter under test, with a write that changes nothing, a write that changes the value,
// and a check that the change was stored.
struct TSetterCase {
  const char* Name;
  std::function<void(TComPort&)> SetCurrent;  // writes the value the port already holds
  std::function<void(TComPort&)> SetOther;    // writes another value
  std::function<bool(const TComPort&)> HoldsOther;
  TGroup Group;
};

// One row per scalar setter. Each SetCurrent writes the creation default pinned in the defaults
// test, so that its write must count as no change.
const TSetterCase SetterCases[] = {
    {"BaudRate", [](TComPort& P) { P.SetBaudRate(br9600); },
     [](TComPort& P) { P.SetBaudRate(br115200); },
     [](const TComPort& P) { return P.BaudRate() == br115200; }, TGroup::Line},
    {"CustomBaudRate", [](TComPort& P) { P.SetCustomBaudRate(9600); },
     [](TComPort& P) { P.SetCustomBaudRate(250000); },
     [](const TComPort& P) { return P.CustomBaudRate() == 250000; }, TGroup::Line},
    {"DataBits", [](TComPort& P) { P.SetDataBits(dbEight); },
     [](TComPort& P) { P.SetDataBits(dbSeven); },
     [](const TComPort& P) { return P.DataBits() == dbSeven; }, TGroup::Line},
    {"StopBits", [](TComPort& P) { P.SetStopBits(sbOneStopBit); },
     [](TComPort& P) { P.SetStopBits(sbTwoStopBits); },
     [](const TComPort& P) { return P.StopBits() == sbTwoStopBits; }, TGroup::Line},
    {"DiscardNull", [](TComPort& P) { P.SetDiscardNull(false); },
     [](TComPort& P) { P.SetDiscardNull(true); }, [](const TComPort& P) { return P.DiscardNull(); },
     TGroup::Line},
    {"EventChar", [](TComPort& P) { P.SetEventChar(0); }, [](TComPort& P) { P.SetEventChar('\n'); },
     [](const TComPort& P) { return P.EventChar() == '\n'; }, TGroup::Line},
    {"Parity.Bits", [](TComPort& P) { P.Parity().SetBits(prNone); },
     [](TComPort& P) { P.Parity().SetBits(prEven); },
     [](const TComPort& P) { return P.Parity().Bits() == prEven; }, TGroup::Line},
    {"Parity.Check", [](TComPort& P) { P.Parity().SetCheck(false); },
     [](TComPort& P) { P.Parity().SetCheck(true); },
     [](const TComPort& P) { return P.Parity().Check(); }, TGroup::Line},
    {"Parity.Replace", [](TComPort& P) { P.Parity().SetReplace(false); },
     [](TComPort& P) { P.Parity().SetReplace(true); },
     [](const TComPort& P) { return P.Parity().Replace(); }, TGroup::Line},
    {"Parity.ReplaceChar", [](TComPort& P) { P.Parity().SetReplaceChar(0); },
     [](TComPort& P) { P.Parity().SetReplaceChar('?'); },
     [](const TComPort& P) { return P.Parity().ReplaceChar() == '?'; }, TGroup::Line},
    {"FlowControl.OutCTSFlow", [](TComPort& P) { P.FlowControl().SetOutCTSFlow(false); },
     [](TComPort& P) { P.FlowControl().SetOutCTSFlow(true); },
     [](const TComPort& P) { return P.FlowControl().OutCTSFlow(); }, TGroup::Line},
    {"FlowControl.OutDSRFlow", [](TComPort& P) { P.FlowControl().SetOutDSRFlow(false); },
     [](TComPort& P) { P.FlowControl().SetOutDSRFlow(true); },
     [](const TComPort& P) { return P.FlowControl().OutDSRFlow(); }, TGroup::Line},
    {"FlowControl.ControlDTR", [](TComPort& P) { P.FlowControl().SetControlDTR(dtrDisable); },
     [](TComPort& P) { P.FlowControl().SetControlDTR(dtrHandshake); },
     [](const TComPort& P) { return P.FlowControl().ControlDTR() == dtrHandshake; }, TGroup::Line},
    {"FlowControl.ControlRTS", [](TComPort& P) { P.FlowControl().SetControlRTS(rtsDisable); },
     [](TComPort& P) { P.FlowControl().SetControlRTS(rtsToggle); },
     [](const TComPort& P) { return P.FlowControl().ControlRTS() == rtsToggle; }, TGroup::Line},
    {"FlowControl.XonXoffOut", [](TComPort& P) { P.FlowControl().SetXonXoffOut(false); },
     [](TComPort& P) { P.FlowControl().SetXonXoffOut(true); },
     [](const TComPort& P) { return P.FlowControl().XonXoffOut(); }, TGroup::Line},
    {"FlowControl.XonXoffIn", [](TComPort& P) { P.FlowControl().SetXonXoffIn(false); },
     [](TComPort& P) { P.FlowControl().SetXonXoffIn(true); },
     [](const TComPort& P) { return P.FlowControl().XonXoffIn(); }, TGroup::Line},
    {"FlowControl.DSRSensitivity", [](TComPort& P) { P.FlowControl().SetDSRSensitivity(false); },
     [](TComPort& P) { P.FlowControl().SetDSRSensitivity(true); },
     [](const TComPort& P) { return P.FlowControl().DSRSensitivity(); }, TGroup::Line},
    {"FlowControl.TxContinueOnXoff",
     [](TComPort& P) { P.FlowControl().SetTxContinueOnXoff(false); },
     [](TComPort& P) { P.FlowControl().SetTxContinueOnXoff(true); },
     [](const TComPort& P) { return P.FlowControl().TxContinueOnXoff(); }, TGroup::Line},
    {"FlowControl.XonChar", [](TComPort& P) { P.FlowControl().SetXonChar(17); },
     [](TComPort& P) { P.FlowControl().SetXonChar('A'); },
     [](const TComPort& P) { return P.FlowControl().XonChar() == 'A'; }, TGroup::Line},
    {"FlowControl.XoffChar", [](TComPort& P) { P.FlowControl().SetXoffChar(19); },
     [](TComPort& P) { P.FlowControl().SetXoffChar('B'); },
     [](const TComPort& P) { return P.FlowControl().XoffChar() == 'B'; }, TGroup::Line},
    {"Timeouts.ReadInterval", [](TComPort& P) { P.Timeouts().SetReadInterval(-1); },
     [](TComPort& P) { P.Timeouts().SetReadInterval(50); },
     [](const TComPort& P) { return P.Timeouts().ReadInterval() == 50; }, TGroup::Timeouts},
    {"Timeouts.ReadTotalMultiplier", [](TComPort& P) { P.Timeouts().SetReadTotalMultiplier(0); },
     [](TComPort& P) { P.Timeouts().SetReadTotalMultiplier(3); },
     [](const TComPort& P) { return P.Timeouts().ReadTotalMultiplier() == 3; }, TGroup::Timeouts},
    {"Timeouts.ReadTotalConstant", [](TComPort& P) { P.Timeouts().SetReadTotalConstant(0); },
     [](TComPort& P) { P.Timeouts().SetReadTotalConstant(4); },
     [](const TComPort& P) { return P.Timeouts().ReadTotalConstant() == 4; }, TGroup::Timeouts},
    {"Timeouts.WriteTotalMultiplier",
     [](TComPort& P) { P.Timeouts().SetWriteTotalMultiplier(100); },
     [](TComPort& P) { P.Timeouts().SetWriteTotalMultiplier(5); },
     [](const TComPort& P) { return P.Timeouts().WriteTotalMultiplier() == 5; }, TGroup::Timeouts},
    {"Timeouts.WriteTotalConstant", [](TComPort& P) { P.Timeouts().SetWriteTotalConstant(1000); },
     [](TComPort& P) { P.Timeouts().SetWriteTotalConstant(6); },
     [](const TComPort& P) { return P.Timeouts().WriteTotalConstant() == 6; }, TGroup::Timeouts},
    {"Buffer.InputSize", [](TComPort& P) { P.Buffer().SetInputSize(1024); },
     [](TComPort& P) { P.Buffer().SetInputSize(4096); },
     [](const TComPort& P) { return P.Buffer().InputSize() == 4096; }, TGroup::Queues},
    {"Buffer.OutputSize", [](TComPort& P) { P.Buffer().SetOutputSize(1024); },
     [](TComPort& P) { P.Buffer().SetOutputSize(2048); },
     [](const TComPort& P) { return P.Buffer().OutputSize() == 2048; }, TGroup::Queues},
};

// Each case runs on a fresh counting port. Writing the value already held must request no apply.
// Writing another value must store it and raise exactly its own group's counter by one. For
// example, an input size of 4096 gives QueueApplies 1 and leaves both other counters at 0.
TEST(TComPortSettings, SetterStoresAChangeAndRequestsItsGroupOnly) {
  for (const TSetterCase& Case : SetterCases) {
    SCOPED_TRACE(Case.Name);
    // A fresh port per case keeps the counters at zero. It also stops an earlier case's change
    // from becoming the next case's starting value.
    TCountingPort Port(nullptr);
    Case.SetCurrent(Port);
    EXPECT_EQ(Port.Applies(), 0) << "writing the same value requested an apply";
    Case.SetOther(Port);
    EXPECT_TRUE(Case.HoldsOther(Port));
    EXPECT_EQ(Port.LineApplies, Case.Group == TGroup::Line ? 1 : 0);
    EXPECT_EQ(Port.TimeoutApplies, Case.Group == TGroup::Timeouts ? 1 : 0);
    EXPECT_EQ(Port.QueueApplies, Case.Group == TGroup::Queues ? 1 : 0);
  }
}

// Settings objects with no owning port keep their values, but a changed value has no port to ask
// for an apply.
TEST(TComPortSettings, SettingsObjectOnItsOwnStoresAndRequestsNothing) {
  TComParity Parity;
  Parity.SetBits(prOdd);
  TComBuffer Buffer;
  Buffer.SetInputSize(7);
  TComFlowControl Flow;
  Flow.SetFlowControl(fcSoftware);
  EXPECT_EQ(Parity.ComPort(), nullptr);
  EXPECT_EQ(Parity.Bits(), prOdd);
  // 7 is positive and odd, so it is stored one lower, following the same rule as the buffer-size
  // table below.
  EXPECT_EQ(Buffer.InputSize(), 6);
  EXPECT_EQ(Flow.FlowControl(), fcSoftware);
}

// The whole-object setters copy every value and request their group's apply even when nothing
// differs.
TEST(TComPortSettings, WholeObjectWritesCopyAndAlwaysApply) {
  TCountingPort Port(nullptr);
  Port.SetParity(Port.Parity());  // a copy of its own values still applies once
  EXPECT_EQ(Port.LineApplies, 1);

  TComFlowControl Flow;
  Flow.SetFlowControl(fcHardware);
  Flow.SetXonChar('Q');
  // Flow control belongs to the line group, so this second whole-object write brings the line
  // counter to 2.
  Port.SetFlowControl(Flow);
  EXPECT_EQ(Port.LineApplies, 2);
  EXPECT_EQ(Port.FlowControl().FlowControl(), fcHardware);
  EXPECT_EQ(Port.FlowControl().XonChar(), 'Q');
  EXPECT_EQ(Port.FlowControl().ComPort(), &Port) << "the owner link is not copied";

  TComTimeouts Timeouts;
  Timeouts.SetReadInterval(0);
  Port.SetTimeouts(Timeouts);
  EXPECT_EQ(Port.TimeoutApplies, 1);
  EXPECT_EQ(Port.Timeouts().ReadInterval(), 0);

  TComBuffer Buffer;
  Buffer.SetOutputSize(8192);
  // A buffer write is a queue apply only; the line counter stays at 2.
  Port.SetBuffer(Buffer);
  EXPECT_EQ(Port.QueueApplies, 1);
  EXPECT_EQ(Port.Buffer().OutputSize(), 8192);
  EXPECT_EQ(Port.LineApplies, 2);
}

// Unlike the whole-object setters, Assign copies the four parity fields one by one, keeps the
// target's own owner link and requests no apply.
TEST(TComPortSettings, AssignCopiesFieldsWithoutApplying) {
  TCountingPort Source(nullptr), Target(nullptr);
  Source.Parity().SetBits(prMark);
  Source.Parity().SetCheck(true);
  Source.Parity().SetReplace(true);
  Source.Parity().SetReplaceChar('*');
  Target.Parity().Assign(&Source.Parity());
  EXPECT_EQ(Target.Parity().Bits(), prMark);
  EXPECT_TRUE(Target.Parity().Check());
  EXPECT_TRUE(Target.Parity().Replace());
  EXPECT_EQ(Target.Parity().ReplaceChar(), '*');
  EXPECT_EQ(Target.Parity().ComPort(), &Target);
  EXPECT_EQ(Target.Applies(), 0);
}

// Assign from another settings class, or from null, throws EConvertError. The message names the
// source class, or "nil" for null, and the target class. The target keeps its values and no apply
// is requested.
TEST(TComPortSettings, AssignBetweenDifferentClassesFailsAndChangesNothing) {
  TCountingPort Port(nullptr);
  TComParity Parity;
  Parity.SetBits(prSpace);
  EXPECT_THROW_MESSAGE(Port.Buffer().Assign(&Parity), platform::EConvertError,
                       "Cannot assign a TComParity to a TComBuffer");
  EXPECT_THROW_MESSAGE(Port.Parity().Assign(nullptr), platform::EConvertError,
                       "Cannot assign a nil to a TComParity");
  EXPECT_THROW_MESSAGE(Port.Timeouts().Assign(&Port.FlowControl()), platform::EConvertError,
                       "Cannot assign a TComFlowControl to a TComTimeouts");
  EXPECT_EQ(Port.Buffer().InputSize(), 1024);
  EXPECT_EQ(Port.Parity().Bits(), prNone);
  EXPECT_EQ(Port.Applies(), 0);
}

// Four flow fields and the preset they should read as.
struct TPresetReadCase {
  TRTSFlowControl Rts;
  bool OutCts, XonXoffIn, XonXoffOut;
  TFlowControl Expected;
};

// The preset is read only from RTS control, CTS output flow and the two Xon/Xoff directions.
// Hardware is rtsHandshake with CTS and no Xon/Xoff. Software is rtsDisable, no CTS and both
// Xon/Xoff directions. None is all of them off. Every other mix reads as fcCustom, for example
// handshake with CTS plus XonXoffIn alone.
TEST(TComFlowControlPreset, ReadsThePresetTheFourFieldsAmountTo) {
  const TPresetReadCase Cases[] = {
      {rtsHandshake, true, false, false, fcHardware}, {rtsDisable, false, true, true, fcSoftware},
      {rtsDisable, false, false, false, fcNone},      {rtsHandshake, true, true, false, fcCustom},
      {rtsHandshake, false, false, false, fcCustom},  {rtsEnable, false, false, false, fcCustom},
      {rtsToggle, true, false, false, fcCustom},      {rtsDisable, true, false, false, fcCustom},
      {rtsDisable, false, true, false, fcCustom},     {rtsDisable, false, false, true, fcCustom},
  };
  // Each row starts from a fresh object and sets all four fields, so no earlier row's values carry
  // over.
  for (const auto& Case : Cases) {
    TComFlowControl Flow;
    Flow.SetControlRTS(Case.Rts);
    Flow.SetOutCTSFlow(Case.OutCts);
    Flow.SetXonXoffIn(Case.XonXoffIn);
    Flow.SetXonXoffOut(Case.XonXoffOut);
    EXPECT_EQ(Flow.FlowControl(), Case.Expected)
        << "rts " << int(Case.Rts) << " cts " << Case.OutCts << " in " << Case.XonXoffIn << " out "
        << Case.XonXoffOut;
  }
}

// DTR control, DSR flow, DSR sensitivity, continuing on Xoff and both Xon/Xoff characters take no
// part, so hardware still reads back after all of them change.
TEST(TComFlowControlPreset, OtherFieldsTakeNoPartInThePreset) {
  TComFlowControl Flow;
  Flow.SetFlowControl(fcHardware);
  Flow.SetControlDTR(dtrHandshake);
  Flow.SetOutDSRFlow(true);
  Flow.SetDSRSensitivity(true);
  Flow.SetTxContinueOnXoff(true);
  Flow.SetXonChar(1);
  Flow.SetXoffChar(2);
  EXPECT_EQ(Flow.FlowControl(), fcHardware);
}

// A preset write sets the four preset fields, leaves DTR and DSR alone and requests one line apply
// every time. fcCustom leaves all four fields as they were.
TEST(TComFlowControlPreset, WritingSetsExactlyFourFieldsAndAlwaysApplies) {
  struct TCase {
    TFlowControl Preset;
    TRTSFlowControl Rts;
    bool OutCts, XonXoffIn, XonXoffOut;
  };
  const TCase Cases[] = {
      {fcHardware, rtsHandshake, true, false, false},
      {fcSoftware, rtsDisable, false, true, true},
      {fcNone, rtsDisable, false, false, false},
      // fcCustom leaves the odd starting pattern below untouched.
      {fcCustom, rtsToggle, true, true, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(int(Case.Preset));
    testing::TCountingPort Port(nullptr);
    TComFlowControl& Flow = Port.FlowControl();
    // This odd starting pattern (toggle RTS, CTS on, Xon/Xoff input on) plus non-default DTR and
    // DSR values makes any field the preset writes visible, and any field it wrongly touches too.
    Flow.SetControlRTS(rtsToggle);
    Flow.SetOutCTSFlow(true);
    Flow.SetXonXoffIn(true);
    Flow.SetControlDTR(dtrEnable);
    Flow.SetOutDSRFlow(true);
    // Clears the applies the setup writes caused, so only the preset write is counted.
    Port.ResetCounts();

    Flow.SetFlowControl(Case.Preset);
    EXPECT_EQ(Port.LineApplies, 1);
    EXPECT_EQ(Flow.ControlRTS(), Case.Rts);
    EXPECT_EQ(Flow.OutCTSFlow(), Case.OutCts);
    EXPECT_EQ(Flow.XonXoffIn(), Case.XonXoffIn);
    EXPECT_EQ(Flow.XonXoffOut(), Case.XonXoffOut);
    EXPECT_EQ(Flow.ControlDTR(), dtrEnable);
    EXPECT_TRUE(Flow.OutDSRFlow());
    // For the three named presets, reading back gives the preset that was written.
    if (Case.Preset != fcCustom) {
      EXPECT_EQ(Flow.FlowControl(), Case.Preset);
    }

    Flow.SetFlowControl(Flow.FlowControl());  // the same preset again still applies
    EXPECT_EQ(Port.LineApplies, 2);
  }
}

// The input is "COM", in any case, followed by a number, or a bare number. A sign, a "$" or "0x"
// hex form and leading spaces are accepted. Anything else falls back to COM1: a result outside 1
// to 96, a trailing character, another prefix, or empty text. For example, "COM$A" gives COM10,
// "cOm0x1F" gives COM31, and "COM5 " gives COM1 while "COM 5" gives COM5.
TEST(NormalizePortName, GivesComAndANumberFromOneTo96) {
  const struct {
    const char* Text;
    const char* Expected;
  } Cases[] = {
      {"COM4", "COM4"},   {"com12", "COM12"}, {"7", "COM7"},           {"COM+7", "COM7"},
      {"COM$A", "COM10"}, {"COM 5", "COM5"},  {"COM96", "COM96"},      {"cOm0x1F", "COM31"},
      {"COM97", "COM1"},  {"COM0", "COM1"},   {"COM-3", "COM1"},       {"COM", "COM1"},
      {"COMX", "COM1"},   {"COM5 ", "COM1"},  {"LPT1", "COM1"},        {"", "COM1"},
      {"CO", "COM1"},     {"COM3:", "COM1"},  {"\\\\.\\COM3", "COM1"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(NormalizePortName(Case.Text), Case.Expected) << "text \"" << Case.Text << '"';
}

// Port names are stored normalised, and even a real change of name requests no apply of any group.
TEST(TComPortSettings, PortIsNormalisedAndAnEqualNameChangesNothing) {
  TCountingPort Port(nullptr);
  Port.SetPort("com1");
  EXPECT_EQ(Port.Port(), "COM1");
  Port.SetPort("com12");
  EXPECT_EQ(Port.Port(), "COM12");
  // "LPT1" is not a COM name, so it falls back to COM1.
  Port.SetPort("LPT1");
  EXPECT_EQ(Port.Port(), "COM1");
  EXPECT_EQ(Port.Applies(), 0);
}

// Positive odd sizes are stored one lower, so 4097 becomes 4096 and 1 becomes 0. Even, zero and
// negative sizes are stored as given. The apply decision compares the written value before
// rounding: 1025 differs from the held 1024, so it applies even though 1024 is stored again.
TEST(TComBufferSizes, PositiveOddSizesAreStoredOneLower) {
  const struct {
    std::int32_t Written, Stored;
    int Applies;
  } Cases[] = {
      {4097, 4096, 1}, {4096, 4096, 1}, {-3, -3, 1}, {0, 0, 1},
      {1, 0, 1},       {1025, 1024, 1},  // compared as given: differs from 1024, so it applies
      {1024, 1024, 0},
  };
  for (const auto& Case : Cases) {
    // Both directions share the same rule and the same table.
    for (bool Input : {true, false}) {
      TCountingPort Port(nullptr);
      if (Input)
        Port.Buffer().SetInputSize(Case.Written);
      else
        Port.Buffer().SetOutputSize(Case.Written);
      const std::int32_t Stored = Input ? Port.Buffer().InputSize() : Port.Buffer().OutputSize();
      EXPECT_EQ(Stored, Case.Stored) << (Input ? "input " : "output ") << Case.Written;
      EXPECT_EQ(Port.QueueApplies, Case.Applies) << (Input ? "input " : "output ") << Case.Written;
    }
  }
}

// While closed, the sync method and the event set are simply stored. The two flags given here come
// out as bits 0 and 5.
TEST(TComPortSettings, ClosedPortAcceptsSyncMethodAndEvents) {
  TComPort Port(nullptr);
  Port.SetSyncMethod(smWindowSync);
  EXPECT_EQ(Port.SyncMethod(), smWindowSync);
  Port.SetEvents({evRxChar, evCTS});
  EXPECT_EQ(Port.Events().ToBits(), 0x0021);
}

// While designing, SetConnected only records the flag. No device is opened, so the handle stays
// invalid, and a sync-method change is still accepted although Connected reads true.
TEST(TComPortSettings, ConnectedWhileLoadingOrDesigningIsOnlyRecorded) {
  TComPort Port(nullptr);
  Port.SetDesigning(true);
  Port.SetConnected(true);
  EXPECT_TRUE(Port.Connected());
  EXPECT_EQ(Port.DeviceHandle(), platform::INVALID_HANDLE_VALUE);
  Port.SetSyncMethod(smNone);  // accepted although Connected reads true
  EXPECT_EQ(Port.SyncMethod(), smNone);
  Port.SetConnected(false);
  EXPECT_FALSE(Port.Connected());
}

}  // namespace
}  // namespace cport

namespace cport {
namespace {

// Every setter that takes an enumeration, given the first value past its type.
struct TOutOfRangeCase {
  const char* Name;
  std::function<void(TComPort&)> SetOutOfRange;
};

// Each row passes one value past the last member of a setter's enumeration, and two rows pass 255.
// The preset row shows that SetFlowControl checks its range too.
const TOutOfRangeCase OutOfRangeCases[] = {
    {"BaudRate", [](TComPort& P) { P.SetBaudRate(static_cast<TBaudRate>(br256000 + 1)); }},
    {"StopBits", [](TComPort& P) { P.SetStopBits(static_cast<TStopBits>(sbTwoStopBits + 1)); }},
    {"DataBits", [](TComPort& P) { P.SetDataBits(static_cast<TDataBits>(dbEight + 1)); }},
    {"SyncMethod", [](TComPort& P) { P.SetSyncMethod(static_cast<TSyncMethod>(smNone + 1)); }},
    {"Parity.Bits", [](TComPort& P) { P.Parity().SetBits(static_cast<TParityBits>(prSpace + 1)); }},
    {"FlowControl.ControlDTR",
     [](TComPort& P) {
       P.FlowControl().SetControlDTR(static_cast<TDTRFlowControl>(dtrHandshake + 1));
     }},
    {"FlowControl.ControlRTS",
     [](TComPort& P) {
       P.FlowControl().SetControlRTS(static_cast<TRTSFlowControl>(rtsToggle + 1));
     }},
    {"FlowControl preset",
     [](TComPort& P) { P.FlowControl().SetFlowControl(static_cast<TFlowControl>(fcCustom + 1)); }},
    {"BaudRate 255", [](TComPort& P) { P.SetBaudRate(static_cast<TBaudRate>(255)); }},
    {"Parity.Bits 255", [](TComPort& P) { P.Parity().SetBits(static_cast<TParityBits>(255)); }},
};

// The settings a port holds, as one comparable text.
std::string Snapshot(const TComPort& P) {
  // The three flow flags are joined without separators after the slash-separated enumeration
  // values, so the hardware preset ends in "100".
  const TComFlowControl& F = P.FlowControl();
  return std::to_string(P.BaudRate()) + "/" + std::to_string(P.StopBits()) + "/" +
         std::to_string(P.DataBits()) + "/" + std::to_string(P.SyncMethod()) + "/" +
         std::to_string(P.Parity().Bits()) + "/" + std::to_string(F.ControlDTR()) + "/" +
         std::to_string(F.ControlRTS()) + "/" + std::to_string(F.OutCTSFlow()) +
         std::to_string(F.XonXoffIn()) + std::to_string(F.XonXoffOut());
}

// An out-of-range value must throw invalid_argument, leave every enumeration setting as the
// snapshot saw it and request no apply.
TEST(TComPortSettings, ValueOutsideItsEnumerationIsRefusedAndChangesNothing) {
  for (const TOutOfRangeCase& Case : OutOfRangeCases) {
    SCOPED_TRACE(Case.Name);
    TCountingPort Port(nullptr);
    Port.FlowControl().SetFlowControl(fcHardware);  // a preset that the bad value would disturb
    // Removes the preset's own apply from the count, so only the refused write is measured.
    Port.ResetCounts();
    const std::string Before = Snapshot(Port);
    EXPECT_THROW(Case.SetOutOfRange(Port), std::invalid_argument);
    EXPECT_EQ(Snapshot(Port), Before);
    EXPECT_EQ(Port.Applies(), 0);
  }
}

// Each named rate, from value 1 to br256000, indexes this table, and the custom argument 1234 is
// ignored for them. brCustom returns its custom argument. Rates[0] is never read, because the loop
// starts at 1.
TEST(BaudRateValue, GivesTheRateOfEveryValueAndRefusesAnyOther) {
  const std::uint32_t Rates[] = {0,     110,   300,   600,   1200,  2400,   4800,   9600,
                                 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
  for (unsigned Value = 1; Value <= br256000; ++Value)
    EXPECT_EQ(BaudRateValue(static_cast<TBaudRate>(Value), 1234), Rates[Value]) << Value;
  EXPECT_EQ(BaudRateValue(brCustom, 250000), 250000u);
  // Every value above br256000, up to 255, must throw rather than read past the table.
  for (unsigned Value = br256000 + 1; Value <= 255; ++Value)
    EXPECT_THROW(BaudRateValue(static_cast<TBaudRate>(Value), 9600), std::invalid_argument)
        << Value;
}

}  // namespace
}  // namespace cport
