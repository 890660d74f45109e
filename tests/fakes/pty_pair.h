// Real pseudo-terminals for port tests: a pair whose master plays the far end of the line, and a
// HKEY_LOCAL_MACHINE hive that maps COM names to device paths (as the system's port map does),
// in force through XDG_CONFIG_DIRS while the object lives.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/fakes/test_support.h"

namespace fakes {

// A hive of its own under a temporary folder; HARDWARE\DEVICEMAP\SERIALCOMM holds the mappings.
class TComNameHive {
 public:
  TComNameHive();
  // Maps ComName ("COM7") to DevicePath and rewrites the hive.
  void Map(const std::string& ComName, const std::string& DevicePath);
  // The temporary folder, for other files a test needs.
  const test_support::TTempDir& Folder() const { return FFolder; }

 private:
  test_support::TTempDir FFolder;
  test_support::TScopedEnv FConfigDirs;
  std::vector<std::pair<std::string, std::string>> FMappings;
};

// A pseudo-terminal pair from openpty. Both ends stay open until destruction unless closed.
class TPtyPair {
 public:
  // Throws std::runtime_error when the system has no pseudo-terminal to give.
  TPtyPair();
  TPtyPair(const TPtyPair&) = delete;
  TPtyPair& operator=(const TPtyPair&) = delete;
  ~TPtyPair();

  int Master() const { return FMaster; }
  // A descriptor of the port side, for reading its settings back.
  int Slave() const { return FSlave; }
  const std::string& SlavePath() const { return FSlavePath; }
  // Hangs up the line as seen from the port.
  void CloseMaster();

 private:
  int FMaster = -1;
  int FSlave = -1;
  std::string FSlavePath;
};

// The usual set-up of a port test: a pseudo-terminal mapped as ComName in a hive of its own.
class TPtyPort {
 public:
  explicit TPtyPort(const std::string& ComName = "COM7");
  TPtyPair& Pty() { return FPty; }
  TComNameHive& Hive() { return FHive; }
  // The name a port opens it by ("\\.\COM7").
  const std::string& FileName() const { return FFileName; }

 private:
  TPtyPair FPty;
  TComNameHive FHive;
  std::string FFileName;
};

}  // namespace fakes
