// A pseudo-terminal mapped as COM7 through a hive of its own (XDG_CONFIG_DIRS), for the
// program's lifetime; its master end plays the far end of the line.
#pragma once

#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

class TBenchPort {
 public:
  TBenchPort() {
    char Name[256];
    if (::openpty(&FMaster, &FSlave, Name, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    std::string Pattern = (std::filesystem::temp_directory_path() / "vyx-bench-XXXXXX").string();
    if (::mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FFolder = Pattern;
    std::filesystem::create_directories(FFolder / "vyx_darodi");
    std::ofstream(FFolder / "vyx_darodi/HKEY_LOCAL_MACHINE.reg")
        << "Windows Registry Editor Version 5.00\n\n"
        << "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"
        << "\"" << Name << "\"=\"COM7\"\n";
    ::setenv("XDG_CONFIG_DIRS", FFolder.c_str(), 1);
  }
  TBenchPort(const TBenchPort&) = delete;
  TBenchPort& operator=(const TBenchPort&) = delete;
  ~TBenchPort() {
    std::error_code Ignored;
    std::filesystem::remove_all(FFolder, Ignored);
    ::close(FSlave);
    ::close(FMaster);
  }
  int Master() const { return FMaster; }
  // A descriptor of the port's own side, opened before the port claims it.
  int Slave() const { return FSlave; }

 private:
  int FMaster = -1;
  int FSlave = -1;
  std::filesystem::path FFolder;
};

inline TBenchPort& BenchPort() {
  static TBenchPort Port;
  return Port;
}
