// The port list on Linux reads the SERIALCOMM key of the HKEY_LOCAL_MACHINE hive. Listing the ports
// and mapping one COM name should cost time linear in the number of values there (N log N at
// worst), and reading a hive time and memory linear in its bytes, whatever they hold.
//
// BM_ListSerialPorts and BM_ComDevicePath run on a hive whose parse is cached, so they measure the
// look-ups; BM_LoadHive parses the file again at every iteration (a file just changed is never
// taken from the cache) and reports how much the process's peak resident size grew: run it alone,
// one kind at a time (--benchmark_filter=BM_LoadHive/kind:0/).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "comport_controls/serial_port_list.h"
#include "platform/posix/com_name_map.h"
#include "platform/posix/reg_hive.h"

namespace {

constexpr const char* Header = "Windows Registry Editor Version 5.00\n\n";
constexpr const char* SerialComm = "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n";

// A temporary folder named by XDG_CONFIG_DIRS while it lives, holding the hive file.
class THiveFolder {
 public:
  THiveFolder() {
    std::string Pattern = (std::filesystem::temp_directory_path() / "vyx-bench-XXXXXX").string();
    if (::mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = Pattern;
    std::filesystem::create_directories(FPath / "vyx_darodi");
    ::setenv("XDG_CONFIG_DIRS", FPath.c_str(), 1);
  }
  ~THiveFolder() {
    ::unsetenv("XDG_CONFIG_DIRS");
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
  }
  std::filesystem::path Hive() const { return FPath / "vyx_darodi/HKEY_LOCAL_MACHINE.reg"; }

 private:
  std::filesystem::path FPath;
};

// The value line of the Index-th adapter: a udev by-id name, as the README advises, mapped to one
// of the COM names; every COM name is mapped again about every 10,000 values.
std::string AdapterLine(std::int64_t Index) {
  char Line[160];
  std::snprintf(Line, sizeof Line,
                "\"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_%08llX-if00-port0\"=\"COM%lld\"\n",
                static_cast<unsigned long long>(Index), static_cast<long long>(Index % 9999 + 1));
  return Line;
}

void WriteSerialCommHive(const std::filesystem::path& Path, std::int64_t Values) {
  std::ofstream Out(Path, std::ios::binary);
  Out << Header << SerialComm;
  for (std::int64_t I = 0; I < Values; ++I) Out << AdapterLine(I);
}

// Hives of 1,000 to 100,000 port values.
void ValueCounts(benchmark::internal::Benchmark* Bench) {
  Bench->Arg(1'000)->Arg(10'000)->Arg(100'000);
  Bench->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
}

void BM_ListSerialPorts(benchmark::State& State) {
  THiveFolder Folder;
  WriteSerialCommHive(Folder.Hive(), State.range(0));
  std::vector<std::string> List;
  cport::ListSerialPorts(List);  // parses and caches the hive
  for (auto _ : State) {
    List.clear();
    cport::ListSerialPorts(List);
    benchmark::DoNotOptimize(List.data());
  }
  State.counters["ports"] = static_cast<double>(List.size());
  State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_ListSerialPorts)->Apply(ValueCounts);

void BM_ComDevicePath(benchmark::State& State) {
  THiveFolder Folder;
  WriteSerialCommHive(Folder.Hive(), State.range(0));
  std::optional<std::string> Path = platform::posix::ComDevicePath("COM9999");
  for (auto _ : State) {
    Path = platform::posix::ComDevicePath("COM9999");
    benchmark::DoNotOptimize(Path);
  }
  if (!Path) State.SkipWithError("COM9999 is not mapped");
  State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_ComDevicePath)->Apply(ValueCounts);

// The kinds of hive that BM_LoadHive reads, each of about the given size.
enum THiveKind : std::int64_t { hkBlankLines, hkSerialComm, hkSerialCommUtf16, hkOneHexLine };

std::string Utf16Le(const std::string& Ascii) {
  std::string Out;
  Out.reserve(2 * Ascii.size());
  for (char C : Ascii) Out += std::string{C, '\0'};
  return Out;
}

// Written piece by piece, so that the benchmark itself holds no copy of a large file.
void WriteHiveOfKind(const std::filesystem::path& Path, THiveKind Kind, std::int64_t Bytes) {
  std::ofstream Out(Path, std::ios::binary);
  std::int64_t Written = 0;
  auto Put = [&](const std::string& Text) {
    const std::string Encoded = Kind == hkSerialCommUtf16 ? Utf16Le(Text) : Text;
    Out << Encoded;
    Written += static_cast<std::int64_t>(Encoded.size());
  };
  if (Kind == hkSerialCommUtf16) Out << "\xFF\xFE", Written += 2;
  Put(std::string(Header) + SerialComm);
  switch (Kind) {
    case hkBlankLines:
      while (Written < Bytes) Put(std::string(std::min<std::int64_t>(Bytes - Written, 4096), '\n'));
      break;
    case hkSerialComm:
    case hkSerialCommUtf16:
      for (std::int64_t I = 0; Written + 2 * 80 < Bytes; ++I) Put(AdapterLine(I));
      break;
    case hkOneHexLine:
      Put("\"Blob\"=hex:");
      for (std::int64_t I = (Bytes - Written - 16) / 3; I > 0; --I) Put("2a,");
      Put("2a\n");
      break;
  }
}

long PeakResidentKb() {
  rusage Usage{};
  ::getrusage(RUSAGE_SELF, &Usage);
  return Usage.ru_maxrss;
}

// The process's peak before any benchmark ran; the peak only grows, so the growth reported is that
// of the one benchmark a filter selects.
const long StartPeakKb = PeakResidentKb();

void BM_LoadHive(benchmark::State& State) {
  const auto Kind = static_cast<THiveKind>(State.range(0));
  const std::int64_t Bytes = State.range(1) * 1024 * 1024 - 1024;
  THiveFolder Folder;
  const std::string Path = Folder.Hive().string();
  WriteHiveOfKind(Path, Kind, Bytes);
  for (auto _ : State) {
    State.PauseTiming();
    // A change of the file's times makes it one to read again.
    if (::utimensat(AT_FDCWD, Path.c_str(), nullptr, 0) != 0) State.SkipWithError("utimensat");
    State.ResumeTiming();
    std::shared_ptr<const platform::posix::TRegHive> Hive;
    if (platform::posix::TRegHive::LoadShared(platform::HKEY_LOCAL_MACHINE, Hive) !=
        platform::ERROR_SUCCESS)
      State.SkipWithError("the hive was refused");
    benchmark::DoNotOptimize(Hive.get());
  }
  const double FileMb = static_cast<double>(std::filesystem::file_size(Path)) / 1048576.0;
  State.counters["file_MB"] = FileMb;
  State.counters["peak_growth_MB"] = static_cast<double>(PeakResidentKb() - StartPeakKb) / 1024.0;
  State.SetBytesProcessed(State.iterations() *
                          static_cast<std::int64_t>(std::filesystem::file_size(Path)));
}
BENCHMARK(BM_LoadHive)
    ->ArgNames({"kind", "MB"})
    ->ArgsProduct({{hkBlankLines, hkSerialComm, hkSerialCommUtf16, hkOneHexLine}, {16}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
