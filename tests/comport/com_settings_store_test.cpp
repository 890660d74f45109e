// Saving and loading a port's settings: real INI files and registry hives in temporary folders,
// the exact bytes and key order they hold, the readers' defaults and fallbacks, and the failures.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "comport/CPort.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "tests/comport/com_test_support.h"
#include "tests/fakes/test_support.h"

namespace cport {
namespace {

using testing::ApplyDesignSettings;

using test_support::FileExists;
using test_support::ReadFileBytes;
using test_support::TScopedEnv;
using test_support::TTempDir;
using test_support::WriteFileBytes;
using testing::RaisesComPortError;
using Strings = std::vector<std::string>;
using namespace std::string_literals;

// The six groups passed to SetSavedGroups in the round-trip tests, so that every key in
// AllKeysInOrder is walked.
const TSettingGroups AllGroups{sgBasic, sgFlowControl, sgBuffer, sgTimeouts, sgParity, sgOthers};

// Every key in the order the stores hold them, written out here on its own so that a slip in the
// component's table shows.
const Strings AllKeysInOrder = {
    "Port",
    "BaudRate",
    "CustomBaudRate",
    "StopBits",
    "DataBits",
    "Parity",
    "FlowControl",
    "EventChar",
    "DiscardNull",
    "Parity.Check",
    "Parity.Replace",
    "Parity.ReplaceChar",
    "Buffer.OutputSize",
    "Buffer.InputSize",
    "Timeouts.ReadInterval",
    "Timeouts.ReadTotalConstant",
    "Timeouts.ReadTotalMultiplier",
    "Timeouts.WriteTotalConstant",
    "Timeouts.WriteTotalMultiplier",
    "FlowControl.ControlRTS",
    "FlowControl.ControlDTR",
    "FlowControl.DSRSensitivity",
    "FlowControl.OutCTSFlow",
    "FlowControl.OutDSRFlow",
    "FlowControl.TxContinueOnXoff",
    "FlowControl.XonXoffIn",
    "FlowControl.XonXoffOut",
    "FlowControl.XoffChar",
    "FlowControl.XonChar",
};
// These keys are stored as REG_DWORD in a hive, and every other key is stored as a string; the
// registry round trip checks both halves of this.
const Strings IntegerKeys = {"CustomBaudRate",
                             "Buffer.OutputSize",
                             "Buffer.InputSize",
                             "Timeouts.ReadInterval",
                             "Timeouts.ReadTotalConstant",
                             "Timeouts.ReadTotalMultiplier",
                             "Timeouts.WriteTotalConstant",
                             "Timeouts.WriteTotalMultiplier"};

// Every stored setting of a port, read through its getters, one per line.
std::string Snapshot(const TCustomComPort& P) {
  // Code goes through unsigned char so that a character such as 200 prints as 200 and not as a
  // negative number. Enum values pass through int{} so they print as numbers.
  std::ostringstream S;
  const auto Code = [](char C) { return static_cast<int>(static_cast<unsigned char>(C)); };
  const TComFlowControl& F = P.FlowControl();
  const TComTimeouts& T = P.Timeouts();
  // The FlowControl preset itself is not printed, only the separate flow-control settings, so
  // tests that care about the preset check it on their own.
  S << "Port " << P.Port() << "\nBaudRate " << int{P.BaudRate()} << "\nCustomBaudRate "
    << P.CustomBaudRate() << "\nStopBits " << int{P.StopBits()} << "\nDataBits "
    << int{P.DataBits()} << "\nParity " << int{P.Parity().Bits()} << "\nEventChar "
    << Code(P.EventChar()) << "\nDiscardNull " << P.DiscardNull() << "\nParity.Check "
    << P.Parity().Check() << "\nParity.Replace " << P.Parity().Replace() << "\nParity.ReplaceChar "
    << Code(P.Parity().ReplaceChar()) << "\nBuffer " << P.Buffer().OutputSize() << " "
    << P.Buffer().InputSize() << "\nTimeouts " << T.ReadInterval() << " " << T.ReadTotalConstant()
    << " " << T.ReadTotalMultiplier() << " " << T.WriteTotalConstant() << " "
    << T.WriteTotalMultiplier() << "\nControlRTS " << int{F.ControlRTS()} << "\nControlDTR "
    << int{F.ControlDTR()} << "\nDSRSensitivity " << F.DSRSensitivity() << "\nOutCTSFlow "
    << F.OutCTSFlow() << "\nOutDSRFlow " << F.OutDSRFlow() << "\nTxContinueOnXoff "
    << F.TxContinueOnXoff() << "\nXonXoffIn " << F.XonXoffIn() << "\nXonXoffOut " << F.XonXoffOut()
    << "\nXoffChar " << Code(F.XoffChar()) << "\nXonChar " << Code(F.XonChar()) << "\n";
  return S.str();
}

// A value other than the default for every stored setting; the flow-control settings form no
// preset, so only their own keys can bring them back.
void ApplyUnusualSettings(TComPort& Port) {
  // The name picks the INI section and the last part of the registry key, as the "[VYX]" section
  // and the "...\VYX]" key lines in the tests show.
  Port.SetName("VYX");
  Port.SetSavedGroups(AllGroups);
  Port.SetPort("COM12");
  // A custom rate makes CustomBaudRate one of the keys that are written.
  Port.SetBaudRate(brCustom);
  Port.SetCustomBaudRate(31250);
  Port.SetStopBits(sbTwoStopBits);
  Port.SetDataBits(dbSeven);
  Port.Parity().SetBits(prEven);
  Port.SetEventChar('\n');
  Port.SetDiscardNull(true);
  Port.Parity().SetCheck(true);
  Port.Parity().SetReplace(true);
  Port.Parity().SetReplaceChar('?');
  Port.Buffer().SetOutputSize(4096);
  Port.Buffer().SetInputSize(2048);
  Port.Timeouts().SetReadInterval(50);
  Port.Timeouts().SetReadTotalConstant(60);
  Port.Timeouts().SetReadTotalMultiplier(70);
  Port.Timeouts().SetWriteTotalConstant(80);
  Port.Timeouts().SetWriteTotalMultiplier(90);
  TComFlowControl& F = Port.FlowControl();
  F.SetControlRTS(rtsToggle);
  F.SetControlDTR(dtrEnable);
  F.SetDSRSensitivity(true);
  F.SetOutCTSFlow(false);
  F.SetOutDSRFlow(true);
  F.SetTxContinueOnXoff(true);
  F.SetXonXoffIn(true);
  F.SetXonXoffOut(false);
  // 200 is above the ASCII range, so the writer has to store it in the "#200" code form.
  F.SetXoffChar(static_cast<char>(200));
  F.SetXonChar('A');
}

// The key names of an INI text's lines that hold an equals sign, in order.
Strings IniKeys(const std::string& Text) {
  // Only the text before the first '=' is kept. Section headers, comments and blank lines hold no
  // '=' and are skipped, and keys from every section are collected, not only from one.
  Strings Keys;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);)
    if (const auto Eq = Line.find('='); Eq != std::string::npos) Keys.push_back(Line.substr(0, Eq));
  return Keys;
}

// The values of one key of a .reg text: each name, and whether it is a REG_DWORD.
std::vector<std::pair<std::string, bool>> HiveValues(const std::string& Text,
                                                     const std::string& KeyLine) {
  std::vector<std::pair<std::string, bool>> Values;
  std::istringstream In(Text);
  bool Inside = false;
  // Inside follows whether the latest section header equals KeyLine exactly. Value lines start
  // with a quote, and the name runs up to the next quote. For example, "\"Port\"=\"COM6\"" gives
  // ("Port", false), while "\"Buffer.InputSize\"=dword:..." gives true.
  for (std::string Line; std::getline(In, Line);) {
    if (!Line.empty() && Line[0] == '[') {
      Inside = Line == KeyLine;
      continue;
    }
    if (!Inside || Line.size() < 2 || Line[0] != '"') continue;
    const auto Close = Line.find('"', 1);
    const std::string Name = Line.substr(1, Close - 1);
    Values.emplace_back(Name, Line.compare(Close + 1, 7, "=dword:") == 0);
  }
  return Values;
}

// Real files in a temporary folder; the two registry roots are hive files in it.
class SettingsStore : public ::testing::Test {
 protected:
  // The two folders match the environment members below: the local-machine hive lives under
  // XDG_CONFIG_DIRS ("sys") and the current-user hive under XDG_CONFIG_HOME ("home").
  SettingsStore() {
    std::filesystem::create_directories(FDir / "sys/vyx_darodi");
    std::filesystem::create_directories(FDir / "home/vyx_darodi");
  }
  std::string Hklm() const { return FDir / "sys/vyx_darodi/HKEY_LOCAL_MACHINE.reg"; }
  std::string Hkcu() const { return FDir / "home/vyx_darodi/HKEY_CURRENT_USER.reg"; }

  // FDir is declared first because the environment members and FIni are built from its path.
  TTempDir FDir;
  TScopedEnv FSystem{"XDG_CONFIG_DIRS", FDir / "sys"};
  TScopedEnv FUser{"XDG_CONFIG_HOME", FDir / "home"};
  std::string FIni = FDir / "VYX.INI";
};

// A new file gets "\n" line ends. There is no CustomBaudRate line, because the design rate is not
// custom.
TEST_F(SettingsStore, DesignSettingsWriteTheSevenLinesIntoANewFile) {
  TComPort Port(nullptr);
  ApplyDesignSettings(Port);
  Port.SetPort("COM3");
  Port.WriteSettings(ssIniFile, FIni);
  EXPECT_EQ(ReadFileBytes(FIni),
            "[VYX]\n"
            "Port=COM3\n"
            "BaudRate=115200\n"
            "StopBits=1\n"
            "DataBits=8\n"
            "Parity=None\n"
            "FlowControl=Hardware\n");
}

// A text with each "\n" turned into the given line end.
std::string WithLineEnds(const std::string& Text, const std::string& LineEnd) {
  std::string Out;
  // For example, "a\nb" with "\r\n" becomes "a\r\nb".
  for (char C : Text) Out += C == '\n' ? LineEnd : std::string(1, C);
  return Out;
}

// Only Port, BaudRate, StopBits, DataBits, Parity and FlowControl change, each on its own line.
// Other keys of the section keep their places, CustomBaudRate stays although the rate is no longer
// custom, and the equal keys in [General] and [Other] are left alone. The file's own line ends are
// kept.
TEST_F(SettingsStore, DesignSettingsReplaceOnlyTheSixValuesOfAnExistingSection) {
  const std::string Before =
      "; VYX settings\n"
      "[General]\n"
      "Port=COM9\n"
      "Lingua=it\n"
      "\n"
      "[VYX]\n"
      "Port=COM6\n"
      "Timeouts.ReadInterval=10\n"
      "BaudRate=9600\n"
      "StopBits=2\n"
      "CustomBaudRate=31250\n"
      "DataBits=7\n"
      "Parity=Even\n"
      "FlowControl=None\n"
      "Buffer.InputSize=100\n"
      "\n"
      "[Other]\n"
      "BaudRate=300\n";
  const std::string After =
      "; VYX settings\n"
      "[General]\n"
      "Port=COM9\n"
      "Lingua=it\n"
      "\n"
      "[VYX]\n"
      "Port=COM3\n"
      "Timeouts.ReadInterval=10\n"
      "BaudRate=115200\n"
      "StopBits=1\n"
      "CustomBaudRate=31250\n"
      "DataBits=8\n"
      "Parity=None\n"
      "FlowControl=Hardware\n"
      "Buffer.InputSize=100\n"
      "\n"
      "[Other]\n"
      "BaudRate=300\n";
  // Files written on Linux, and files written on Windows, as VYX's own are.
  for (const std::string LineEnd : {"\n", "\r\n"}) {
    WriteFileBytes(FIni, WithLineEnds(Before, LineEnd));
    TComPort Port(nullptr);
    ApplyDesignSettings(Port);
    Port.SetPort("COM3");
    Port.WriteSettings(ssIniFile, FIni);
    EXPECT_EQ(ReadFileBytes(FIni), WithLineEnds(After, LineEnd))
        << LineEnd.size() << "-byte line ends";
  }
}

// Port is still written without SetPort, and the CustomBaudRate line follows the BaudRate line
// directly.
TEST_F(SettingsStore, CustomRateIsWrittenOnlyWhileTheRateIsCustom) {
  TComPort Port(nullptr);
  Port.SetName("VYX");
  Port.SetBaudRate(brCustom);
  Port.SetCustomBaudRate(31250);
  Port.WriteSettings(ssIniFile, FIni);
  EXPECT_EQ(IniKeys(ReadFileBytes(FIni)), (Strings{"Port", "BaudRate", "CustomBaudRate", "StopBits",
                                                   "DataBits", "Parity", "FlowControl"}));
  EXPECT_NE(ReadFileBytes(FIni).find("BaudRate=Custom\nCustomBaudRate=31250\n"), std::string::npos);
}

// The searches pin the value forms: integers in decimal, a character above 127 and a control
// character as "#code", the printable 'A' as itself, and true as "Yes".
TEST_F(SettingsStore, EveryGroupRoundTripsThroughAnIniFileInTheTableOrder) {
  TComPort Source(nullptr);
  ApplyUnusualSettings(Source);
  Source.WriteSettings(ssIniFile, FIni);
  const std::string Text = ReadFileBytes(FIni);
  EXPECT_EQ(IniKeys(Text), AllKeysInOrder);
  EXPECT_NE(Text.find("\nBuffer.OutputSize=4096\nBuffer.InputSize=2048\n"), std::string::npos);
  EXPECT_NE(Text.find("\nFlowControl.XoffChar=#200\nFlowControl.XonChar=A\n"), std::string::npos);
  EXPECT_NE(Text.find("\nEventChar=#10\nDiscardNull=Yes\n"), std::string::npos);

  TComPort Target(nullptr);
  Target.SetName("VYX");
  Target.SetSavedGroups(AllGroups);
  Target.ReadSettings(ssIniFile, FIni);
  // The reader starts from defaults, so only the stored keys can make the snapshots match.
  EXPECT_EQ(Snapshot(Target), Snapshot(Source));
}

// This is the same walk through a hive. The order matches the INI, only the integer keys are
// DWORDs, and a local-machine location leaves the current-user hive file unmade.
TEST_F(SettingsStore, EveryGroupRoundTripsThroughARegistryHiveInTheTableOrder) {
  TComPort Source(nullptr);
  ApplyUnusualSettings(Source);
  Source.WriteSettings(ssRegistry, "HKEY_LOCAL_MACHINE\\Software\\Falmoria");
  const auto Values =
      HiveValues(ReadFileBytes(Hklm()), "[HKEY_LOCAL_MACHINE\\Software\\Falmoria\\VYX]");
  Strings Names;
  for (const auto& [Name, IsDword] : Values) {
    Names.push_back(Name);
    const bool Integer =
        std::find(IntegerKeys.begin(), IntegerKeys.end(), Name) != IntegerKeys.end();
    EXPECT_EQ(IsDword, Integer) << Name;
  }
  EXPECT_EQ(Names, AllKeysInOrder);
  EXPECT_FALSE(FileExists(Hkcu()));

  TComPort Target(nullptr);
  Target.SetName("VYX");
  Target.SetSavedGroups(AllGroups);
  Target.ReadSettings(ssRegistry, "HKEY_LOCAL_MACHINE\\Software\\Falmoria");
  EXPECT_EQ(Snapshot(Target), Snapshot(Source));
}

// No case saves the basic group, so not even Port is written. Keys still follow the table order,
// so EventChar and DiscardNull come before the buffer keys.
TEST_F(SettingsStore, WritingStoresOnlyTheSavedGroups) {
  const struct {
    const char* Why;
    TSettingGroups Groups;
    Strings Keys;
  } Cases[] = {
      {"nothing saved", TSettingGroups{}, {}},
      {"buffer and others",
       TSettingGroups{sgBuffer, sgOthers},
       {"EventChar", "DiscardNull", "Buffer.OutputSize", "Buffer.InputSize"}},
      {"timeouts and parity",
       TSettingGroups{sgTimeouts, sgParity},
       {"Parity.Check", "Parity.Replace", "Parity.ReplaceChar", "Timeouts.ReadInterval",
        "Timeouts.ReadTotalConstant", "Timeouts.ReadTotalMultiplier", "Timeouts.WriteTotalConstant",
        "Timeouts.WriteTotalMultiplier"}},
  };
  for (const auto& Case : Cases) {
    // Removing the file gives each case a fresh start. With no groups saved, the expectation
    // accepts either no file or a file that holds no keys.
    std::filesystem::remove(FIni);
    TComPort Port(nullptr);
    Port.SetName("VYX");
    Port.SetSavedGroups(Case.Groups);
    Port.WriteSettings(ssIniFile, FIni);
    EXPECT_EQ(IniKeys(FileExists(FIni) ? ReadFileBytes(FIni) : ""), Case.Keys) << Case.Why;
  }
}

// Reading an INI file: each case starts from the unusual settings (or the same with another
// rate) and says what it expects to change.
TEST_F(SettingsStore, IniReadingTakesWhatParsesAndKeepsTheRest) {
  // Start runs on both ports and Change only on Expected, so Change lists exactly what the read
  // should alter. Every other setting must keep its unusual value.
  const struct {
    const char* Why;
    std::optional<std::string> File;  // nothing: no file at all
    std::function<void(TComPort&)> Start;
    std::function<void(TComPort&)> Change;
  } Cases[] = {
      {"absent file with a standard rate changes nothing", std::nullopt,
       [](TComPort& P) { P.SetBaudRate(br57600); }, [](TComPort&) {}},
      {"absent file with a custom rate sets the custom rate to 9600", std::nullopt, nullptr,
       [](TComPort& P) { P.SetCustomBaudRate(9600); }},
      {"absent section", "[Other]\nPort=COM9\nBaudRate=300\n", nullptr,
       [](TComPort& P) { P.SetCustomBaudRate(9600); }},
      {"empty port gives COM1", "[VYX]\nPort=\nBaudRate=Custom\nCustomBaudRate=31250\n", nullptr,
       [](TComPort& P) { P.SetPort("COM1"); }},
      {"port text is normalised", "[VYX]\nPort=com7\nBaudRate=Custom\nCustomBaudRate=31250\n",
       nullptr, [](TComPort& P) { P.SetPort("COM7"); }},
      {"unknown rate gives 9600 baud and leaves the custom rate", "[VYX]\nBaudRate=fast\n", nullptr,
       [](TComPort& P) { P.SetBaudRate(br9600); }},
      {"flags: only yes in any case is true",
       "[VYX]\nDiscardNull=TRUE\nParity.Check=yes\nParity.Replace=No\n"
       "FlowControl.OutCTSFlow=yEs\nFlowControl.XonXoffIn=1\n",
       [](TComPort& P) { P.Parity().SetCheck(false); },
       [](TComPort& P) {
         // Only the text "yes", in any letter case, reads as true: "TRUE", "No" and "1" all read
         // as false. CustomBaudRate falls back to 9600 because the file lacks it while the rate
         // stays custom.
         P.SetCustomBaudRate(9600);
         P.SetDiscardNull(false);
         P.Parity().SetCheck(true);
         P.Parity().SetReplace(false);
         P.FlowControl().SetOutCTSFlow(true);
         P.FlowControl().SetXonXoffIn(false);
       }},
      {"hexadecimal integer reads, text that is no number keeps the value",
       "[VYX]\nBaudRate=Custom\nCustomBaudRate=abc\nBuffer.InputSize=0x2000\n"
       "Buffer.OutputSize=abc\nTimeouts.ReadInterval=$10\nTimeouts.ReadTotalConstant=\n",
       nullptr,
       [](TComPort& P) {
         // "0x2000" reads as 8192 and "$10" as 16. "abc" and the empty text leave OutputSize at
         // 4096 and ReadTotalConstant at 60, while CustomBaudRate with "abc" ends up at 9600.
         P.SetCustomBaudRate(9600);
         P.Buffer().SetInputSize(8192);
         P.Timeouts().SetReadInterval(16);
       }},
      {"keys of a section in another letter case",
       "[vyx]\nport=COM4\nSTOPBITS=1.5\nbaudrate=CUSTOM\ncustombaudrate=250000\n", nullptr,
       [](TComPort& P) {
         // Section and key names match without regard to case, "1.5" gives sbOne5StopBits, and
         // "CUSTOM" keeps the rate custom, so 250000 is taken.
         P.SetPort("COM4");
         P.SetStopBits(sbOne5StopBits);
         P.SetCustomBaudRate(250000);
       }},
      {"the preset sets four flow-control settings, their own keys come after it",
       "[VYX]\nBaudRate=9600\nFlowControl=Software\nFlowControl.XonXoffIn=No\n", nullptr,
       [](TComPort& P) {
         // The preset is applied first, and then the XonXoffIn key overrides the one setting it
         // names.
         P.SetBaudRate(br9600);
         P.FlowControl().SetFlowControl(fcSoftware);
         P.FlowControl().SetXonXoffIn(false);
       }},
      {"binary junk around keys that parse, and a last line cut short",
       "\xFF\xFE\0junk\n[VYX]\nPort=COM4\n\0\x01\x02=\x03\nParity=\xFF\0\nStopBits=2"s, nullptr,
       [](TComPort& P) {
         // Lines with NUL or other bytes that form no known key are skipped. The "\xFF" parity
         // text gives prNone, and the last line, which has no line end, still reads as StopBits=2.
         P.SetPort("COM4");
         P.SetCustomBaudRate(9600);
         P.Parity().SetBits(prNone);
         P.SetStopBits(sbTwoStopBits);
       }},
      {"characters as codes and as themselves",
       "[VYX]\nEventChar=#0\nParity.ReplaceChar=#\nFlowControl.XonChar=#17\n"
       "FlowControl.XoffChar=\n",
       nullptr,
       [](TComPort& P) {
         // "#0" and "#17" are character codes, a lone "#" is the character itself, and an empty
         // value gives 0.
         P.SetCustomBaudRate(9600);
         P.SetEventChar(0);
         P.Parity().SetReplaceChar('#');
         P.FlowControl().SetXonChar(17);
         P.FlowControl().SetXoffChar(0);
       }},
  };
  // The read must never create the file; the FileExists check at the end of the loop holds it to
  // that.
  for (const auto& Case : Cases) {
    std::filesystem::remove(FIni);
    if (Case.File) WriteFileBytes(FIni, *Case.File);
    TComPort Port(nullptr), Expected(nullptr);
    for (TComPort* P : {&Port, &Expected}) {
      ApplyUnusualSettings(*P);
      if (Case.Start) Case.Start(*P);
    }
    Case.Change(Expected);
    Port.ReadSettings(ssIniFile, FIni);
    EXPECT_EQ(Snapshot(Port), Snapshot(Expected)) << Case.Why;
    EXPECT_EQ(Port.UpdateHold(), 0) << Case.Why;
    EXPECT_EQ(FileExists(FIni), Case.File.has_value()) << Case.Why;
  }
}

// The first part of the location picks the root without regard to case. Any other root, or an
// empty one, falls to the current user. A trailing backslash adds no empty level, and the port's
// name is appended as the last key.
TEST_F(SettingsStore, RegistryLocationsChooseTheRootAndTheKey) {
  const struct {
    const char* Location;
    bool LocalMachine;
    const char* KeyLine;
  } Cases[] = {
      {"HKEY_LOCAL_MACHINE\\Software\\Falmoria", true,
       "[HKEY_LOCAL_MACHINE\\Software\\Falmoria\\VYX]"},
      {"hkey_local_machine\\Software\\Falmoria", true,
       "[HKEY_LOCAL_MACHINE\\Software\\Falmoria\\VYX]"},
      {"HKEY_CURRENT_USER\\Software\\Falmoria\\", false,
       "[HKEY_CURRENT_USER\\Software\\Falmoria\\VYX]"},
      {"HKEY_CLASSES_ROOT\\Software", false, "[HKEY_CURRENT_USER\\Software\\VYX]"},
      {"\\Software", false, "[HKEY_CURRENT_USER\\Software\\VYX]"},
  };
  for (const auto& Case : Cases) {
    std::filesystem::remove(Hklm());
    std::filesystem::remove(Hkcu());
    TComPort Port(nullptr);
    ApplyDesignSettings(Port);
    Port.SetPort("COM5");
    Port.WriteSettings(ssRegistry, Case.Location);
    const std::string Written = Case.LocalMachine ? Hklm() : Hkcu();
    // The hive of the root that was not chosen must stay unmade.
    EXPECT_FALSE(FileExists(Case.LocalMachine ? Hkcu() : Hklm())) << Case.Location;
    const auto Values = HiveValues(FileExists(Written) ? ReadFileBytes(Written) : "", Case.KeyLine);
    // Design settings store the six basic values; CustomBaudRate is absent because the rate is not
    // custom.
    EXPECT_EQ(Values.size(), 6u) << Case.Location;
    // The empty check keeps a missing key from indexing an empty vector, so that case fails only
    // on the size check above.
    EXPECT_EQ(Values.empty() ? "" : Values[0].first, "Port") << Case.Location;

    TComPort Reader(nullptr);
    Reader.SetName("VYX");
    Reader.ReadSettings(ssRegistry, Case.Location);
    EXPECT_EQ(Reader.Port(), "COM5") << Case.Location;
    EXPECT_EQ(Reader.BaudRate(), br115200) << Case.Location;
  }
}

// Every write fails with 16. A location without a backslash reads an empty key and falls back to
// COM1 at 9600. A root with a trailing backslash fails the read with 17 and keeps COM5. No case
// makes either hive file.
TEST_F(SettingsStore, RegistryLocationsThatNameNoKeyFail) {
  const struct {
    const char* Location;
    bool ReadFails;  // a Location without a backslash reads as an empty key
  } Cases[] = {
      {"Software", false},
      {"HKEY_LOCAL_MACHINE", false},
      {"HKEY_LOCAL_MACHINE\\", true},
      {"hkey_current_user\\", true},
  };
  for (const auto& Case : Cases) {
    TComPort Port(nullptr);
    ApplyDesignSettings(Port);
    Port.SetPort("COM5");
    EXPECT_TRUE(RaisesComPortError([&] { Port.WriteSettings(ssRegistry, Case.Location); }, 16, -1,
                                   "Failed to store settings"))
        << Case.Location;
    if (Case.ReadFails) {
      EXPECT_TRUE(RaisesComPortError([&] { Port.ReadSettings(ssRegistry, Case.Location); }, 17, -1,
                                     "Failed to load settings"))
          << Case.Location;
      EXPECT_EQ(Port.Port(), "COM5") << Case.Location;
    } else {
      Port.ReadSettings(ssRegistry, Case.Location);
      EXPECT_EQ(Port.Port(), "COM1") << Case.Location;
      EXPECT_EQ(Port.BaudRate(), br9600) << Case.Location;
    }
    EXPECT_EQ(Port.UpdateHold(), 0) << Case.Location;
    EXPECT_FALSE(FileExists(Hklm())) << Case.Location;
    EXPECT_FALSE(FileExists(Hkcu())) << Case.Location;
  }
}

// Both ports start alike, and Expected then takes the fallbacks for the five basic values. The
// flow-control preset is checked on its own because Snapshot leaves it out, and it stays software.
TEST_F(SettingsStore, ReadingAnEmptyRegistryKeyCreatesItAndGivesTheFallbacks) {
  TComPort Port(nullptr), Expected(nullptr);
  for (TComPort* P : {&Port, &Expected}) {
    ApplyDesignSettings(*P);
    P->SetPort("COM3");
    P->SetStopBits(sbTwoStopBits);
    P->SetDataBits(dbSix);
    P->Parity().SetBits(prOdd);
    P->FlowControl().SetFlowControl(fcSoftware);
  }
  Expected.SetPort("COM1");
  Expected.SetBaudRate(br9600);
  Expected.SetStopBits(sbOneStopBit);
  Expected.SetDataBits(dbEight);
  Expected.Parity().SetBits(prNone);
  Port.ReadSettings(ssRegistry, "HKEY_LOCAL_MACHINE\\Software\\Falmoria");
  EXPECT_EQ(Snapshot(Port), Snapshot(Expected));
  EXPECT_EQ(Port.FlowControl().FlowControl(), fcSoftware);

  // The read created the key, but it wrote no values into it.
  platform::TRegistry Check;
  Check.SetRootKey(platform::HKEY_LOCAL_MACHINE);
  EXPECT_TRUE(Check.OpenKeyReadOnly("Software\\Falmoria\\VYX"));
  EXPECT_FALSE(Check.ValueExists("Port"));
}

// Setup writes three string values under the current user's key. The reads below fail at the first
// integer they find missing, after any keys before it were taken.
TEST_F(SettingsStore, AbsentRegistryIntegersFailTheReadAfterTheKeysBeforeThem) {
  platform::TRegistry Setup;
  Setup.SetRootKey(platform::HKEY_CURRENT_USER);
  ASSERT_TRUE(Setup.OpenKey("Software\\VYX", true));
  Setup.WriteString("Port", "COM8");
  Setup.WriteString("BaudRate", "Custom");
  Setup.WriteString("StopBits", "2");

  const struct {
    const char* Why;
    TSettingGroups Groups;
    const char* Port;
  } Cases[] = {
      // "CustomBaudRate" is missing while the rate just read is custom.
      {"basic group", TSettingGroups{sgBasic}, "COM8"},
      // Only the buffer keys are read, and the first of them is missing.
      {"buffer group", TSettingGroups{sgBuffer}, "COM3"},
      {"timeouts group", TSettingGroups{sgTimeouts}, "COM3"},
  };
  for (const auto& Case : Cases) {
    // For the buffer and timeouts cases, Port is outside the saved groups, so it keeps COM3; in
    // the basic case, COM8 was read before CustomBaudRate was found missing.
    TComPort Port(nullptr);
    ApplyDesignSettings(Port);
    Port.SetPort("COM3");
    Port.SetSavedGroups(Case.Groups);
    EXPECT_TRUE(
        RaisesComPortError([&] { Port.ReadSettings(ssRegistry, "HKEY_CURRENT_USER\\Software"); },
                           17, -1, "Failed to load settings"))
        << Case.Why;
    EXPECT_EQ(Port.Port(), Case.Port) << Case.Why;
    EXPECT_EQ(Port.UpdateHold(), 0) << Case.Why;
  }
  // With a rate that is not custom, the basic group reads without its integer.
  Setup.WriteString("BaudRate", "19200");
  // Once the stored rate is 19200, CustomBaudRate is not read, so the basic group reads in full.
  TComPort Port(nullptr);
  ApplyDesignSettings(Port);
  Port.ReadSettings(ssRegistry, "HKEY_CURRENT_USER\\Software");
  EXPECT_EQ(Port.BaudRate(), br19200);
  EXPECT_EQ(Port.StopBits(), sbTwoStopBits);
}

// All three paths fail with 16 and system code -1, the regular file keeps its bytes, and the
// missing folder is not created.
TEST_F(SettingsStore, WriteThatCannotBeDoneFailsWith16AndLeavesTheFile) {
  const std::string Regular = FDir / "regular";
  WriteFileBytes(Regular, "[VYX]\nPort=COM1\n");
  const struct {
    const char* Why;
    std::string Path;
  } Cases[] = {
      {"missing folder", FDir / "missing/VYX.INI"},
      {"path through a regular file", Regular + "/VYX.INI"},
      {"folder in place of the file", FDir.Path()},
  };
  for (const auto& Case : Cases) {
    TComPort Port(nullptr);
    ApplyDesignSettings(Port);
    EXPECT_TRUE(RaisesComPortError([&] { Port.WriteSettings(ssIniFile, Case.Path); }, 16, -1,
                                   "Failed to store settings"))
        << Case.Why;
  }
  EXPECT_EQ(ReadFileBytes(Regular), "[VYX]\nPort=COM1\n");
  EXPECT_FALSE(FileExists(FDir / "missing"));
}

TEST_F(SettingsStore, RegistryWriteThatCannotBeDoneFailsWith16) {
  // The user's hive lives under a regular file: no key can be created or written.
  const std::string Regular = FDir / "regular";
  WriteFileBytes(Regular, "x");
  // This overrides the fixture's XDG_CONFIG_HOME, so the current-user hive path runs through a
  // regular file.
  TScopedEnv User{"XDG_CONFIG_HOME", Regular};
  TComPort Port(nullptr);
  ApplyDesignSettings(Port);
  EXPECT_TRUE(
      RaisesComPortError([&] { Port.WriteSettings(ssRegistry, "HKEY_CURRENT_USER\\Software"); }, 16,
                         -1, "Failed to store settings"));
  EXPECT_EQ(ReadFileBytes(Regular), "x");
}

// A port that adds a key of its own to the INI walks, or fails after them.
class TExtendedPort : public TComPort {
 public:
  using TComPort::TComPort;
  // With Fail set, both overrides throw after their own key has been handled, inside the
  // component's batch.
  bool Fail = false;
  std::string ExtraValue = "1";

 protected:
  // The base writer runs first, so Extra comes after every base key, as the key list in the
  // extension test shows.
  void WriteIniSettings(platform::TIniFile& IniFile) override {
    TComPort::WriteIniSettings(IniFile);
    IniFile.WriteString(Name(), "Extra", ExtraValue);
    if (Fail) throw std::runtime_error("extension failed");
  }
  void ReadIniSettings(platform::TIniFile& IniFile) override {
    TComPort::ReadIniSettings(IniFile);
    // Extra is read back into EventChar through CharFromText, so the default ExtraValue "1" gives
    // '1'.
    SetEventChar(CharFromText(IniFile.ReadString(Name(), "Extra", "")));
    if (Fail) throw std::runtime_error("extension failed");
  }
};

// The extra key takes part in both walks. A throwing writer stores nothing at all, while a
// throwing reader keeps the port read before the throw, and both map the failure to the store or
// load code.
TEST_F(SettingsStore, OverriddenOperationsRunInsideAndTheirFailuresBecome16And17) {
  TExtendedPort Port(nullptr);
  ApplyDesignSettings(Port);
  Port.SetPort("COM3");
  Port.WriteSettings(ssIniFile, FIni);
  EXPECT_EQ(IniKeys(ReadFileBytes(FIni)), (Strings{"Port", "BaudRate", "StopBits", "DataBits",
                                                   "Parity", "FlowControl", "Extra"}));
  Port.SetPort("COM1");
  Port.ReadSettings(ssIniFile, FIni);
  EXPECT_EQ(Port.Port(), "COM3");
  EXPECT_EQ(Port.EventChar(), '1');

  Port.Fail = true;
  Port.SetPort("COM1");
  const std::string Stored = ReadFileBytes(FIni);
  EXPECT_TRUE(RaisesComPortError([&] { Port.WriteSettings(ssIniFile, FIni); }, 16, -1,
                                 "Failed to store settings"));
  EXPECT_EQ(ReadFileBytes(FIni), Stored);  // all or nothing: the keys before the failure too
  Port.SetPort("COM2");
  EXPECT_TRUE(RaisesComPortError([&] { Port.ReadSettings(ssIniFile, FIni); }, 17, -1,
                                 "Failed to load settings"));
  EXPECT_EQ(Port.Port(), "COM3");  // what was read before the failure stays
  EXPECT_EQ(Port.UpdateHold(), 0);
}

// A write that fails after some keys went into the batch stores none of them: the file keeps
// every byte, or stays absent.
TEST_F(SettingsStore, WriteThatFailsPartWayLeavesTheFileByteForByte) {
  // The file has CRLF line ends, a comment and a second section, so any partial write would show
  // in the bytes.
  const std::string Existing =
      "; VYX settings\r\n[VYX]\r\nPort=COM6\r\nBaudRate=9600\r\nStopBits=2\r\n[Other]\r\nA=1\r\n";
  const struct {
    const char* Why;
    std::optional<std::string> Before;  // nothing: no file
    bool Throw;
    std::string ExtraValue;
  } Cases[] = {
      {"an overriding writer throws after its key", Existing, true, "1"},
      {"a text the file cannot hold, after six keys", Existing, false, "1\r\n[Other]"},
      {"an overriding writer throws, no file yet", std::nullopt, true, "1"},
      {"a refused text, no file yet", std::nullopt, false, "1\n"},
  };
  for (const auto& Case : Cases) {
    // The cases without a prior file must start with none, and they must end with none too.
    std::filesystem::remove(FIni);
    if (Case.Before) WriteFileBytes(FIni, *Case.Before);
    TExtendedPort Port(nullptr);
    ApplyDesignSettings(Port);
    Port.SetPort("COM3");
    Port.Fail = Case.Throw;
    Port.ExtraValue = Case.ExtraValue;
    EXPECT_TRUE(RaisesComPortError([&] { Port.WriteSettings(ssIniFile, FIni); }, 16, -1,
                                   "Failed to store settings"))
        << Case.Why;
    if (Case.Before) {
      EXPECT_EQ(ReadFileBytes(FIni), *Case.Before) << Case.Why;
    } else {
      EXPECT_FALSE(FileExists(FIni)) << Case.Why;
    }
  }
}

// Root ignores permission bits, but not a read-only mount: the child process makes one in a
// mount namespace of its own, writes there and reports through its exit status.
TEST_F(SettingsStore, WriteIntoAReadOnlyFolderFailsWith16AndLeavesTheFile) {
  const std::string Folder = FDir / "ro";
  std::filesystem::create_directory(Folder);
  const std::string Path = Folder + "/VYX.INI";
  const std::string Before = "[VYX]\r\nPort=COM6\r\nBaudRate=9600\r\n";
  WriteFileBytes(Path, Before);

  // 77 marks a host where a private mount namespace cannot be made, and the parent skips on it.
  // The other codes are the outcomes listed in the final message.
  enum : int { Passed = 0, Refused = 77, NotRaised = 1, WrongError = 2, Changed = 3 };
  const pid_t Child = ::fork();
  ASSERT_NE(Child, -1);
  // The child gets its own mount namespace. It makes "/" private so its mounts do not reach the
  // parent, then bind-mounts the folder onto itself and remounts that read-only.
  if (Child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(Folder.c_str(), Folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, Folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      ::_exit(Refused);
    // Result stays NotRaised unless WriteSettings throws.
    int Result = NotRaised;
    try {
      TComPort Port(nullptr);
      ApplyDesignSettings(Port);
      Port.SetPort("COM3");
      Port.WriteSettings(ssIniFile, Path);
    } catch (const EComPort& E) {
      Result = E.PortErrorCode() == 16 && E.SystemErrorCode() == -1 ? Passed : WrongError;
    } catch (...) {
      Result = WrongError;
    }
    // The file is compared only when the right error was raised; reading still works through the
    // read-only mount.
    if (Result == Passed && ReadFileBytes(Path) != Before) Result = Changed;
    ::_exit(Result);
  }
  // WIFEXITED fails the test if the child died from a signal instead of exiting.
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  if (WEXITSTATUS(Status) == Refused)
    GTEST_SKIP() << "no private mount namespace here (unshare or mount refused), and root writes "
                    "through permission bits";
  EXPECT_EQ(WEXITSTATUS(Status), Passed)
      << "1: nothing raised, 2: another error, 3: the file changed";
  // The parent sees the same underlying file, so it confirms outside the namespace that the bytes
  // are unchanged.
  EXPECT_EQ(ReadFileBytes(Path), Before);
}

}  // namespace
}  // namespace cport
