// WriteSettings of every group (29 keys) into a large INI file whose [VYX] section sits in the
// middle, at several file sizes. The 29 keys are one batch: the file is read once and replaced
// once, so the time per WriteSettings should grow linearly with the file's size and stay near one
// rewrite of it. Every iteration changes every value, so no write can be skipped as unchanged.
// BM_WriteOneKey is one single-key rewrite on its own. BM_WriteSettingsBesideCopy sets
// WriteSettings beside one plain copy of the same file, read whole and replaced through the same
// flushed draft and rename, and reports the ratio of the two (the goal: within 1.5).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "comport/CPort.h"
#include "platform/ini_file.h"
#include "platform/posix/atomic_file.h"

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

// One plain copy of Source into Target, the way a settings file is replaced: read whole, then
// written to a draft that is flushed and renamed over the target.
void CopyFile(const std::string& Source, const std::string& Target) {
  std::string Contents;
  bool Missing = false;
  if (platform::posix::ReadFileContents(Source, Contents, Missing) != platform::ERROR_SUCCESS ||
      platform::posix::ReplaceFileContents(Target, Contents) != platform::ERROR_SUCCESS)
    throw std::runtime_error("the plain copy failed");
}

double SecondsOf(const auto& Work) {
  const auto Start = std::chrono::steady_clock::now();
  Work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// Each iteration times one WriteSettings and one plain copy of the file it writes, in turns that
// swap their order; the iteration's time is the WriteSettings. "ratio" is the median of the
// iterations' WriteSettings / copy.
void BM_WriteSettingsBesideCopy(benchmark::State& State) {
  const std::int64_t Bytes = State.range(0) * 1024 * 1024;
  TBenchFolder Folder;
  const std::filesystem::path Ini = Folder.Path() / "VYX.INI";
  const std::string Copy = (Folder.Path() / "VYX.COPY").string();
  WriteLargeIni(Ini, Bytes);
  cport::TComPort Port(nullptr);
  Port.SetName("VYX");
  Port.SetSavedGroups(AllGroups);
  bool Second = false;
  double WriteTotal = 0, CopyTotal = 0;
  std::vector<double> Ratios;
  for (auto _ : State) {
    ApplySettings(Port, Second = !Second);
    const auto Write = [&] { Port.WriteSettings(cport::ssIniFile, Ini.string()); };
    const auto Plain = [&] { CopyFile(Ini.string(), Copy); };
    double WriteSeconds = 0, CopySeconds = 0;
    if (Second) {
      WriteSeconds = SecondsOf(Write);
      CopySeconds = SecondsOf(Plain);
    } else {
      CopySeconds = SecondsOf(Plain);
      WriteSeconds = SecondsOf(Write);
    }
    State.SetIterationTime(WriteSeconds);
    WriteTotal += WriteSeconds;
    CopyTotal += CopySeconds;
    Ratios.push_back(WriteSeconds / CopySeconds);
  }
  const double Iterations = static_cast<double>(State.iterations());
  State.counters["write_ms"] = 1000 * WriteTotal / Iterations;
  State.counters["copy_ms"] = 1000 * CopyTotal / Iterations;
  std::nth_element(Ratios.begin(), Ratios.begin() + static_cast<std::ptrdiff_t>(Ratios.size() / 2),
                   Ratios.end());
  State.counters["ratio"] = Ratios[Ratios.size() / 2];
  State.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(Ini)) / 1048576.0;
}
BENCHMARK(BM_WriteSettingsBesideCopy)
    ->Arg(10)
    ->UseManualTime()
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
