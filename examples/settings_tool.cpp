// Settings tool: the settings' text forms, and a port's settings section of an INI file.
//
//   settings_tool texts
//       prints the text form of every value of every setting
//   settings_tool write INI_FILE [--section NAME] [--all] [KEY=VALUE ...]
//       reads the section (TComPort::ReadSettings: a missing file or key keeps the default), sets
//       the given settings from their text forms ("BaudRate=115200", "Parity=Even",
//       "EventChar=#13"), writes them back with TComPort::WriteSettings (the basic group, or with
//       --all every group) and prints the section as the file now holds it
//   settings_tool read INI_FILE [--section NAME]
//       reads the section with TComPort::ReadSettings and prints every setting's text form
//
// The section is named after the port component (default "VYX", as in VYX.INI). Writing touches
// only the keys of that section; every other byte of the file stays as it was.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comport/CPort.h"

namespace {

using cport::TCustomComPort;

// One setting by its key, read and written through its text form.
struct TSetting {
  const char* Key;
  std::function<std::string(const TCustomComPort&)> Get;
  std::function<void(TCustomComPort&, const std::string&)> Set;
};

std::string Number(std::int32_t Value) {
  return std::to_string(Value);
}
std::int32_t NumberFrom(const std::string& Text) {
  return static_cast<std::int32_t>(std::strtol(Text.c_str(), nullptr, 0));
}

// Every setting, in the order the settings store writes them.
const std::vector<TSetting>& Settings() {
  using namespace cport;
  using P = TCustomComPort;
  using T = const std::string&;
  static const std::vector<TSetting> Table = {
      {"Port", [](const P& C) { return C.Port(); }, [](P& C, T V) { C.SetPort(V); }},
      {"BaudRate", [](const P& C) { return TextFromBaudRate(C.BaudRate()); },
       [](P& C, T V) { C.SetBaudRate(BaudRateFromText(V)); }},
      {"CustomBaudRate", [](const P& C) { return Number(C.CustomBaudRate()); },
       [](P& C, T V) { C.SetCustomBaudRate(NumberFrom(V)); }},
      {"StopBits", [](const P& C) { return TextFromStopBits(C.StopBits()); },
       [](P& C, T V) { C.SetStopBits(StopBitsFromText(V)); }},
      {"DataBits", [](const P& C) { return TextFromDataBits(C.DataBits()); },
       [](P& C, T V) { C.SetDataBits(DataBitsFromText(V)); }},
      {"Parity", [](const P& C) { return TextFromParity(C.Parity().Bits()); },
       [](P& C, T V) { C.Parity().SetBits(ParityFromText(V)); }},
      {"FlowControl", [](const P& C) { return TextFromFlowControl(C.FlowControl().FlowControl()); },
       [](P& C, T V) { C.FlowControl().SetFlowControl(FlowControlFromText(V)); }},
      {"EventChar", [](const P& C) { return TextFromChar(C.EventChar()); },
       [](P& C, T V) { C.SetEventChar(CharFromText(V)); }},
      {"DiscardNull", [](const P& C) { return TextFromBool(C.DiscardNull()); },
       [](P& C, T V) { C.SetDiscardNull(BoolFromText(V)); }},
      {"Parity.Check", [](const P& C) { return TextFromBool(C.Parity().Check()); },
       [](P& C, T V) { C.Parity().SetCheck(BoolFromText(V)); }},
      {"Parity.Replace", [](const P& C) { return TextFromBool(C.Parity().Replace()); },
       [](P& C, T V) { C.Parity().SetReplace(BoolFromText(V)); }},
      {"Parity.ReplaceChar", [](const P& C) { return TextFromChar(C.Parity().ReplaceChar()); },
       [](P& C, T V) { C.Parity().SetReplaceChar(CharFromText(V)); }},
      {"Buffer.OutputSize", [](const P& C) { return Number(C.Buffer().OutputSize()); },
       [](P& C, T V) { C.Buffer().SetOutputSize(NumberFrom(V)); }},
      {"Buffer.InputSize", [](const P& C) { return Number(C.Buffer().InputSize()); },
       [](P& C, T V) { C.Buffer().SetInputSize(NumberFrom(V)); }},
      {"Timeouts.ReadInterval", [](const P& C) { return Number(C.Timeouts().ReadInterval()); },
       [](P& C, T V) { C.Timeouts().SetReadInterval(NumberFrom(V)); }},
      {"Timeouts.ReadTotalConstant",
       [](const P& C) { return Number(C.Timeouts().ReadTotalConstant()); },
       [](P& C, T V) { C.Timeouts().SetReadTotalConstant(NumberFrom(V)); }},
      {"Timeouts.ReadTotalMultiplier",
       [](const P& C) { return Number(C.Timeouts().ReadTotalMultiplier()); },
       [](P& C, T V) { C.Timeouts().SetReadTotalMultiplier(NumberFrom(V)); }},
      {"Timeouts.WriteTotalConstant",
       [](const P& C) { return Number(C.Timeouts().WriteTotalConstant()); },
       [](P& C, T V) { C.Timeouts().SetWriteTotalConstant(NumberFrom(V)); }},
      {"Timeouts.WriteTotalMultiplier",
       [](const P& C) { return Number(C.Timeouts().WriteTotalMultiplier()); },
       [](P& C, T V) { C.Timeouts().SetWriteTotalMultiplier(NumberFrom(V)); }},
      {"FlowControl.ControlRTS",
       [](const P& C) { return TextFromRTSControl(C.FlowControl().ControlRTS()); },
       [](P& C, T V) { C.FlowControl().SetControlRTS(RTSControlFromText(V)); }},
      {"FlowControl.ControlDTR",
       [](const P& C) { return TextFromDTRControl(C.FlowControl().ControlDTR()); },
       [](P& C, T V) { C.FlowControl().SetControlDTR(DTRControlFromText(V)); }},
      {"FlowControl.DSRSensitivity",
       [](const P& C) { return TextFromBool(C.FlowControl().DSRSensitivity()); },
       [](P& C, T V) { C.FlowControl().SetDSRSensitivity(BoolFromText(V)); }},
      {"FlowControl.OutCTSFlow",
       [](const P& C) { return TextFromBool(C.FlowControl().OutCTSFlow()); },
       [](P& C, T V) { C.FlowControl().SetOutCTSFlow(BoolFromText(V)); }},
      {"FlowControl.OutDSRFlow",
       [](const P& C) { return TextFromBool(C.FlowControl().OutDSRFlow()); },
       [](P& C, T V) { C.FlowControl().SetOutDSRFlow(BoolFromText(V)); }},
      {"FlowControl.TxContinueOnXoff",
       [](const P& C) { return TextFromBool(C.FlowControl().TxContinueOnXoff()); },
       [](P& C, T V) { C.FlowControl().SetTxContinueOnXoff(BoolFromText(V)); }},
      {"FlowControl.XonXoffIn",
       [](const P& C) { return TextFromBool(C.FlowControl().XonXoffIn()); },
       [](P& C, T V) { C.FlowControl().SetXonXoffIn(BoolFromText(V)); }},
      {"FlowControl.XonXoffOut",
       [](const P& C) { return TextFromBool(C.FlowControl().XonXoffOut()); },
       [](P& C, T V) { C.FlowControl().SetXonXoffOut(BoolFromText(V)); }},
      {"FlowControl.XoffChar", [](const P& C) { return TextFromChar(C.FlowControl().XoffChar()); },
       [](P& C, T V) { C.FlowControl().SetXoffChar(CharFromText(V)); }},
      {"FlowControl.XonChar", [](const P& C) { return TextFromChar(C.FlowControl().XonChar()); },
       [](P& C, T V) { C.FlowControl().SetXonChar(CharFromText(V)); }},
  };
  return Table;
}

const TSetting* FindSetting(std::string_view Key) {
  for (const TSetting& Setting : Settings())
    if (cport::SameTextIgnoringCase(Setting.Key, Key)) return &Setting;
  return nullptr;
}

[[noreturn]] void Usage(const char* Why) {
  std::fprintf(stderr,
               "%s\nusage: settings_tool texts\n"
               "       settings_tool write INI_FILE [--section NAME] [--all] [KEY=VALUE ...]\n"
               "       settings_tool read INI_FILE [--section NAME]\n",
               Why);
  std::exit(2);
}

template <std::size_t N>
void PrintTable(const char* Name, const std::array<std::string_view, N>& Texts) {
  std::printf("%s:", Name);
  for (std::string_view Text : Texts)
    std::printf(" \"%.*s\"", static_cast<int>(Text.size()), Text.data());
  std::printf("\n");
}

void PrintTexts() {
  PrintTable("BaudRate", cport::BaudRateTexts);
  PrintTable("StopBits", cport::StopBitsTexts);
  PrintTable("DataBits", cport::DataBitsTexts);
  PrintTable("Parity", cport::ParityTexts);
  PrintTable("FlowControl", cport::FlowControlTexts);
  PrintTable("FlowControl.ControlDTR", cport::DTRControlTexts);
  PrintTable("FlowControl.ControlRTS", cport::RTSControlTexts);
  std::printf("flags: \"%s\" \"%s\"\n", cport::TextFromBool(true).c_str(),
              cport::TextFromBool(false).c_str());
  std::printf("characters: 'A' is \"%s\", carriage return \"%s\", Xon \"%s\", code 0 \"%s\"\n",
              cport::TextFromChar('A').c_str(), cport::TextFromChar('\r').c_str(),
              cport::TextFromChar(17).c_str(), cport::TextFromChar(0).c_str());
  std::printf("reading back is tolerant: \"even\" gives %s, \"fast\" gives %s (the fallback)\n",
              cport::TextFromParity(cport::ParityFromText("even")).c_str(),
              cport::TextFromBaudRate(cport::BaudRateFromText("fast")).c_str());
}

// Prints the section's lines as the file holds them, from its header to the next section.
void PrintSection(const std::string& File, const std::string& Section) {
  std::ifstream In(File, std::ios::binary);
  std::string Line;
  bool Inside = false;
  while (std::getline(In, Line)) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    const std::size_t First = Line.find_first_not_of(" \t");
    if (First != std::string::npos && Line[First] == '[') {
      const std::size_t Close = Line.find(']', First);
      const std::string Name =
          Line.substr(First + 1, Close == std::string::npos ? 0 : Close - First - 1);
      Inside = cport::SameTextIgnoringCase(Name, Section);
    }
    if (Inside) std::printf("%s\n", Line.c_str());
  }
}

}  // namespace

int main(int Argc, char** Argv) {
  if (Argc < 2) Usage("no command");
  const std::string_view Command = Argv[1];
  if (Command == "texts") {
    PrintTexts();
    return 0;
  }
  if (Command != "write" && Command != "read") Usage("unknown command");
  if (Argc < 3) Usage("no INI file named");
  const std::string File = Argv[2];

  cport::TComPort Port(nullptr);
  Port.SetName("VYX");
  bool All = Command == "read";
  std::vector<std::string> Assignments;
  for (int I = 3; I < Argc; ++I) {
    const std::string_view Arg = Argv[I];
    if (Arg == "--section" && I + 1 < Argc)
      Port.SetName(Argv[++I]);
    else if (Arg == "--all" && Command == "write")
      All = true;
    else if (Command == "write" && Arg.find('=') != std::string_view::npos)
      Assignments.emplace_back(Arg);
    else
      Usage("unknown argument");
  }
  if (All)
    Port.SetSavedGroups({cport::sgBasic, cport::sgFlowControl, cport::sgBuffer, cport::sgTimeouts,
                         cport::sgParity, cport::sgOthers});

  try {
    if (Command == "write") {
      // What the section holds already stays, so that a write of one key keeps the port's name.
      Port.ReadSettings(cport::ssIniFile, File);
      for (const std::string& Assignment : Assignments) {
        const std::size_t Equals = Assignment.find('=');
        const TSetting* Setting = FindSetting(std::string_view(Assignment).substr(0, Equals));
        if (Setting == nullptr) Usage("unknown setting");
        // The text forms never fail: a text that names no value gives the conversion's fallback.
        Setting->Set(Port, Assignment.substr(Equals + 1));
      }
      Port.WriteSettings(cport::ssIniFile, File);
      PrintSection(File, Port.Name());
    } else {
      Port.ReadSettings(cport::ssIniFile, File);
      std::printf("[%s] as read:\n", Port.Name().c_str());
      for (const TSetting& Setting : Settings())
        std::printf("%s=%s\n", Setting.Key, Setting.Get(Port).c_str());
    }
  } catch (const cport::EComPort& Error) {
    // Saving and loading fail as a whole, with code 16 or 17: nothing was half written.
    std::fprintf(stderr, "settings_tool: %s: %s\n", File.c_str(), Error.what());
    return 1;
  }
  return 0;
}
