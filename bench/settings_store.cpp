// WriteSettings of every group (29 keys) into a large INI file whose [VYX] section sits in the
// middle, at several file sizes. Each key is one rewrite of the whole file, as with the Windows
// profile functions, so the time per WriteSettings should grow linearly with the file's size.
// Every iteration changes every value, so no write can be skipped as unchanged. BM_WriteOneKey is
// one such rewrite on its own: WriteSettings should cost about 29 of them at every size.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "comport/CPort.h"
#include "platform/ini_file.h"

namespace {

const cport::TSettingGroups AllGroups{cport::sgBasic,    cport::sgFlowControl, cport::sgBuffer,
                                      cport::sgTimeouts, cport::sgParity,      cport::sgOthers};

// Two sets of settings that differ in every stored key.
void ApplySettings(cport::TComPort& Port, bool Second) {
  Port.SetPort(Second ? "COM4" : "COM3");
  Port.SetBaudRate(cport::brCustom);
  Port.SetCustomBaudRate(Second ? 250000 : 31250);
  Port.SetStopBits(Second ? cport::sbTwoStopBits : cport::sbOneStopBit);
  Port.SetDataBits(Second ? cport::dbSeven : cport::dbEight);
  Port.Parity().SetBits(Second ? cport::prEven : cport::prNone);
  Port.SetEventChar(Second ? 'E' : 'F');
  Port.SetDiscardNull(Second);
  Port.Parity().SetCheck(Second);
  Port.Parity().SetReplace(Second);
  Port.Parity().SetReplaceChar(Second ? '?' : '!');
  Port.Buffer().SetOutputSize(Second ? 4096 : 8192);
  Port.Buffer().SetInputSize(Second ? 2048 : 1024);
  cport::TComTimeouts& T = Port.Timeouts();
  T.SetReadInterval(Second ? 1 : 2);
  T.SetReadTotalConstant(Second ? 3 : 4);
  T.SetReadTotalMultiplier(Second ? 5 : 6);
  T.SetWriteTotalConstant(Second ? 7 : 8);
  T.SetWriteTotalMultiplier(Second ? 9 : 10);
  cport::TComFlowControl& F = Port.FlowControl();
  // Second: a custom combination; first: the hardware preset. The preset key differs too.
  F.SetControlRTS(Second ? cport::rtsToggle : cport::rtsHandshake);
  F.SetControlDTR(Second ? cport::dtrEnable : cport::dtrHandshake);
  F.SetDSRSensitivity(Second);
  F.SetOutCTSFlow(!Second);
  F.SetOutDSRFlow(Second);
  F.SetTxContinueOnXoff(Second);
  F.SetXonXoffIn(Second);
  F.SetXonXoffOut(false);
  F.SetXoffChar(Second ? 'X' : 'Y');
  F.SetXonChar(Second ? 'A' : 'B');
}

// A temporary folder removed with its contents.
class TBenchFolder {
 public:
  TBenchFolder() {
    std::string Pattern = (std::filesystem::temp_directory_path() / "vyx-bench-XXXXXX").string();
    if (::mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = Pattern;
  }
  ~TBenchFolder() {
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
  }
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

// About Bytes of other sections, [VYX] with every key, then as much again.
void WriteLargeIni(const std::filesystem::path& Path, std::int64_t Bytes) {
  std::ofstream Out(Path, std::ios::binary);
  std::int64_t Written = 0;
  int Section = 0;
  auto Filler = [&](std::int64_t Until) {
    while (Written < Until) {
      const std::string Head = "[Section" + std::to_string(Section++) + "]\n";
      Out << Head;
      Written += static_cast<std::int64_t>(Head.size());
      for (int Key = 0; Key < 20; ++Key) {
        const std::string Line = "Key" + std::to_string(Key) + "=some stored value " +
                                 std::to_string(Section * 20 + Key) + "\n";
        Out << Line;
        Written += static_cast<std::int64_t>(Line.size());
      }
    }
  };
  Filler(Bytes / 2);
  Out << "[VYX]\nPort=COM1\n";
  Filler(Bytes);
}

void BM_WriteSettingsAllGroups(benchmark::State& State) {
  const std::int64_t Bytes = State.range(0) * 1024 * 1024;
  TBenchFolder Folder;
  const std::filesystem::path Ini = Folder.Path() / "VYX.INI";
  WriteLargeIni(Ini, Bytes);
  cport::TComPort Port(nullptr);
  Port.SetName("VYX");
  Port.SetSavedGroups(AllGroups);
  bool Second = false;
  for (auto _ : State) {
    State.PauseTiming();
    ApplySettings(Port, Second = !Second);
    State.ResumeTiming();
    Port.WriteSettings(cport::ssIniFile, Ini.string());
  }
  State.SetComplexityN(State.range(0));
  State.SetBytesProcessed(State.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(Ini)));
  State.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(Ini)) / 1048576.0;
}
BENCHMARK(BM_WriteSettingsAllGroups)
    ->Arg(1)
    ->Arg(2)
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_WriteOneKey(benchmark::State& State) {
  const std::int64_t Bytes = State.range(0) * 1024 * 1024;
  TBenchFolder Folder;
  const std::filesystem::path Ini = Folder.Path() / "VYX.INI";
  WriteLargeIni(Ini, Bytes);
  platform::TIniFile IniFile(Ini.string());
  bool Second = false;
  for (auto _ : State) IniFile.WriteString("VYX", "Port", (Second = !Second) ? "COM4" : "COM3");
  State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_WriteOneKey)
    ->Arg(1)
    ->Arg(2)
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
