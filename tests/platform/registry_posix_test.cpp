// What only the POSIX registry object promises, beyond the behaviour every system shares
// (registry_test.cpp): each root key is a .reg file that regedit could import, read in every form
// regedit writes, changed only in the lines of the edited key, never rewritten when it does not
// parse or is too large, read in memory of its own size, found through the XDG variables and
// parsed once while unchanged.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/com_name_map.h"
#include "platform/posix/reg_hive.h"
#include "tests/fakes/child_process.h"
#include "tests/fakes/test_support.h"

namespace {

using namespace std::string_literals;
using platform::ERegistryException;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;
using platform::TRegistry;
using test_support::FileExists;
using test_support::ReadFileBytes;
using test_support::TScopedEnv;
using test_support::TTempDir;
using test_support::WriteFileBytes;

// Each root key's file sits in a temporary folder named by the XDG variables.
class RegistryPosixTest : public ::testing::Test {
 protected:
  // Both configuration folders are made up front, so that a write to either root finds its folder.
  // Tests that need a missing folder remove it themselves.
  RegistryPosixTest() {
    std::filesystem::create_directories(FDir / "sys/vyx_darodi");
    std::filesystem::create_directories(FDir / "home/vyx_darodi");
  }

  // These paths follow HiveFilePath's layout: the first absolute folder of XDG_CONFIG_DIRS for
  // HKEY_LOCAL_MACHINE, or XDG_CONFIG_HOME for HKEY_CURRENT_USER, then the subfolder, then a file
  // named after the root. A test that writes one of them is therefore writing the file the
  // registry object reads.
  std::string Hklm() const { return FDir / "sys/vyx_darodi/HKEY_LOCAL_MACHINE.reg"; }
  std::string Hkcu() const { return FDir / "home/vyx_darodi/HKEY_CURRENT_USER.reg"; }

  // Does not create by default, so tests that write the file themselves check that the key is
  // found in it. EXPECT rather than ASSERT reports a miss but still returns the object, which then
  // has no key open.
  TRegistry& OpenLocalMachine(const std::string& Key, bool CanCreate = false) {
    FRegistry.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(FRegistry.OpenKey(Key, CanCreate)) << Key;
    return FRegistry;
  }

  TTempDir FDir;
  // Only the first entry is ever used, since HiveFilePath takes the first absolute folder. The
  // second folder is never created.
  TScopedEnv FSystem{"XDG_CONFIG_DIRS", FDir / "sys" + ":" + FDir / "other"};
  TScopedEnv FUser{"XDG_CONFIG_HOME", FDir / "home"};
  // Declared after the two environment scopes, so it is destroyed before them. The object is
  // therefore closed while the variables still name the temporary folder.
  TRegistry FRegistry;
};

// Widens each ASCII character into one UTF-16LE code unit by adding a zero high byte: "ab" becomes
// the four bytes a, 0, b, 0. This is only right for characters below 0x80.
std::string Utf16Units(const std::string& Ascii) {
  std::string Out;
  Out.reserve(2 * Ascii.size());
  for (char C : Ascii) Out += std::string{C, '\0'};
  return Out;
}

// UTF-16LE with a byte-order mark, as regedit exports.
std::string Utf16Le(const std::string& Ascii) {
  return "\xFF\xFE" + Utf16Units(Ascii);
}

// Also covers escaping, negative integers, the default value, a text that a quoted string cannot
// hold, and a name rewritten with another type.
TEST_F(RegistryPosixTest, WrittenValuesRoundTripThroughTheRegFile) {
  TRegistry& Reg = OpenLocalMachine("Software\\Falmoria\\VYX", true);
  Reg.WriteString("InstallDir", "C:\\Program Files\\\"VYX\"\\");
  Reg.WriteInteger("Count", 42);
  Reg.WriteInteger("Negative", -2);
  Reg.WriteString("", "default");
  Reg.WriteString("Lines", "a\r\nb");
  Reg.WriteString("Count", "now text");

  // Count keeps its first place but turns into a string, because a rewrite replaces the value
  // where it stands. -2 is kept as the 32-bit two's complement fffffffe. The CR LF text is written
  // as hex(1), its UTF-16LE units followed by a zero terminator: 61,00 0d,00 0a,00 62,00 then
  // 00,00.
  EXPECT_EQ(ReadFileBytes(Hklm()),
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Falmoria\\VYX]\n"
            "\"InstallDir\"=\"C:\\\\Program Files\\\\\\\"VYX\\\"\\\\\"\n"
            "\"Count\"=\"now text\"\n"
            "\"Negative\"=dword:fffffffe\n"
            "@=\"default\"\n"
            "\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\n");

  // A second object has no state shared with Reg, so what it reads comes from the file.
  TRegistry Other;
  Other.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(Other.OpenKey("Software\\Falmoria\\VYX", false));
  EXPECT_EQ(Other.ReadString("InstallDir"), "C:\\Program Files\\\"VYX\"\\");
  EXPECT_EQ(Other.ReadString("Count"), "now text");
  EXPECT_EQ(Other.ReadInteger("Negative"), -2);
  EXPECT_EQ(Other.ReadString(""), "default");
  EXPECT_EQ(Other.ReadString("Lines"), "a\r\nb");

  // Refused writes leave the file as it was, byte for byte.
  const std::string Before = ReadFileBytes(Hklm());
  // The s suffix keeps the zero byte in the std::string. A plain literal would end at it, and the
  // test would then write a harmless "ab".
  EXPECT_THROW(Reg.WriteString("Zero", "ab\0cd"s), ERegistryException);
  EXPECT_THROW(Reg.WriteInteger("Ze\0ro"s, 1), ERegistryException);
  EXPECT_EQ(ReadFileBytes(Hklm()), Before);
}

TEST_F(RegistryPosixTest, ReadsEveryValueFormOfTheRegFile) {
  // Hand-written in forms that regedit and people produce: CR LF endings, a comment, spaces around
  // '=', a key spelled in another case than the path opened, and continuation lines with leading
  // spaces, a tab, and spaces after the backslash.
  WriteFileBytes(Hklm(),
                 "Windows Registry Editor Version 5.00\r\n\r\n"
                 "; written by hand\r\n"
                 "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Falmoria\\VYX]\r\n"
                 "\"InstallDir\" = \"/opt/vyx\"\r\n"
                 "\"Expand\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,2f,00,76,00,\\\r\n"
                 "  79,00,78,00,00,00\r\n"
                 "\"Dword\"=dword:0000002A\r\n"
                 "\"HexDword\"=hex(4):2a,00,00,00\r\n"
                 "\"ThreeLines\"=hex(4):2b,\\\r\n"
                 "  00,  \\  \r\n"
                 "\t00,00\r\n"
                 "\"Binary\"=hex:01,02\r\n"
                 "\"Multi\"=hex(7):61,00,00,00,00,00\r\n"
                 "\"Text\"=hex(1):c0,00,00,00\r\n"
                 "@=\"default\"\r\n");
  TRegistry& Reg = OpenLocalMachine("Software\\Falmoria\\VYX");
  // Value names are matched without regard to letter case.
  EXPECT_EQ(Reg.ReadString("installdir"), "/opt/vyx");
  EXPECT_EQ(Reg.ReadString("Expand"), "%HOME%/vyx");  // not expanded
  // Hexadecimal digits are accepted in upper case: 2A is 42.
  EXPECT_EQ(Reg.ReadInteger("DWORD"), 42);
  // hex(4) holds the integer as four little-endian bytes: 2a,00,00,00 is 42.
  EXPECT_EQ(Reg.ReadInteger("HexDword"), 42);
  // The three lines are joined into 2b,00,00,00, which is 0x2b, or 43.
  EXPECT_EQ(Reg.ReadInteger("ThreeLines"), 43);
  // The single UTF-16 unit c0,00 is U+00C0, which is returned as its two UTF-8 bytes.
  EXPECT_EQ(Reg.ReadString("Text"), "\xC3\x80");
  EXPECT_EQ(Reg.ReadString(""), "default");
  // Binary and multi-string values only have to parse and be found; they are not read as text.
  EXPECT_TRUE(Reg.ValueExists("Binary"));
  EXPECT_FALSE(Reg.ValueExists("Missing"));
}

// A write keeps the file's own encoding, header and line endings, and appends the new value after
// the key's last value.
TEST_F(RegistryPosixTest, ReadsRegeditUtf16AndRegedit4ExportsAndKeepsTheirForm) {
  const std::string Body =
      "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Falmoria\\VYX]\r\n\"InstallDir\"=\"/opt/vyx\"\r\n";
  // REGEDIT4 holds expandable strings as single bytes, version 5 as UTF-16LE.
  const struct {
    const char* Why;
    std::string File;
    std::string After;
  } Cases[] = {
      {"UTF-16LE",
       Utf16Le("Windows Registry Editor Version 5.00\r\n" + Body +
               "\"Path\"=hex(2):25,00,41,00,25,00,00,00\r\n"),
       Utf16Le("Windows Registry Editor Version 5.00\r\n" + Body +
               "\"Path\"=hex(2):25,00,41,00,25,00,00,00\r\n\"Port\"=\"COM3\"\r\n")},
      {"REGEDIT4", "REGEDIT4\r\n" + Body + "\"Path\"=hex(2):25,41,25,00\r\n",
       "REGEDIT4\r\n" + Body + "\"Path\"=hex(2):25,41,25,00\r\n\"Port\"=\"COM3\"\r\n"},
  };
  // Each case writes a fresh file and reopens the key on the shared FRegistry, so no state carries
  // over from the previous case.
  for (const auto& Case : Cases) {
    WriteFileBytes(Hklm(), Case.File);
    TRegistry& Reg = OpenLocalMachine("Software\\Falmoria\\VYX");
    EXPECT_EQ(Reg.ReadString("InstallDir"), "/opt/vyx") << Case.Why;
    // Version 5 holds hex(2) as UTF-16LE units, REGEDIT4 as single bytes. Both forms must give the
    // same text.
    EXPECT_EQ(Reg.ReadString("Path"), "%A%") << Case.Why;
    Reg.WriteString("Port", "COM3");
    EXPECT_EQ(ReadFileBytes(Hklm()), Case.After) << Case.Why;
  }
}

// Head holds a comment, a key of another root, and the edited key's header. Tail holds a comment
// and a value on two lines. Both must come back unchanged.
TEST_F(RegistryPosixTest, WriteChangesOnlyTheLinesOfTheEditedKey) {
  const std::string Head =
      "Windows Registry Editor Version 5.00\n"
      "\n"
      "; keep me\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Falmoria]\n"
      "\"Vendor\"=\"F\"\n"
      "\n"
      "[HKEY_CURRENT_USER\\Stray]\n"
      "\"X\"=\"y\"\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Falmoria\\VYX]\n";
  const std::string Tail =
      "; trailing comment\n"
      "\n"
      "[HKEY_LOCAL_MACHINE\\Other]\n"
      "\"Big\"=hex:00,01,\\\n"
      "  02\n";
  WriteFileBytes(Hklm(), Head + "\"InstallDir\"=\"/old\"\n\"Count\"=dword:00000001\n" + Tail);

  TRegistry& Reg = OpenLocalMachine("Software\\Falmoria\\VYX");
  // Lower case finds InstallDir, and the line is replaced in place while the stored spelling of
  // the name is kept.
  Reg.WriteString("installdir", "/new");
  // A new name goes after the key's last value line, ahead of the comment that follows it.
  Reg.WriteInteger("Added", 7);
  EXPECT_EQ(ReadFileBytes(Hklm()), Head +
                                       "\"InstallDir\"=\"/new\"\n"
                                       "\"Count\"=dword:00000001\n"
                                       "\"Added\"=dword:00000007\n" +
                                       Tail);

  // A new key keeps the parents' spelling and goes to the end; a value spanning lines is
  // replaced whole.
  ASSERT_TRUE(Reg.OpenKey("software\\falmoria\\VYX\\Ports", true));
  // Paths are taken from the root, not from the key that is open, so this opens
  // HKEY_LOCAL_MACHINE\Other.
  ASSERT_TRUE(Reg.OpenKey("Other", false));
  Reg.WriteString("Big", "small");
  EXPECT_EQ(ReadFileBytes(Hklm()), Head +
                                       "\"InstallDir\"=\"/new\"\n"
                                       "\"Count\"=dword:00000001\n"
                                       "\"Added\"=dword:00000007\n"
                                       "; trailing comment\n"
                                       "\n"
                                       "[HKEY_LOCAL_MACHINE\\Other]\n"
                                       "\"Big\"=\"small\"\n"
                                       "\n"
                                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Falmoria\\VYX\\Ports]\n");
  // The key of another root in this file is not part of this root.
  EXPECT_FALSE(Reg.OpenKey("Stray", false));
}

// The deep key comes before its parent, the parent has no section of its own, and the key appears
// twice, so lookup cannot rely on file order or on one section per key.
TEST_F(RegistryPosixTest, KeysAreFoundByPathInAnyCaseAndThroughTheirSubkeys) {
  WriteFileBytes(Hklm(),
                 "Windows Registry Editor Version 5.00\n\n"
                 "[HKEY_LOCAL_MACHINE\\Software\\Falmoria\\VYX\\Deep\\Deeper]\n"
                 "[HKEY_LOCAL_MACHINE\\Software\\Falmoria\\VYX]\n"
                 "\"A\"=\"first\"\n"
                 "[HKEY_LOCAL_MACHINE\\Software\\Falmoria\\VYX]\n"
                 "\"a\"=\"second\"\n");
  const struct {
    const char* Path;
    bool Exists;
  } Cases[] = {
      {"Software\\Falmoria\\VYX", true},    {"\\SOFTWARE\\falmoria\\vyx\\", true},
      {"Software\\Falmoria", true},         {"Software\\Falmoria\\VYX\\Deep", true},
      {"Software\\Falmoria\\VY", false},    {"Software\\Falmoria\\VYX\\Other", false},
      {"Software\\\\Falmoria\\VYX", false},
  };
  for (const auto& Case : Cases) {
    FRegistry.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(FRegistry.OpenKey(Case.Path, false), Case.Exists) << Case.Path;
    // A failed open leaves no key current, so HasCurrentKey follows each result.
    EXPECT_EQ(FRegistry.HasCurrentKey(), Case.Exists) << Case.Path;
  }
  // As in an import, the later assignment wins.
  ASSERT_TRUE(FRegistry.OpenKeyReadOnly("Software\\Falmoria\\VYX"));
  // "A" and "a" are one name; the later assignment is the one read.
  EXPECT_EQ(FRegistry.ReadString("A"), "second");
}

TEST_F(RegistryPosixTest, FailuresCarryTheDesignTexts) {
  WriteFileBytes(Hklm(),
                 "Windows Registry Editor Version 5.00\n\n"
                 "[HKEY_LOCAL_MACHINE\\Software\\Falmoria\\VYX]\n"
                 "\"InstallDir\"=dword:00000001\n"
                 "\"Text\"=\"x\"\n"
                 "\"Multi\"=hex(7):61,00,00,00,00,00\n"
                 "\"Short\"=hex(4):01\n");
  TRegistry& Reg = OpenLocalMachine("Software\\Falmoria\\VYX");
  // ReadString takes only the string forms; a dword or a multi-string is refused.
  EXPECT_THROW_MESSAGE(Reg.ReadString("InstallDir"), ERegistryException,
                       "Invalid data type for 'InstallDir'");
  EXPECT_THROW_MESSAGE(Reg.ReadString("Multi"), ERegistryException,
                       "Invalid data type for 'Multi'");
  EXPECT_THROW_MESSAGE(Reg.ReadInteger("Text"), ERegistryException, "Invalid data type for 'Text'");
  // hex(4) with fewer than four bytes is not an integer.
  EXPECT_THROW_MESSAGE(Reg.ReadInteger("Short"), ERegistryException,
                       "Invalid data type for 'Short'");
  EXPECT_THROW_MESSAGE(Reg.ReadInteger("Missing"), ERegistryException,
                       "Failed to get data for 'Missing'");
  // A missing value reads as an empty string, whereas ReadInteger throws for the same case.
  EXPECT_EQ(Reg.ReadString("Missing"), "");

  // A key opened read-only refuses writes with the set-data text.
  ASSERT_TRUE(Reg.OpenKeyReadOnly("Software\\Falmoria\\VYX"));
  EXPECT_THROW_MESSAGE(Reg.WriteString("Text", "y"), ERegistryException,
                       "Failed to set data for 'Text'");
  EXPECT_THROW_MESSAGE(Reg.WriteInteger("N", 1), ERegistryException, "Failed to set data for 'N'");

  // With no key open, reads give empty results or the get-data error, and writes throw.
  Reg.CloseKey();
  EXPECT_EQ(Reg.ReadString("Text"), "");
  EXPECT_FALSE(Reg.ValueExists("Text"));
  EXPECT_THROW_MESSAGE(Reg.ReadInteger("N"), ERegistryException, "Failed to get data for 'N'");
  EXPECT_THROW_MESSAGE(Reg.WriteString("Text", "y"), ERegistryException,
                       "Failed to set data for 'Text'");
  EXPECT_THROW_MESSAGE(Reg.WriteInteger("N", 1), ERegistryException, "Failed to set data for 'N'");
  // None of the refused writes touched the value in the file.
  EXPECT_NE(ReadFileBytes(Hklm()).find("\"Text\"=\"x\"\n"), std::string::npos);
}

// Reg starts on HKEY_CURRENT_USER, and that hive's folder is gone.
TEST_F(RegistryPosixTest, MissingHiveIsEmptyAndCreatedOnlyByCreatingAKey) {
  std::filesystem::remove_all(FDir / "home");
  TRegistry Reg;  // HKEY_CURRENT_USER
  EXPECT_FALSE(Reg.OpenKey("Software\\Falmoria\\VYX", false));
  EXPECT_FALSE(Reg.OpenKeyReadOnly("Software\\Falmoria\\VYX"));
  // Failed opens do not create the folder.
  EXPECT_FALSE(FileExists(FDir / "home"));

  ASSERT_TRUE(Reg.OpenKey("Software\\Falmoria\\VYX", true));
  // Creating the key writes a file holding just the header, a blank line and the key line.
  EXPECT_EQ(ReadFileBytes(Hkcu()),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\Software\\Falmoria\\VYX]\n");
  EXPECT_FALSE(FileExists(Hklm()));
  // The folder made for the hive gets owner-only permissions, 0700.
  EXPECT_EQ(std::filesystem::status(FDir / "home").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(RegistryPosixTest, HiveLocationFollowsTheXdgVariablesAtEachUse) {
  using platform::posix::HiveFilePath;
  {
    // With the variable unset, /etc/xdg is the system folder.
    TScopedEnv Dirs("XDG_CONFIG_DIRS", std::nullopt);
    EXPECT_EQ(HiveFilePath(HKEY_LOCAL_MACHINE), "/etc/xdg/vyx_darodi/HKEY_LOCAL_MACHINE.reg");
  }
  {
    // A relative entry is skipped and the first absolute one is taken.
    TScopedEnv Dirs("XDG_CONFIG_DIRS", "relative:/first:/second");
    EXPECT_EQ(HiveFilePath(HKEY_LOCAL_MACHINE), "/first/vyx_darodi/HKEY_LOCAL_MACHINE.reg");
  }
  {
    TScopedEnv Home("HOME", "/home/someone");
    // An empty XDG_CONFIG_HOME counts as unset, so HOME/.config is used.
    TScopedEnv Config("XDG_CONFIG_HOME", "");
    EXPECT_EQ(HiveFilePath(HKEY_CURRENT_USER),
              "/home/someone/.config/vyx_darodi/HKEY_CURRENT_USER.reg");
  }

  // An open key follows the file that the variables name now.
  WriteFileBytes(Hklm(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\K]\n\"V\"=\"one\"\n");
  std::filesystem::create_directories(FDir / "sys2/vyx_darodi");
  WriteFileBytes(FDir / "sys2/vyx_darodi/HKEY_LOCAL_MACHINE.reg",
                 "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\K]\n\"V\"=\"two\"\n");
  TRegistry& Reg = OpenLocalMachine("K");
  EXPECT_EQ(Reg.ReadString("V"), "one");
  // The path is worked out again at each read, so the key already open now reads sys2's file.
  TScopedEnv Moved("XDG_CONFIG_DIRS", FDir / "sys2");
  EXPECT_EQ(Reg.ReadString("V"), "two");
}

// Besides malformed text, covers regedit's deletion forms ([-key] and "=-"), which are refused
// rather than applied, an odd number of UTF-16 bytes, and a dword of nine digits, which exceeds 32
// bits.
TEST_F(RegistryPosixTest, UnparsableHiveIsNeverRewritten) {
  const std::string Key = "[HKEY_LOCAL_MACHINE\\Software\\Falmoria\\VYX]\n";
  const std::string V5 = "Windows Registry Editor Version 5.00\n\n";
  const struct {
    const char* Why;
    std::string File;
  } Cases[] = {
      {"no header", Key + "\"A\"=\"1\"\n"},
      {"unknown header", "Windows Registry Editor Version 6.00\n\n" + Key},
      {"text line", V5 + Key + "InstallDir=/opt\n"},
      {"unterminated text", V5 + Key + "\"A\"=\"1\n"},
      {"trailing garbage", V5 + Key + "\"A\"=\"1\" x\n"},
      {"value before any key", V5 + "\"A\"=\"1\"\n" + Key},
      {"bad dword", V5 + Key + "\"A\"=dword:xyz\n"},
      {"long dword", V5 + Key + "\"A\"=dword:123456789\n"},
      {"bad hex", V5 + Key + "\"A\"=hex:1g\n"},
      {"deletion entry", V5 + "[-HKEY_LOCAL_MACHINE\\Software]\n" + Key},
      {"value deletion", V5 + Key + "\"A\"=-\n"},
      {"key line without ]", V5 + "[HKEY_LOCAL_MACHINE\\Software\n"},
      {"odd UTF-16", "\xFF\xFEW\0i\0n"s},
      {"binary", "\x7f\x45\x4c\x46\x02\x01\x01\0\0\0"s},
  };
  for (const auto& Case : Cases) {
    // Opened while the file still parsed, then the file went bad.
    WriteFileBytes(Hklm(), V5 + Key);
    TRegistry& Reg = OpenLocalMachine("Software\\Falmoria\\VYX");
    WriteFileBytes(Hklm(), Case.File);

    try {
      Reg.WriteString("A", "2");
      ADD_FAILURE() << "no failure: " << Case.Why;
    } catch (const ERegistryException& E) {
      // An unparsable hive is reported as ERROR_BADDB, not as a missing value.
      EXPECT_EQ(E.Code(), platform::ERROR_BADDB) << Case.Why;
    }
    EXPECT_FALSE(Reg.ValueExists("A")) << Case.Why;
    EXPECT_THROW(Reg.ReadString("A"), ERegistryException) << Case.Why;
    EXPECT_FALSE(Reg.OpenKey("Software\\Falmoria\\VYX", false)) << Case.Why;
    // Even a create fails, because creating a key means rewriting the file.
    EXPECT_FALSE(Reg.OpenKey("Software\\New", true)) << Case.Why;
    EXPECT_EQ(ReadFileBytes(Hklm()), Case.File) << Case.Why;
  }
}

TEST_F(RegistryPosixTest, FailedHiveWriteReportsTheSystemCode) {
  // The hive's folder cannot be made: a regular file stands where it goes.
  std::filesystem::remove_all(FDir / "home");
  // A regular file where the folder must go makes the folder's creation fail.
  WriteFileBytes(FDir / "home", "not a folder");
  TRegistry Reg;
  EXPECT_FALSE(Reg.OpenKey("Software", true));
  EXPECT_EQ(ReadFileBytes(FDir / "home"), "not a folder");
}

// Waits, bounded, until the file is old enough for its parse to be cached (a file changed within
// the last 50 ms is read again each time).
void WaitUntilCacheable(const std::string& Path) {
  // 500 tries with 10 ms pauses bound the wait at about five seconds.
  for (int Attempt = 0; Attempt < 500; ++Attempt) {
    struct stat Info {};
    timespec Now{};
    ASSERT_EQ(::stat(Path.c_str(), &Info), 0);
    ::clock_gettime(CLOCK_REALTIME, &Now);
    // Age is taken from the change time, which utimensat cannot put back. A negative nanosecond
    // difference is absorbed by the sum.
    const double Age = static_cast<double>(Now.tv_sec - Info.st_ctim.tv_sec) +
                       static_cast<double>(Now.tv_nsec - Info.st_ctim.tv_nsec) / 1e9;
    // 0.1 s is twice the 50 ms window, so the file is certainly past it.
    if (Age > 0.1) return;
    const timespec Pause{0, 10'000'000};
    ::nanosleep(&Pause, nullptr);
  }
  // FAIL only returns from this helper. The calling test still goes on, with the failure recorded.
  FAIL() << "the file never aged";
}

// The value is inserted without escaping, so it must contain no quote or backslash.
std::string HiveWithA(const std::string& Value) {
  return "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\T]\n\"A\"=\"" +
         Value + "\"\n";
}

TEST_F(RegistryPosixTest, UnchangedHiveIsParsedOnceAndEveryChangeIsSeen) {
  using platform::posix::TRegHive;
  const std::string Path = Hklm();
  // Reopens the key each time, so every call goes through the hive cache.
  auto ReadA = [&] { return OpenLocalMachine("Software\\T").ReadString("A"); };
  // O_TRUNC writes into the same inode, unlike the rename case, which puts a new inode in place.
  auto RewriteInPlace = [&](const std::string& Text) {
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(::write(Fd, Text.data(), Text.size()), static_cast<ssize_t>(Text.size()));
    ::close(Fd);
  };
  // Values 2, 3 and 4 are as long as 1, so the file size stays the same in those cases. The third
  // case also restores the access and modification times, leaving only the change time different.
  const struct {
    const char* Change;
    std::string Value;
    std::function<void(const std::string&)> Make;
  } Cases[] = {
      {"replaced by a rename, as hive writes are", "2",
       [&](const std::string& Text) {
         WriteFileBytes(Path + ".new", Text);
         std::filesystem::rename(Path + ".new", Path);
       }},
      {"rewritten in place to the same size", "3", RewriteInPlace},
      {"rewritten in place to the same size, times put back", "4",
       [&](const std::string& Text) {
         struct stat Before {};
         ASSERT_EQ(::stat(Path.c_str(), &Before), 0);
         RewriteInPlace(Text);
         const timespec Times[2] = {Before.st_atim, Before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), Times, 0), 0);
       }},
      {"rewritten in place to another size", "longer", RewriteInPlace},
  };
  WriteFileBytes(Path, HiveWithA("1"));
  WaitUntilCacheable(Path);
  EXPECT_EQ(ReadA(), "1");
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Change);
    // The parse of the file as it is now is in the cache: reading again parses nothing.
    const std::uint64_t Parsed = TRegHive::FilesParsed();
    EXPECT_EQ(ReadA(), ReadA());
    EXPECT_EQ(TRegHive::FilesParsed(), Parsed) << "an unchanged hive was parsed again";
    Case.Make(HiveWithA(Case.Value));
    // A file changed just now is younger than the cache window, so it is read again.
    EXPECT_EQ(ReadA(), Case.Value);
    // Once aged, the new parse may be cached, and it must still give the new value.
    WaitUntilCacheable(Path);
    EXPECT_EQ(ReadA(), Case.Value);
  }
}

const std::string V5 = "Windows Registry Editor Version 5.00\n\n";
const std::string VyxKey =
    "[HKEY_LOCAL_MACHINE\\Software\\Falmoria\\VYX]\n\"InstallDir\"=\"/opt/vyx\"\n";
// The key that ComDevicePath searches to map a COM name to a device.
const std::string SerialCommKey = "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n";
using platform::posix::MaxHiveFileBytes;

// A hive file of exactly Size bytes: Head, blank lines, Body, Tail (all ASCII); with Utf16, each in
// UTF-16LE after a byte-order mark.
std::string SizedHive(std::size_t Size, const std::string& Head, const std::string& Body,
                      const std::string& Tail, bool Utf16 = false) {
  // Example: Size 102 with Utf16 gives (102-2)/2 = 50 characters, which become 2 + 100 bytes.
  // Head, Body and Tail together must fit within Text, or the count of blank lines wraps around.
  const std::size_t Unit = Utf16 ? 2 : 1;
  const std::size_t Text = (Size - (Utf16 ? 2 : 0)) / Unit;
  const std::string Ascii =
      Head + std::string(Text - Head.size() - Body.size() - Tail.size(), '\n') + Body + Tail;
  return Utf16 ? Utf16Le(Ascii) : Ascii;
}

// The limit is counted in file bytes, not in decoded characters.
TEST_F(RegistryPosixTest, HiveAboveTheSizeLimitIsRefusedAndNeverRewritten) {
  const struct {
    const char* Why;
    std::size_t Size;
    bool Utf16;
    bool Refused;
  } Cases[] = {
      {"one byte over the limit", MaxHiveFileBytes + 1, false, true},
      {"UTF-16 over the limit in bytes, though its text is under it", MaxHiveFileBytes + 2, true,
       true},
      {"exactly at the limit", MaxHiveFileBytes, false, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    // A small file first, so the key opens before the large file replaces it.
    WriteFileBytes(Hklm(), V5 + VyxKey);
    TRegistry& Reg = OpenLocalMachine("Software\\Falmoria\\VYX");
    // Blank lines pad the file between the header and the key.
    const std::string File = SizedHive(Case.Size, V5, "", VyxKey, Case.Utf16);
    WriteFileBytes(Hklm(), File);
    // Turns the outcome of a write into its system code: ERROR_SUCCESS, or the code the exception
    // carries.
    auto WriteCode = [&](const std::string& Value) -> platform::TSysError {
      try {
        Reg.WriteString("InstallDir", Value);
        return platform::ERROR_SUCCESS;
      } catch (const ERegistryException& E) {
        return E.Code();
      }
    };
    if (Case.Refused) {
      TRegistry Other;
      Other.SetRootKey(HKEY_LOCAL_MACHINE);
      EXPECT_FALSE(Other.OpenKeyReadOnly("Software\\Falmoria\\VYX"));
      EXPECT_FALSE(Other.OpenKey("Software\\New", true));
      EXPECT_THROW(Reg.ReadString("InstallDir"), ERegistryException);
      EXPECT_EQ(WriteCode("/opt"), platform::ERROR_BADDB);
    } else {
      EXPECT_EQ(Reg.ReadString("InstallDir"), "/opt/vyx");
      // A write that would take the file over the limit is refused: the file it left could not
      // be read again.
      EXPECT_EQ(WriteCode("/opt/vyx2"), platform::ERROR_BADDB);
    }
    EXPECT_TRUE(ReadFileBytes(Hklm()) == File) << "the file was rewritten";
    if (!Case.Refused) {
      EXPECT_EQ(WriteCode("/opt"), platform::ERROR_SUCCESS);
      EXPECT_EQ(Reg.ReadString("InstallDir"), "/opt");
      EXPECT_EQ(std::filesystem::file_size(Hklm()), MaxHiveFileBytes - 4);
    }
  }
}

TEST_F(RegistryPosixTest, HiveReadStopsAtTheLimitWhateverSizeTheFileGave) {
  // A file under /proc gives its size as 0, as would a file that grows while it is read: the read
  // itself must stop after the limit.
  using platform::posix::ReadHiveFile;
  const std::string Small = FDir / "small.reg";
  WriteFileBytes(Small, std::string(100, '\n'));
  const struct {
    const char* Why;
    std::string Path;
    std::size_t Limit;
    bool Read;
  } Cases[] = {
      {"a file at the limit", Small, 100, true},
      {"a file over the limit by its size", Small, 99, false},
      {"a /proc file under the limit", "/proc/self/status", 1 << 20, true},
      {"a /proc file whose size said nothing, over the limit", "/proc/self/status", 16, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    // Starts with "old" to show that a failed read clears the output.
    std::string Bytes = "old";
    // Starts as true to show that an existing file sets it to false.
    bool Missing = true;
    const platform::TSysError Code = ReadHiveFile(Case.Path, Case.Limit, Bytes, Missing);
    EXPECT_FALSE(Missing);
    if (Case.Read) {
      EXPECT_EQ(Code, platform::ERROR_SUCCESS);
      // More than 16 bytes shows the whole /proc file was read, whereas the 16-byte limit case had
      // to stop.
      EXPECT_GT(Bytes.size(), 16u);
      EXPECT_LE(Bytes.size(), Case.Limit);
    } else {
      // The reported size of 0 gave no warning here; the read itself hit the limit.
      EXPECT_EQ(Code, platform::ERROR_BADDB);
      EXPECT_EQ(Bytes, "");
    }
  }
}

// The peak resident size of this process in KB (VmHWM); -1 when unknown.
long PeakResidentKb() {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.starts_with("VmHWM:")) return std::stol(Line.substr(6));
  return -1;
}

// Starts a new peak at the present resident size, after giving the free heap back so that what
// comes next cannot reuse it unseen; false when the system does not allow it.
bool RestartPeak() {
  ::malloc_trim(0);
  // Writing 5 to clear_refs resets the process's peak resident size (VmHWM) to the present size.
  std::ofstream ClearRefs("/proc/self/clear_refs");
  ClearRefs << "5";
  ClearRefs.close();
  // The close flushes the write, so fail() also reports a refused write.
  return !ClearRefs.fail();
}

TEST_F(RegistryPosixTest, HiveJustUnderTheSizeLimitIsReadInMemoryOfItsOwnSize) {
  // Each file is a little under the limit and of one kind of content, then the VYX key and a COM3
  // mapping. Reading the key and mapping COM3 (which goes through every SERIALCOMM value) never
  // fails and its peak memory stays within a few times the file (it once kept about 130 bytes for
  // every line: 2 GB for a file like these of blank lines).
  constexpr std::size_t Size = MaxHiveFileBytes - 1024;
  // Appends items until the next one would go past Chars, so the result never exceeds Chars.
  auto Repeated = [](std::size_t Chars, const std::function<std::string(std::size_t)>& Item) {
    std::string Body;
    for (std::size_t I = 0;; ++I) {
      const std::string Next = Item(I);
      if (Body.size() + Next.size() > Chars) return Body;
      Body += Next;
    }
  };
  // Hexadecimal indexes keep each name distinct and each line well under 32 bytes. Every value is
  // COM4, so COM3 appears only in Tail.
  auto SmallValue = [](std::size_t I) {
    char Line[32];
    std::snprintf(Line, sizeof Line, "\"%zx\"=\"COM4\"\n", I);
    return std::string(Line);
  };
  // In the small-values cases Head has already opened SERIALCOMM. Tail's section is then a second
  // section of that key, and the search for COM3 has to pass over every small value.
  const std::string Tail =
      VyxKey + SerialCommKey + "\"/dev/vyx3\"=\"COM3\"\n\"/dev/vyx4\"=\"COM4\"\n";
  const struct {
    const char* Why;
    std::string Head;
    std::function<std::string(std::size_t Chars)> Body;
    bool Utf16;
  } Cases[] = {
      {"blank lines", V5, [](std::size_t) { return std::string(); }, false},
      {"blank lines with CR", V5,
       [](std::size_t Chars) {
         std::string Body;
         for (std::size_t I = 0; I + 2 <= Chars; I += 2) Body += "\r\n";
         return Body;
       },
       false},
      {"one long comment line", V5,
       [](std::size_t Chars) { return "; " + std::string(Chars - 3, 'x') + "\n"; }, false},
      {"many small values", V5 + SerialCommKey,
       [&](std::size_t Chars) { return Repeated(Chars, SmallValue); }, false},
      {"many small values in UTF-16", V5 + SerialCommKey,
       [&](std::size_t Chars) { return Repeated(Chars, SmallValue); }, true},
      {"one hex value over many lines", V5 + "[HKEY_LOCAL_MACHINE\\Other]\n",
       [&](std::size_t Chars) {
         // The 16 characters held back cover the value's opening line and its closing "00\n".
         return "\"Blob\"=hex:\\\n" +
                Repeated(Chars - 16, [](std::size_t) { return std::string("00,\\\n"); }) + "00\n";
       },
       false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    // Half the size for UTF-16. The 16 spare characters keep SizedHive's count of blank lines from
    // going negative; those blank lines fill the file to Size.
    const std::size_t Chars = (Case.Utf16 ? Size / 2 : Size) - Case.Head.size() - Tail.size() - 16;
    WriteFileBytes(Hklm(), SizedHive(Size, Case.Head, Case.Body(Chars), Tail, Case.Utf16));
    WaitUntilCacheable(Hklm());  // parsed once, as a file that has not just changed is
    // The measurement runs in a child process, so the peak reset and the alarm do not touch the
    // test process. Each early return is the failure text; the empty string at the end means the
    // case passed.
    const fakes::TChildResult Result = fakes::RunInChild([&]() -> std::string {
      ::alarm(120);  // a read that never ends fails the case
      if (!RestartPeak()) return "the peak memory cannot be measured here";
      const long Before = PeakResidentKb();
      TRegistry Reg;
      Reg.SetRootKey(HKEY_LOCAL_MACHINE);
      if (!Reg.OpenKeyReadOnly("Software\\Falmoria\\VYX")) return "the VYX key was not found";
      const std::string Dir = Reg.ReadString("InstallDir");
      const std::optional<std::string> Com3 = platform::posix::ComDevicePath("COM3");
      // The growth covers both the key read and the COM3 mapping.
      const long GrowthKb = PeakResidentKb() - Before;
      if (Dir != "/opt/vyx") return "InstallDir read as " + Dir;
      if (Com3 != "/dev/vyx3") return "COM3 mapped to " + Com3.value_or("nothing");
      // The bound is three times the file size, in KB.
      if (GrowthKb > static_cast<long>(3 * Size / 1024))
        return "the peak grew by " + std::to_string(GrowthKb) + " KB";
      return {};
    });
    EXPECT_TRUE(Result.Passed) << Result.Message;
  }
}

TEST_F(RegistryPosixTest, ValuesListEachNameOnceInOrderOfFirstAppearanceWithItsLastAssignment) {
  // Names in any letter case, with escapes, the default value under both its spellings, a key
  // spread over sections, and two different names whose hashes the listing shares (so that it
  // must tell them apart by their texts).
  WriteFileBytes(Hklm(), V5 + "[HKEY_LOCAL_MACHINE\\K]\n"
                              "\"b\"=\"1\"\n"
                              "\"/dev/ttyUSB4627899\"=\"2\"\n"
                              "@=\"3\"\n"
                              "\"q\\\"x\"=\"4\"\n"
                              "[HKEY_LOCAL_MACHINE\\Other]\n"
                              "\"b\"=\"another key\"\n"
                              "[HKEY_CURRENT_USER\\K]\n"
                              "\"b\"=\"another root\"\n"
                              "[HKEY_LOCAL_MACHINE\\k]\n"
                              "\"/dev/ttyUSB6909250\"=\"5\"\n"
                              "\"B\"=\"6\"\n"
                              "\"\"=\"7\"\n"
                              "\"Q\\\"X\"=\"8\"\n"
                              "\"bb\"=dword:00000009\n");
  using platform::posix::TRegHive;
  using platform::posix::TRegValue;
  std::shared_ptr<const TRegHive> Hive;
  ASSERT_EQ(TRegHive::LoadShared(HKEY_LOCAL_MACHINE, Hive), platform::ERROR_SUCCESS);
  // Order is that of first appearance. Each value takes its last assignment ("b" ends as 6, "" as
  // 7), and the dword bb has no text. The same name under another key or another root is not
  // listed.
  const std::vector<std::pair<std::string, std::string>> Expected = {
      {"b", "6"},    {"/dev/ttyUSB4627899", "2"}, {"", "7"},
      {"q\"x", "8"}, {"/dev/ttyUSB6909250", "5"}, {"bb", ""}};
  std::vector<std::pair<std::string, std::string>> Listed;
  // The path is passed as its list of components.
  for (const TRegValue& Value : Hive->Values({"K"})) {
    Listed.emplace_back(Value.Name, Value.Text);
    // The value that a look-up by its name finds.
    const std::optional<TRegValue> Found = Hive->FindValue({"k"}, Value.Name);
    ASSERT_TRUE(Found.has_value()) << Value.Name;
    EXPECT_EQ(Found->Type, Value.Type) << Value.Name;
    EXPECT_EQ(Found->Text, Value.Text) << Value.Name;
    EXPECT_EQ(Found->Data, Value.Data) << Value.Name;
  }
  EXPECT_EQ(Listed, Expected);
}

// Loads the HKEY_LOCAL_MACHINE hive through the cache; the error code, the hive in Hive.
platform::TSysError LoadLocalMachine(std::shared_ptr<const platform::posix::TRegHive>& Hive) {
  return platform::posix::TRegHive::LoadShared(HKEY_LOCAL_MACHINE, Hive);
}

TEST_F(RegistryPosixTest, CacheKeepsNoParseOfAFileThatIsNoLongerTheRootsOwn) {
  const std::string Path = Hklm();
  // Kept outside the cases, so a moved XDG_CONFIG_DIRS lasts until the next case resets it.
  std::optional<TScopedEnv> Moved;
  const struct {
    const char* Change;
    std::function<void()> Make;
    bool Loads;
  } Cases[] = {
      {"replaced by a file that does not parse", [&] { WriteFileBytes(Path, "garbage\n"); }, false},
      {"grown over the size limit",
       [&] { WriteFileBytes(Path, SizedHive(MaxHiveFileBytes + 1, V5, "", VyxKey)); }, false},
      {"removed", [&] { std::filesystem::remove(Path); }, true},
      {"another folder named by XDG_CONFIG_DIRS",
       [&] {
         std::filesystem::create_directories(FDir / "moved/vyx_darodi");
         WriteFileBytes(FDir / "moved/vyx_darodi/HKEY_LOCAL_MACHINE.reg", HiveWithA("moved"));
         Moved.emplace("XDG_CONFIG_DIRS", FDir / "moved");
       },
       true},
      {"replaced by another hive", [&] { WriteFileBytes(Path, HiveWithA("2")); }, true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Change);
    // Restored first, so the base file below is the one the variable names.
    Moved.reset();
    WriteFileBytes(Path, HiveWithA("1"));
    WaitUntilCacheable(Path);
    std::shared_ptr<const platform::posix::TRegHive> Hive;
    ASSERT_EQ(LoadLocalMachine(Hive), platform::ERROR_SUCCESS);
    // A weak pointer does not keep the parse alive, so it shows whether anything other than the
    // test still holds it.
    const std::weak_ptr<const platform::posix::TRegHive> Old = Hive;
    Hive.reset();
    ASSERT_EQ(LoadLocalMachine(Hive), platform::ERROR_SUCCESS);
    // The same object shows the second load came from the cache, not from a new parse.
    EXPECT_EQ(Hive, Old.lock()) << "the parse was not cached";
    Hive.reset();

    Case.Make();
    // A removed hive still loads, as an empty one. An unparsable or oversized one fails.
    EXPECT_EQ(LoadLocalMachine(Hive) == platform::ERROR_SUCCESS, Case.Loads);
    // The test has let go of its own pointer, so a live old parse would mean the cache still held
    // it, whether the load succeeded or failed.
    EXPECT_TRUE(Old.expired()) << "the old parse is still held";
  }
}

}  // namespace
