// Saving settings when the disk is full: a small tmpfs in a mount namespace of the test's own
// child process, filled to the last page before the write. The write fails with code 16 and the
// store's file, and its folder, stay byte for byte as they were. And an INI file whose writes one
// by one would get part of the way (a file-size limit, a full disk under the in-place rewrite):
// WriteSettings stores all its keys or none.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "comport/CPort.h"
#include "platform/ini_file.h"
#include "tests/comport/com_test_support.h"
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

// The main window's settings (six keys, each a few bytes longer or as long as before) into File,
// which holds Before: the write must fail with 16 and leave every byte. Text for the child's
// verdict.
std::string DesignWriteFailsWholly(const std::string& File, const std::string& Before) {
  TComPort Port(nullptr);
  testing::ApplyDesignSettings(Port);
  Port.SetPort("COM3");
  try {
    Port.WriteSettings(ssIniFile, File);
    return "the write succeeded";
  } catch (const EComPort& E) {
    if (E.PortErrorCode() != 16) return "raised code " + std::to_string(E.PortErrorCode());
  }
  const std::string After = ReadFileBytes(File);
  if (After != Before) return "the file changed part of the way:\n" + After;
  return {};
}

// The old section as the window's six keys find it: BaudRate grows by 2 bytes, FlowControl by 4,
// the others keep their length.
const std::string OldSection =
    "[VYX]\r\nPort=COM6\r\nBaudRate=9600\r\nStopBits=2\r\nDataBits=7\r\nParity=Even\r\n"
    "FlowControl=None\r\n";

// A file-size limit that the first keys' writes one by one would pass, and the whole does not.
TEST(SettingsStoreAllOrNothing, ReplacementRefusedPartWayChangesNoKey) {
  TTempDir Dir;
  const std::string File = Dir / "VYX.INI";
  const std::string Before = "[VYX]\r\nPort=COM6\r\n[Other]\r\n" + std::string(2000, ';') + "\r\n";
  WriteFileBytes(File, Before);
  const fakes::TChildResult Result = fakes::RunInChild([&]() -> std::string {
    ::signal(SIGXFSZ, SIG_IGN);
    // Room for "BaudRate=115200" and its line end, not for "StopBits=1" after it.
    const rlimit Limit{Before.size() + 20, Before.size() + 20};
    if (::setrlimit(RLIMIT_FSIZE, &Limit) != 0) return "setrlimit failed";
    return DesignWriteFailsWholly(File, Before);
  });
  EXPECT_TRUE(Result.Passed) << Result.Message;
  EXPECT_EQ(ReadFileBytes(File), Before);
}

// A folder that takes no new file (a read-only bind mount, with the file bind-mounted writable
// over it) on a full disk: the file is rewritten in place, and its page has room for the first
// five keys but not for the sixth.
TEST(SettingsStoreAllOrNothing, InPlaceRewriteOnAFullDiskChangesNoKey) {
  TTempDir Dir;
  const std::string Store = Dir / "store", View = Dir / "view";
  std::filesystem::create_directory(Store);
  std::filesystem::create_directory(View);
  // Three bytes short of a page: the two of BaudRate fit, the four of FlowControl do not.
  const std::string Before =
      "; " + std::string(4096 - 3 - 4 - OldSection.size(), ';') + "\r\n" + OldSection;
  const fakes::TChildResult Result = fakes::RunWithTmpfs(Store, 64 * 1024, [&]() -> std::string {
    WriteFileBytes(Store + "/VYX.INI", Before);
    const std::string File = View + "/VYX.INI";
    if (std::string Error = fakes::ShowReadOnlyWithWritableFile(Store, View, "VYX.INI");
        !Error.empty())
      return Error;
    if (std::string Error = fakes::FillFileSystem(Store); !Error.empty()) return Error;
    return DesignWriteFailsWholly(File, Before);
  });
  if (Result.Skipped) GTEST_SKIP() << Result.Message;
  EXPECT_TRUE(Result.Passed) << Result.Message;
}

}  // namespace
}  // namespace cport
