// Saving settings when the disk is full: a small tmpfs in a mount namespace of the test's own
// child process, filled to the last page before the write. The write fails with code 16 and the
// store's file, and its folder, stay byte for byte as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "comport/CPort.h"
#include "platform/ini_file.h"
#include "tests/fakes/child_process.h"
#include "tests/fakes/test_support.h"

namespace cport {
namespace {

using test_support::ReadFileBytes;
using test_support::TTempDir;
using test_support::WriteFileBytes;

struct TFullDiskCase {
  const char* Name;
  TSettingsStore Store;
  const char* File;      // relative to the mounted folder; empty for none
  const char* Contents;  // what the file holds before the write
};

const TFullDiskCase FullDiskCases[] = {
    {"IniFileWithTheSection", ssIniFile, "VYX.INI", "[VYX]\r\nPort=COM6\r\nBaudRate=9600\r\n"},
    {"IniFileWithoutTheSection", ssIniFile, "VYX.INI", "[Other]\nKey=Value\n"},
    {"NoIniFileYet", ssIniFile, "", ""},
    {"RegistryHive", ssRegistry, "vyx_darodi/HKEY_LOCAL_MACHINE.reg",
     "Windows Registry Editor Version 5.00\r\n\r\n"
     "[HKEY_LOCAL_MACHINE\\Software\\Falmoria\\VYX]\r\n\"Port\"=\"COM6\"\r\n"},
};

std::vector<std::string> Listing(const std::string& Folder) {
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(Folder))
    Names.push_back(Entry.path().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

class SettingsStoreOnAFullDisk : public ::testing::TestWithParam<TFullDiskCase> {};

TEST_P(SettingsStoreOnAFullDisk, FailsWith16AndLeavesEveryFileAsItWas) {
  const TFullDiskCase& Case = GetParam();
  TTempDir Dir;
  const std::string Folder = Dir.Path();
  fakes::TChildResult Result = fakes::RunWithTmpfs(Folder, 256 * 1024, [&]() -> std::string {
    const std::string File = Case.File[0] ? Folder + "/" + Case.File : std::string();
    if (!File.empty()) {
      std::filesystem::create_directories(std::filesystem::path(File).parent_path());
      WriteFileBytes(File, Case.Contents);
    }
    if (::setenv("XDG_CONFIG_DIRS", Folder.c_str(), 1) != 0) return "setenv failed";
    if (std::string Error = fakes::FillFileSystem(Folder); !Error.empty()) return Error;
    const std::vector<std::string> Before = Listing(Folder);

    TComPort Port(nullptr);
    Port.SetName("VYX");
    Port.SetPort("COM3");
    Port.SetBaudRate(br115200);
    const std::string Location =
        Case.Store == ssIniFile ? Folder + "/VYX.INI" : "HKEY_LOCAL_MACHINE\\Software\\Falmoria";
    try {
      Port.WriteSettings(Case.Store, Location);
      return "the write succeeded on a full disk";
    } catch (const EComPort& E) {
      if (E.PortErrorCode() != 16 || E.SystemErrorCode() != -1)
        return "raised code " + std::to_string(E.PortErrorCode()) + ", system code " +
               std::to_string(E.SystemErrorCode());
    }
    if (Case.Store == ssIniFile) {
      // The store's own failure underneath is the full disk, not some other refusal.
      try {
        platform::TIniFile(Location).WriteString("VYX", "Port", "COM3");
        return "the INI write succeeded on a full disk";
      } catch (const platform::EIniFileException& E) {
        if (E.Code() != platform::ERROR_DISK_FULL)
          return "the INI write failed with " + std::to_string(E.Code()) + ", not 112";
      }
    }
    if (!File.empty() && ReadFileBytes(File) != Case.Contents) return "the file changed";
    if (Listing(Folder) != Before) return "the folder holds other files than before";
    return {};
  });
  if (Result.Skipped) GTEST_SKIP() << Result.Message;
  EXPECT_TRUE(Result.Passed) << Result.Message;
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsStoreOnAFullDisk, ::testing::ValuesIn(FullDiskCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace cport
