// A hive file that exists but cannot be read or parsed is reported as one line naming the file
// and, where it failed on a line, that line; once while it stays so.
#include "platform/store_problem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/reg_hive.h"
#include "platform/registry.h"
#include "tests/fakes/test_support.h"

namespace {

using namespace std::string_literals;
using platform::HKEY_LOCAL_MACHINE;
using platform::TRegistry;
using test_support::TScopedEnv;
using test_support::TTempDir;
using test_support::WriteFileBytes;

// Fixture that sends each store-problem line into FReports instead of the default reporter, with
// XDG_CONFIG_DIRS and XDG_CONFIG_HOME pointed into a fresh temporary folder so the cases see only
// the hive files they write.
class StoreProblemPosixTest : public ::testing::Test {
 protected:
  StoreProblemPosixTest() {
    // The folder is made up front, so each case only has to write the file that Hklm() names
    // inside it.
    std::filesystem::create_directories(FDir / "sys/vyx_darodi");
    // The reporter's lambda captures this. The previous reporter is kept so the destructor can put
    // it back, and no report can reach FReports after the fixture is gone.
    FPrevious = platform::SetStoreProblemReporter(
        [this](const std::string& Line) { FReports.push_back(Line); });
  }
  ~StoreProblemPosixTest() override { platform::SetStoreProblemReporter(std::move(FPrevious)); }

  std::string Hklm() const { return FDir / "sys/vyx_darodi/HKEY_LOCAL_MACHINE.reg"; }
  // Each call uses a new TRegistry, so the hive is read again after every write. The result is
  // false both for a missing file and for a broken one.
  bool OpenVyxKey() {
    TRegistry Registry;
    Registry.SetRootKey(HKEY_LOCAL_MACHINE);
    return Registry.OpenKeyReadOnly("Software\\Falmoria\\VYX");
  }

  TTempDir FDir;
  // FDir is declared above these two, and members are initialised in declaration order, so its
  // path exists before they use it.
  TScopedEnv FSystem{"XDG_CONFIG_DIRS", FDir / "sys"};
  TScopedEnv FUser{"XDG_CONFIG_HOME", FDir / "home"};
  platform::TStoreProblemReporter FPrevious;
  std::vector<std::string> FReports;
};

const std::string V5 = "Windows Registry Editor Version 5.00\r\n\r\n";
const std::string Key = "[HKEY_LOCAL_MACHINE\\Software\\Falmoria\\VYX]\r\n";

TEST_F(StoreProblemPosixTest, BrokenHiveNamesItsFileLineAndReason) {
  const struct {
    const char* Why;
    std::string File;
    std::string Report;  // after the file's path
  } Cases[] = {
      {"no header", Key + "\"InstallDir\"=\"/opt/vyx\"\r\n",
       ":1: the first line is not \"Windows Registry Editor Version 5.00\" or \"REGEDIT4\""},
      {"header after blank lines", "\n\nREGEDIT5\n",
       ":3: the first line is not "
       "\"Windows Registry Editor Version 5.00\" or "
       "\"REGEDIT4\""},
      {"key line without ]", V5 + "[HKEY_LOCAL_MACHINE\\Software\r\n",
       ":3: the key line does not end in \"]\""},
      {"empty key line", V5 + "[]\r\n", ":3: the key line names no key"},
      {"key to delete", V5 + "[-HKEY_LOCAL_MACHINE\\Software]\r\n",
       ":3: a key to delete ([-...]) cannot be read"},
      {"value before any key", V5 + "\"A\"=\"1\"\r\n" + Key,
       ":3: a value before the first key line"},
      {"typo in a value", V5 + Key + "\"Port\"=\"COM3\"\r\n\"InstallDir\"=\"/opt/vyx\r\n",
       ":5: the value cannot be read (\"Name\"=\"text\", dword: or hex:)"},
      {"value without quotes", V5 + Key + "InstallDir=/opt/vyx\r\n",
       ":4: neither a key, a value nor a comment"},
      {"hex list going on over lines", V5 + Key + "\"A\"=hex:01,\\\r\n  02\r\nx\r\n",
       ":6: neither a key, a value nor a comment"},
      {"odd UTF-16", "\xFF\xFEW\0i\0n"s,
       ": not valid UTF-16 text after its UTF-16 byte-order mark"},
      {"UTF-16 big-endian", "\xFE\xFF\0W\0i"s,
       ": UTF-16 big-endian text; save it as UTF-8 or as regedit's UTF-16LE"},
  };
  for (const auto& Case : Cases) {
    // Cleared on each pass, so each case must produce exactly one report of its own.
    FReports.clear();
    WriteFileBytes(Hklm(), Case.File);
    EXPECT_FALSE(OpenVyxKey()) << Case.Why;
    EXPECT_EQ(FReports, std::vector<std::string>{Hklm() + Case.Report}) << Case.Why;
  }
}

TEST_F(StoreProblemPosixTest, FolderOrOversizedFileInPlaceOfTheHiveIsNamed) {
  std::filesystem::create_directories(Hklm());
  EXPECT_FALSE(OpenVyxKey());
  EXPECT_EQ(FReports, std::vector<std::string>{Hklm() + ": not a regular file"});
  // The folder is removed so that WriteFileBytes can create a file at the same path.
  std::filesystem::remove(Hklm());

  FReports.clear();
  // MaxHiveFileBytes of padding plus the header and key line puts the file just over the limit.
  WriteFileBytes(Hklm(), V5 + Key + std::string(platform::posix::MaxHiveFileBytes, ';'));
  EXPECT_FALSE(OpenVyxKey());
  EXPECT_EQ(FReports, std::vector<std::string>{
                          Hklm() + ": larger than the 16 MB a hive file may hold; not read"});
}

// Reading the same broken content twice reports it only once. Different broken content is reported
// again. After one good read, the old problem counts as new.
TEST_F(StoreProblemPosixTest, ProblemIsReportedOnceWhileItLastsAndAgainAfterAGoodRead) {
  const std::string Broken = V5 + Key + "InstallDir=/opt/vyx\r\n";
  WriteFileBytes(Hklm(), Broken);
  EXPECT_FALSE(OpenVyxKey());
  EXPECT_FALSE(OpenVyxKey());
  EXPECT_EQ(FReports.size(), 1u);

  // Another problem in the same file is news.
  WriteFileBytes(Hklm(), V5 + "x\r\n" + Key);
  EXPECT_FALSE(OpenVyxKey());
  EXPECT_EQ(FReports.size(), 2u);

  WriteFileBytes(Hklm(), V5 + Key + "\"InstallDir\"=\"/opt/vyx\"\r\n");
  EXPECT_TRUE(OpenVyxKey());
  WriteFileBytes(Hklm(), Broken);
  EXPECT_FALSE(OpenVyxKey());
  EXPECT_EQ(FReports.size(), 3u);
}

// A missing hive only fails the open, and a comment line is accepted, so neither adds a report.
TEST_F(StoreProblemPosixTest, MissingOrGoodHiveIsNoProblem) {
  EXPECT_FALSE(OpenVyxKey());
  WriteFileBytes(Hklm(), V5 + Key + "; a comment\r\n\"InstallDir\"=\"/opt/vyx\"\r\n");
  EXPECT_TRUE(OpenVyxKey());
  EXPECT_TRUE(FReports.empty());
}

}  // namespace
