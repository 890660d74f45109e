// TComSelect on its own, without Qt, over real ports: the list of each kind, choosing from a
// text, writing into a closed port, into an open port under a hold (on the scripted device and on
// a pseudo-terminal), reading the port's value back, and a bound port that goes away.
#include "comport_controls/com_select.h"

#include <termios.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/comport/com_test_support.h"
#include "tests/fakes/pty_pair.h"
#include "tests/fakes/scripted_serial.h"
#include "tests/fakes/test_support.h"

namespace cport {
namespace {

using Strings = std::vector<std::string>;
using testing::RaisesComPortError;
using testing::TCountingPort;

// A selector filling a list of its own.
struct TSelectOnList {
  // Declared before Select, so it is built first and destroyed last, and the pointer handed to
  // SetItemList stays valid for as long as Select exists.
  TStringList List;
  TComSelect Select;
  // The list is set before binding so that binding fills it; the port is bound last, which another
  // test shows writes nothing into the port.
  explicit TSelectOnList(TComProperty Kind, TCustomComPort* Port = nullptr) {
    Select.SetItemList(&List);
    Select.BindProperty(Kind);
    Select.SetComPort(Port);
  }
};

// The chosen value of the current kind, as a number (the port kind has none).
int Chosen(const TComSelect& S) {
  // The chosen enumeration value as an int; cpNone and cpPort give -1.
  switch (S.ComProperty()) {
    case cpBaudRate:
      return S.ChosenBaudRate();
    case cpDataBits:
      return S.ChosenDataBits();
    case cpStopBits:
      return S.ChosenStopBits();
    case cpParity:
      return S.ChosenParity();
    case cpFlowControl:
      return S.ChosenFlowControl();
    default:
      return -1;
  }
}

// Each case starts from the five parity entries, so rebinding must replace the whole list; cpNone
// leaves it empty.
TEST(TComSelect, EachKindListsItsTextsInTableOrder) {
  const struct {
    TComProperty Kind;
    Strings Expected;
  } Cases[] = {
      {cpNone, {}},
      {cpBaudRate,
       {"Custom", "110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400",
        "56000", "57600", "115200", "128000", "256000"}},
      {cpDataBits, {"5", "6", "7", "8"}},
      {cpStopBits, {"1", "1.5", "2"}},
      {cpParity, {"None", "Odd", "Even", "Mark", "Space"}},
      {cpFlowControl, {"Hardware", "Software", "None", "Custom"}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(static_cast<int>(Case.Kind));
    TSelectOnList S(cpParity);  // a list left from another kind must go entirely
    S.Select.BindProperty(Case.Kind);
    EXPECT_EQ(S.Select.ComProperty(), Case.Kind);
    EXPECT_EQ(S.List.Items(), Case.Expected);
  }
}

TEST(TComSelect, NewSelectorHoldsTheFirstValueOfEachType) {
  TComSelect Select;
  EXPECT_EQ(Select.ComProperty(), cpNone);
  EXPECT_EQ(Select.ComPort(), nullptr);
  EXPECT_EQ(Select.ItemList(), nullptr);
  EXPECT_FALSE(Select.AutoApply());
  EXPECT_EQ(Select.ChosenPort(), "");
  EXPECT_EQ(Select.ChosenBaudRate(), brCustom);
  EXPECT_EQ(Select.ChosenDataBits(), dbFive);
  EXPECT_EQ(Select.ChosenStopBits(), sbOneStopBit);
  EXPECT_EQ(Select.ChosenParity(), prNone);
  EXPECT_EQ(Select.ChosenFlowControl(), fcHardware);
  // cpFlowControl + 1 is outside the kinds; it throws std::invalid_argument, and the next check
  // shows the kind stays cpNone.
  EXPECT_THROW(Select.BindProperty(static_cast<TComProperty>(cpFlowControl + 1)),
               std::invalid_argument);
  EXPECT_EQ(Select.ComProperty(), cpNone);
}

// Unmatched texts take the same fallbacks as the text conversions: "57601" gives br9600, "9" gives
// dbEight, "3" gives sbOneStopBit, "" gives prNone and "xon" gives fcCustom.
TEST(TComSelect, ChoosingATextStoresItsValueOrTheFallback) {
  const struct {
    TComProperty Kind;
    const char* Text;
    int Expected;
  } Cases[] = {
      {cpBaudRate, "57600", br57600},   {cpBaudRate, "custom", brCustom},
      {cpBaudRate, "57601", br9600},    {cpDataBits, "7", dbSeven},
      {cpDataBits, "9", dbEight},       {cpStopBits, "1.5", sbOne5StopBits},
      {cpStopBits, "3", sbOneStopBit},  {cpParity, "sPACE", prSpace},
      {cpParity, "", prNone},           {cpFlowControl, "Software", fcSoftware},
      {cpFlowControl, "xon", fcCustom},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    TSelectOnList S(Case.Kind);
    S.Select.ChooseText(Case.Text);
    EXPECT_EQ(Chosen(S.Select), Case.Expected);
  }
  TSelectOnList Port(cpNone);
  Port.Select.BindProperty(cpPort);
  // No lookup applies here: lower case and the trailing space are both kept.
  Port.Select.ChooseText("com5 ");
  EXPECT_EQ(Port.Select.ChosenPort(), "com5 ") << "a port name is stored as given";
}

// Which port value each kind writes, and the text that chooses a value other than the default.
struct TApplyCase {
  TComProperty Kind;
  const char* Text;
  // True only when the port holds the value chosen by Text; a fresh port must make it false.
  std::function<bool(const TComPort&)> Holds;
};

const TApplyCase ApplyCases[] = {
    {cpPort, "com5", [](const TComPort& P) { return P.Port() == "COM5"; }},
    {cpBaudRate, "57600", [](const TComPort& P) { return P.BaudRate() == br57600; }},
    {cpDataBits, "7", [](const TComPort& P) { return P.DataBits() == dbSeven; }},
    {cpStopBits, "2", [](const TComPort& P) { return P.StopBits() == sbTwoStopBits; }},
    {cpParity, "Odd", [](const TComPort& P) { return P.Parity().Bits() == prOdd; }},
    {cpFlowControl, "Software",
     [](const TComPort& P) { return P.FlowControl().FlowControl() == fcSoftware; }},
};

TEST(TComSelect, ApplyWritesTheChosenValueIntoAClosedPortOnly) {
  fakes::TScriptedSerial Device;
  // For this scope the serial calls go to Device, which records them; the port is never opened, so
  // none may be recorded.
  platform::TScopedSerialApi UseDevice(Device);
  for (const TApplyCase& Case : ApplyCases) {
    SCOPED_TRACE(Case.Text);
    // A fresh port per case, so a write from an earlier case cannot make Holds true.
    TComPort Port(nullptr);
    TSelectOnList S(cpNone);
    S.Select.BindProperty(Case.Kind);
    S.Select.ChooseText(Case.Text);
    S.Select.ApplyToPort();  // no port bound: nothing to write
    // Also confirms that each chosen text differs from the port's default.
    EXPECT_FALSE(Case.Holds(Port));
    S.Select.SetComPort(&Port);
    EXPECT_FALSE(Case.Holds(Port)) << "binding alone wrote into the port";
    S.Select.ApplyToPort();
    EXPECT_TRUE(Case.Holds(Port));
  }
  EXPECT_TRUE(Device.Calls().empty()) << "a closed port reached the device";
}

// TCountingPort counts even the apply requests that reach no device, so zero means cpNone asked
// for no apply at all, even with a port bound.
TEST(TComSelect, NoneKindWritesNothing) {
  TCountingPort Port(nullptr);
  TSelectOnList S(cpNone, &Port);
  S.Select.ChooseText("115200");
  S.Select.ApplyToPort();
  EXPECT_EQ(Port.Applies(), 0);
  EXPECT_EQ(S.Select.ReadFromPort(), std::nullopt);
}

// The five selectors of a window over one port, each with a value other than the port's.
struct TFiveSelectors {
  // Each selector is allocated on its own because its Select points at the List beside it; growing
  // the vector therefore moves no selector.
  std::vector<std::unique_ptr<TSelectOnList>> All;
  explicit TFiveSelectors(TComPort& Port) {
    const std::pair<TComProperty, const char*> Picks[] = {{cpBaudRate, "57600"},
                                                          {cpDataBits, "7"},
                                                          {cpStopBits, "2"},
                                                          {cpParity, "Odd"},
                                                          {cpFlowControl, "Software"}};
    for (const auto& [Kind, Text] : Picks) {
      All.push_back(std::make_unique<TSelectOnList>(Kind, &Port));
      All.back()->Select.ChooseText(Text);
    }
  }
  void ApplyAll() {
    for (auto& S : All) S->Select.ApplyToPort();
  }
};

// Flow control starts as hardware, so the Software pick is a real change: the DCB must then show
// CTS flow off and XON/XOFF on in both directions.
TEST(TComSelect, OpenPortUnderAHoldTakesAllFiveValuesInOneApply) {
  fakes::TScriptedSerial Device;
  platform::TScopedSerialApi UseDevice(Device);
  TComPort Port(nullptr);
  Port.FlowControl().SetFlowControl(fcHardware);
  Port.SetEvents({});  // no monitor: its waits would land among the calls looked at
  Port.OpenPort();
  TFiveSelectors Selectors(Port);
  // Drops the calls made while opening, so only the ones caused by the hold remain.
  Device.ClearCalls();
  {
    TSettingsUpdateHold Hold(Port);
    Selectors.ApplyAll();
    EXPECT_TRUE(Device.Calls().empty()) << "a write reached the device under the hold";
  }
  // All five writes end in one batch when the hold's scope closes: queue sizes, then line state,
  // then timeouts.
  EXPECT_EQ(Device.CallNames(), (Strings{"SetupComm", "SetCommState", "SetCommTimeouts"}));
  // Index 1 is the SetCommState call, given the order above, so its DCB carries all five chosen
  // values.
  const platform::DCB Dcb = Device.Calls()[1].Dcb;
  EXPECT_EQ(Dcb.BaudRate, 57600u);
  EXPECT_EQ(Dcb.ByteSize, 7);
  EXPECT_EQ(Dcb.StopBits, platform::TWOSTOPBITS);
  EXPECT_EQ(Dcb.Parity, platform::ODDPARITY);
  EXPECT_EQ(Dcb.fOutxCtsFlow, 0u);
  EXPECT_EQ(Dcb.fOutX, 1u);
  EXPECT_EQ(Dcb.fInX, 1u);

  // Without a hold, each write is one apply of its own.
  Device.ClearCalls();
  // With no hold, a single baud change gives exactly one SetCommState and nothing else.
  Selectors.All[0]->Select.ChooseText("9600");
  Selectors.All[0]->Select.ApplyToPort();
  EXPECT_EQ(Device.CallNames(), Strings{"SetCommState"});
}

TEST(TComSelect, ValuesReachTheTerminalOnlyWhenTheHoldEnds) {
  fakes::TPtyPort Line("COM7");
  // The port is opened at 115200 with hardware flow, so under the hold the terminal must still
  // show those values.
  TComPort Port(nullptr);
  Port.SetPort("COM7");
  Port.SetBaudRate(br115200);
  Port.FlowControl().SetFlowControl(fcHardware);
  Port.SetEvents({});
  Port.OpenPort();
  TFiveSelectors Selectors(Port);
  auto Settings = [&] {
    // A failing tcgetattr is reported through EXPECT, but the zeroed struct is still returned, so
    // the checks that follow fail instead of reading garbage.
    termios T{};
    EXPECT_EQ(::tcgetattr(Line.Pty().Slave(), &T), 0);
    return T;
  };
  {
    TSettingsUpdateHold Hold(Port);
    Selectors.ApplyAll();
    const termios Held = Settings();
    EXPECT_EQ(::cfgetospeed(&Held), B115200);
    EXPECT_EQ(Held.c_cflag & (CSTOPB | PARODD), 0u);
    // Under the hold the terminal keeps its opening settings: 115200, one stop bit, even parity
    // bit clear, RTS/CTS on.
    EXPECT_NE(Held.c_cflag & CRTSCTS, 0u);
  }
  const termios T = Settings();
  // Once the hold ends, the terminal shows 57600, two stop bits, odd parity, RTS/CTS off and both
  // XON/XOFF flags on; data bits are not checked for the reason below.
  EXPECT_EQ(::cfgetospeed(&T), B57600);
  // A pseudo-terminal always keeps CS8 and clears PARENB; the rest of the line shows.
  EXPECT_NE(T.c_cflag & CSTOPB, 0u);
  EXPECT_NE(T.c_cflag & PARODD, 0u);
  EXPECT_EQ(T.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(T.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
  Port.ClosePort();
}

// These fields fit no preset, so FlowControl() reports fcCustom, which sits at list position 3.
// Choosing Custom must leave every field as it was and still send one SetCommState that carries
// the toggle RTS mode.
TEST(TComSelect, CustomFlowControlKeepsEveryFieldAndStillReapplies) {
  fakes::TScriptedSerial Device;
  platform::TScopedSerialApi UseDevice(Device);
  TComPort Port(nullptr);
  TComFlowControl& Flow = Port.FlowControl();
  Flow.SetOutCTSFlow(true);
  Flow.SetOutDSRFlow(true);
  Flow.SetControlDTR(dtrEnable);
  Flow.SetControlRTS(rtsToggle);
  Flow.SetXonXoffIn(true);
  Flow.SetDSRSensitivity(true);
  Flow.SetTxContinueOnXoff(true);
  Flow.SetXonChar('A');
  Flow.SetXoffChar('B');
  // Every field joined into one string, so a single comparison catches a change in any of them;
  // the two characters are appended as they are.
  auto Fields = [&] {
    return std::to_string(Flow.OutCTSFlow()) + std::to_string(Flow.OutDSRFlow()) +
           std::to_string(Flow.ControlDTR()) + std::to_string(Flow.ControlRTS()) +
           std::to_string(Flow.XonXoffOut()) + std::to_string(Flow.XonXoffIn()) +
           std::to_string(Flow.DSRSensitivity()) + std::to_string(Flow.TxContinueOnXoff()) +
           Flow.XonChar() + Flow.XoffChar();
  };
  const std::string Before = Fields();
  ASSERT_EQ(Flow.FlowControl(), fcCustom);
  Port.SetEvents({});  // no monitor: its waits would land among the calls looked at
  Port.OpenPort();
  TSelectOnList S(cpFlowControl, &Port);
  EXPECT_EQ(S.Select.ReadFromPort(), 3);
  Device.ClearCalls();
  S.Select.ChooseText("Custom");
  S.Select.ApplyToPort();
  EXPECT_EQ(Fields(), Before);
  EXPECT_EQ(Device.CallNames(), Strings{"SetCommState"});
  EXPECT_EQ(Device.Calls()[0].Dcb.fRtsControl, platform::RTS_CONTROL_TOGGLE);
}

TEST(TComSelect, CustomBaudRateRunsThePortAtItsCustomRate) {
  fakes::TScriptedSerial Device;
  platform::TScopedSerialApi UseDevice(Device);
  TComPort Port(nullptr);
  // Set before opening; choosing the Custom entry must run the line at this rate, and 250000 is
  // the value the DCB is checked for.
  Port.SetCustomBaudRate(250000);
  Port.SetEvents({});  // no monitor: its waits would land among the calls looked at
  Port.OpenPort();
  TSelectOnList S(cpBaudRate, &Port);
  Device.ClearCalls();
  S.Select.ChooseText("Custom");
  S.Select.ApplyToPort();
  EXPECT_EQ(Port.BaudRate(), brCustom);
  ASSERT_EQ(Device.CallNames(), Strings{"SetCommState"});
  EXPECT_EQ(Device.Calls()[0].Dcb.BaudRate, 250000u);
}

// Index is the entry's position in the list, Chosen is the value stored. Data bits are never set,
// and the test expects dbEight at index 3 from the port's default.
TEST(TComSelect, ReadingThePortGivesThePositionAndTakesTheEntry) {
  TComPort Port(nullptr);
  Port.SetBaudRate(br115200);
  Port.SetStopBits(sbOne5StopBits);
  Port.Parity().SetBits(prMark);
  Port.FlowControl().SetFlowControl(fcSoftware);
  const struct {
    TComProperty Kind;
    int Index;
    int Chosen;
  } Cases[] = {
      {cpBaudRate, 13, br115200}, {cpDataBits, 3, dbEight},       {cpStopBits, 1, sbOne5StopBits},
      {cpParity, 3, prMark},      {cpFlowControl, 1, fcSoftware},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(static_cast<int>(Case.Kind));
    TSelectOnList S(Case.Kind);
    EXPECT_EQ(S.Select.ReadFromPort(), std::nullopt) << "no port bound";
    S.Select.SetComPort(&Port);
    EXPECT_EQ(S.Select.ReadFromPort(), Case.Index);
    EXPECT_EQ(Chosen(S.Select), Case.Chosen);
  }
}

TEST(TComSelect, EntriesMatchThePortValueInAnyLetterCase) {
  TComPort Port(nullptr);
  Port.FlowControl().SetFlowControl(fcNone);
  TSelectOnList S(cpFlowControl, &Port);
  // The list is replaced with texts in mixed letter case; "nONE" at index 2 still matches fcNone.
  S.List.Clear();
  for (const char* Text : {"HARDWARE", "software", "nONE", "custom"}) S.List.Add(Text);
  EXPECT_EQ(S.Select.ReadFromPort(), 2);
  EXPECT_EQ(S.Select.ChosenFlowControl(), fcNone);
  S.List.Clear();
  S.List.Add("Non");
  S.List.Add("None ");
  // "Non" is a prefix and "None " has a trailing space, so neither matches and nothing is
  // selected.
  EXPECT_EQ(S.Select.ReadFromPort(), -1) << "only whole texts match";
}

TEST(TComSelect, PortValueNotListedSelectsNothingAndKeepsTheChoice) {
  // The port list is read through this hive, where COM3 and COM4 are mapped, so they are expected
  // as the first two entries.
  fakes::TComNameHive Hive;
  Hive.Map("COM3", Hive.Folder() / "dev3");
  Hive.Map("COM4", Hive.Folder() / "dev4");
  TComPort Port(nullptr);
  Port.SetPort("COM96");  // mapped nowhere, and no machine has a ttyS95
  TSelectOnList S(cpPort);
  ASSERT_GE(S.List.Count(), 2);
  EXPECT_EQ(S.List.Strings(0), "COM3");
  EXPECT_EQ(S.List.Strings(1), "COM4");
  S.Select.ChooseText("COM4");
  S.Select.SetComPort(&Port);
  // COM96 is not listed, so -1 is returned and the earlier choice of COM4 is kept.
  EXPECT_EQ(S.Select.ReadFromPort(), -1);
  EXPECT_EQ(S.Select.ChosenPort(), "COM4");
  Port.SetPort("com3");
  // "com3" matches entry 0 regardless of letter case, and the chosen port takes the list's
  // spelling, "COM3".
  EXPECT_EQ(S.Select.ReadFromPort(), 0);
  EXPECT_EQ(S.Select.ChosenPort(), "COM3");
}

TEST(TComSelect, FailingPortListLeavesTheListEmpty) {
  fakes::TComNameHive Hive;
  // A hive file that holds only the key header makes port enumeration fail, with system code 1009
  // as the test expects.
  test_support::WriteFileBytes(Hive.Folder() / "vyx_darodi/HKEY_LOCAL_MACHINE.reg",
                               "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n");
  TSelectOnList S(cpParity);
  EXPECT_TRUE(RaisesComPortError([&] { S.Select.BindProperty(cpPort); }, peEnumPorts, 1009,
                                 "EnumPorts function failed (win error code: 1009)"));
  EXPECT_EQ(S.List.Count(), 0);
  // The list stays empty after the throw, and the kind is still switched to cpPort.
  EXPECT_EQ(S.Select.ComProperty(), cpPort);
}

TEST(TComSelect, AutoApplyWritesEachChoiceAndLetsAFailureThrough) {
  fakes::TScriptedSerial Device;
  platform::TScopedSerialApi UseDevice(Device);
  TComPort Port(nullptr);
  TSelectOnList S(cpParity, &Port);
  // With AutoApply on, each ChooseText writes into the port at once; before the port is opened it
  // only stores the value.
  S.Select.SetAutoApply(true);
  S.Select.ChooseText("Even");
  EXPECT_EQ(Port.Parity().Bits(), prEven);
  Port.OpenPort();
  // The next SetCommState fails with code 31, and the exception comes out of ChooseText itself.
  Device.FailCall("SetCommState", 31);
  EXPECT_TRUE(RaisesComPortError([&] { S.Select.ChooseText("Mark"); }, peSetCommState, 31,
                                 "SetCommState function failed (win error code: 31)"));
  EXPECT_EQ(S.Select.ChosenParity(), prMark) << "the choice stays";
  EXPECT_EQ(Port.Parity().Bits(), prMark) << "the port keeps the value it stored";
}

TEST(TComSelect, DestroyedPortUnbindsTheSelector) {
  // A counting port, destroyed through reset() while the selector is still bound to it.
  auto Port = std::make_unique<TCountingPort>(nullptr);
  TSelectOnList S(cpDataBits, Port.get());
  int Notices = 0;
  S.Select.SetOnPortRemoved([&] { ++Notices; });
  S.Select.ChooseText("6");
  Port.reset();
  // Destroying the bound port sends exactly one notice and clears ComPort(); the choice made
  // before is kept.
  EXPECT_EQ(Notices, 1);
  EXPECT_EQ(S.Select.ComPort(), nullptr);
  EXPECT_EQ(S.Select.ChosenDataBits(), dbSix) << "the choice is not touched";
  S.Select.ApplyToPort();  // writes nowhere
  EXPECT_EQ(S.Select.ReadFromPort(), std::nullopt);

  // Rebinding moves the notice to the new port; the old one no longer reaches the selector.
  TComPort Kept(nullptr);
  auto Dropped = std::make_unique<TComPort>(nullptr);
  S.Select.SetComPort(Dropped.get());
  // Rebinding to Kept means destroying Dropped afterwards sends no notice, so the count stays 1.
  S.Select.SetComPort(&Kept);
  Dropped.reset();
  EXPECT_EQ(S.Select.ComPort(), &Kept);
  EXPECT_EQ(Notices, 1);

  // A selector destroyed first leaves nothing behind in the port.
  auto Outlived = std::make_unique<TComPort>(nullptr);
  { TSelectOnList Gone(cpParity, Outlived.get()); }
  // The selector is already gone; this passes only if destroying the port does not reach that
  // selector.
  Outlived.reset();
}

}  // namespace
}  // namespace cport
