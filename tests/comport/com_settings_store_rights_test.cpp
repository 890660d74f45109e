// Saving settings into a store file that the user may not write (made read-only to lock the
// settings), in a folder the user may write: the write fails with code 16, as on Windows, and the
// file stays byte for byte. Run as an unprivileged user in a child process, since root may write
// any file.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "comport/CPort.h"
#include "tests/fakes/child_process.h"
#include "tests/fakes/test_support.h"

namespace cport {
namespace {

using test_support::ReadFileBytes;
using test_support::TTempDir;
using test_support::WriteFileBytes;

constexpr uid_t User = 4242;

TEST(SettingsStoreRights, ReadOnlyStoreFileFailsWith16AndStaysByteForByte) {
  if (::geteuid() != 0) GTEST_SKIP() << "taking another user's id needs root";
  const struct {
    const char* Why;
    TSettingsStore Store;
    const char* File;
    const char* Contents;
  } Cases[] = {
      {"INI file", ssIniFile, "VYX.INI", "[VYX]\r\nPort=COM6\r\nBaudRate=9600\r\n"},
      // A write that would change no byte is refused all the same: the file is locked.
      {"INI file that already holds the values", ssIniFile, "VYX.INI",
       "[VYX]\r\nPort=COM3\r\nBaudRate=9600\r\nStopBits=1\r\nDataBits=8\r\nParity=None\r\n"
       "FlowControl=None\r\n"},
      {"registry hive", ssRegistry, "vyx_darodi/HKEY_LOCAL_MACHINE.reg",
       "Windows Registry Editor Version 5.00\r\n\r\n"
       "[HKEY_LOCAL_MACHINE\\Software\\Falmoria\\VYX]\r\n\"Port\"=\"COM6\"\r\n"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    TTempDir Dir;
    const std::string Folder = Dir.Path(), File = Dir / Case.File;
    std::filesystem::create_directories(std::filesystem::path(File).parent_path());
    WriteFileBytes(File, Case.Contents);
    for (const std::string& Path : {Folder, Dir / "vyx_darodi"}) {
      if (std::filesystem::exists(Path)) {
        ASSERT_EQ(::chown(Path.c_str(), User, User), 0);
      }
    }
    ASSERT_EQ(::chown(File.c_str(), User, User), 0);
    ASSERT_EQ(::chmod(File.c_str(), 0444), 0);

    const fakes::TChildResult Result = fakes::RunInChild([&]() -> std::string {
      ::alarm(10);
      if (::setgroups(0, nullptr) != 0 || ::setgid(User) != 0 || ::setuid(User) != 0)
        return std::string("cannot drop privileges: ") + std::strerror(errno);
      if (::setenv("XDG_CONFIG_DIRS", Folder.c_str(), 1) != 0) return "setenv failed";
      TComPort Port(nullptr);
      Port.SetName("VYX");
      Port.SetPort("COM3");
      try {
        Port.WriteSettings(
            Case.Store, Case.Store == ssIniFile ? File : "HKEY_LOCAL_MACHINE\\Software\\Falmoria");
      } catch (const EComPort& E) {
        if (E.PortErrorCode() == 16 && E.SystemErrorCode() == -1) return {};
        return "raised code " + std::to_string(E.PortErrorCode()) + ", system code " +
               std::to_string(E.SystemErrorCode());
      }
      return "the write succeeded";
    });
    EXPECT_TRUE(Result.Passed) << Result.Message;
    EXPECT_EQ(ReadFileBytes(File), Case.Contents);
  }
}

}  // namespace
}  // namespace cport
