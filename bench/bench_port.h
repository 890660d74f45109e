// A pseudo-terminal mapped as COM7 through a hive of its own (XDG_CONFIG_DIRS), for the
// program's lifetime; its master end plays the far end of the line. With VYX_BENCH_DEVICE naming
// a real port, COM7 is that port instead, and there is no far end (Master() and Slave() are -1).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

class TBenchPort {
 public:
  // posix_openpt rather than openpty: <pty.h> clashes with <asm/termbits.h>, which the bare-call
  // benchmark needs.
  TBenchPort() {
    if (const char* Given = std::getenv("VYX_BENCH_DEVICE"); Given != nullptr && *Given != 0) {
      FSlavePath = Given;
      MapAsCom7();
      return;
    }
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0)
      throw std::runtime_error("posix_openpt failed");
    char Name[256];
    if (::ptsname_r(FMaster, Name, sizeof Name) != 0) throw std::runtime_error("ptsname failed");
    FSlavePath = Name;
    FSlave = ::open(Name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FSlave < 0) throw std::runtime_error("opening the pseudo-terminal failed");
    MapAsCom7();
  }
  TBenchPort(const TBenchPort&) = delete;
  TBenchPort& operator=(const TBenchPort&) = delete;
  ~TBenchPort() {
    std::error_code Ignored;
    std::filesystem::remove_all(FFolder, Ignored);
    if (FSlave >= 0) ::close(FSlave);
    if (FMaster >= 0) ::close(FMaster);
  }
  int Master() const { return FMaster; }
  // A descriptor of the port's own side, opened before the port claims it.
  int Slave() const { return FSlave; }
  const std::string& SlavePath() const { return FSlavePath; }

 private:
  void MapAsCom7() {
    std::string Pattern = (std::filesystem::temp_directory_path() / "vyx-bench-XXXXXX").string();
    if (::mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FFolder = Pattern;
    std::filesystem::create_directories(FFolder / "vyx_darodi");
    std::ofstream(FFolder / "vyx_darodi/HKEY_LOCAL_MACHINE.reg")
        << "Windows Registry Editor Version 5.00\n\n"
        << "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"
        << "\"" << FSlavePath << "\"=\"COM7\"\n";
    ::setenv("XDG_CONFIG_DIRS", FFolder.c_str(), 1);
  }

  std::string FSlavePath;
  int FMaster = -1;
  int FSlave = -1;
  std::filesystem::path FFolder;
};

inline TBenchPort& BenchPort() {
  static TBenchPort Port;
  return Port;
}
