// The INI object on the Windows profile functions: the file they write, set against the one our
// POSIX object writes. The behaviour every system shares is in tests/platform/ini_file_test.cpp.
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fakes/test_support.h"
#include "tests/win32/win32_test_support.h"

#include "platform/win32/windows_api.h"

namespace {

using platform::EIniFileException;
using platform::TIniFile;
using test_support::PathOf;
using test_support::ReadFileBytes;
using test_support::TTempDir;
using test_support::WriteFileBytes;

// The profile functions write CRLF; the contents are compared with LF.
std::string WithoutCarriageReturns(std::string Text) {
  std::erase(Text, '\r');
  return Text;
}

class IniFileWin32Test : public ::testing::Test {
 protected:
  TTempDir FDir;
  // As the program builds it: a Windows path with backslashes.
  std::string FPath = std::filesystem::path(FDir / "VYX.INI").make_preferred().string();
};

// The same writes give the same file as the Linux object writes (which keeps every other byte),
// apart from line ends. Wine's profile code rewrites the whole file in its own form; where that
// shows, the case is skipped under Wine.
TEST_F(IniFileWin32Test, WritesTheFileTheLinuxObjectWrites) {
  struct TWrite {
    const char* Section;
    const char* Key;
    const char* Value;
  };
  const struct {
    const char* Why;
    const char* Before;  // nullptr: no file
    std::vector<TWrite> Writes;
    const char* After;
    const char* WineDiffers;  // nullptr: Wine writes the same
  } Cases[] = {
      {"new file, keys in the order written",
       nullptr,
       {{"VYX", "Port", "COM3"},
        {"VYX", "BaudRate", "115200"},
        {"VYX", "Port", "COM5"},
        {"Other", "A", "1"},
        {"vyx", "DataBits", "8"}},
       "[VYX]\nPort=COM5\nBaudRate=115200\nDataBits=8\n[Other]\nA=1\n",
       nullptr},
      {"first of duplicate sections",
       "[VYX]\nPort=1\n[vyx]\nPort=2\n",
       {{"VYX", "Port", "3"}, {"VYX", "New", "4"}},
       "[VYX]\nPort=3\nNew=4\n[vyx]\nPort=2\n",
       nullptr},
      {"section without keys",
       "[VYX]\n[Other]\nA=1\n",
       {{"VYX", "Port", "COM3"}},
       "[VYX]\nPort=COM3\n[Other]\nA=1\n",
       nullptr},
      {"quotes",
       "[VYX]\nPort=\"COM1\"\n",
       {{"VYX", "Port", "COM3"}, {"VYX", "Q", "\"x\""}},
       "[VYX]\nPort=COM3\nQ=\"x\"\n",
       nullptr},
      {"comments and blank lines",
       "; head\n\n[VYX]\nPort=COM1\n\nBaud=9600\n\n[Other]\nA=1",
       {{"VYX", "Port", "COM4"}, {"VYX", "Parity", "None"}, {"Other", "B", "2"}, {"New", "X", "1"}},
       "; head\n\n[VYX]\nPort=COM4\n\nBaud=9600\nParity=None\n\n[Other]\nA=1\nB=2\n[New]\nX=1\n",
       "Wine drops the blank lines of a file it writes"},
      {"blanks around a key's name",
       "[VYX]\n  Port  =  COM1\n",
       {{"VYX", "Port", "COM3"}},
       "[VYX]\n  Port  =  COM3\n",
       "Wine writes the whole line of a key it sets anew, without the blanks"},
  };
  for (const auto& Case : Cases) {
    if (Case.WineDiffers != nullptr && win32_test::UnderWine()) {
      std::printf("[  SKIPPED ] %s: %s\n", Case.Why, Case.WineDiffers);
      continue;
    }
    std::filesystem::remove(FPath);
    if (Case.Before != nullptr) WriteFileBytes(FPath, Case.Before);
    for (const TWrite& Write : Case.Writes)
      TIniFile(FPath).WriteString(Write.Section, Write.Key, Write.Value);
    EXPECT_EQ(WithoutCarriageReturns(ReadFileBytes(FPath)), Case.After) << Case.Why;
  }
}

// Whether the system's ANSI code page is the one that a case's bytes are written in. The cases of
// a code page are named after it ("InCodePage932"): scripts/windows_test.sh runs them under a
// locale that gives Wine that code page; on Windows, run them where it is the system's.
testing::AssertionResult CodePageIs(UINT Wanted) {
  if (::GetACP() == Wanted) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the cases are bytes of code page " << Wanted
                                     << ", and this system's ANSI code page is " << ::GetACP()
                                     << ": run them under a locale that gives code page " << Wanted;
}

// The bytes of sections, keys and values mean what they mean in the ANSI code page, as they did
// through the A functions: a CP1252 "é" is the one byte 0xE9 in the text and in the file, and names
// with such bytes match with their ASCII letters in either case. (Whether "É" matches "é" is the
// profile functions' own affair: Windows folds it, Wine does not.)
TEST_F(IniFileWin32Test, TextsKeepTheirBytesInCodePage1252) {
  ASSERT_TRUE(CodePageIs(1252));
  // Hand-typed, as a user edits VYX.INI.
  WriteFileBytes(FPath, "[Caf\xE9]\nEventChar=\xE9\nPi\xF9=\xA7 \x80 \xFF\n");
  const struct {
    const char* Why;
    const char* Section;
    const char* Key;
    const char* Expected;
  } Reads[] = {
      {"a value of one byte", "Caf\xE9", "EventChar", "\xE9"},
      {"names in other letter case", "CAF\xE9", "eventchar", "\xE9"},
      {"a key with such a byte", "caf\xE9", "PI\xF9", "\xA7 \x80 \xFF"},
      {"another byte is another name", "Caf\xE8", "EventChar", "<default>"},
      {"another byte is another key", "Caf\xE9", "Pi\xFA", "<default>"},
  };
  for (const auto& Read : Reads)
    EXPECT_EQ(TIniFile(FPath).ReadString(Read.Section, Read.Key, "<default>"), Read.Expected)
        << Read.Why;

  TIniFile(FPath).WriteString("CAF\xE9", "EVENTCHAR", "\xE8");
  TIniFile(FPath).WriteString("caf\xE9", "New", "\xE0\xE9");
  TIniFile(FPath).WriteString("\xC0 part", "\xC9t\xE9", "\xF9");
  EXPECT_EQ(WithoutCarriageReturns(ReadFileBytes(FPath)),
            "[Caf\xE9]\nEventChar=\xE8\nPi\xF9=\xA7 \x80 \xFF\nNew=\xE0\xE9\n[\xC0 part]\n"
            "\xC9t\xE9=\xF9\n");
  EXPECT_EQ(TIniFile(FPath).ReadString("\xC0 PART", "\xC9T\xE9", ""), "\xF9");

  // A batch matches its own writes by the same bytes before they reach the file.
  TIniFile Batch(FPath);
  Batch.BeginUpdate();
  Batch.WriteString("Caf\xE9", "\xC9t\xE9", "\xE9");
  EXPECT_EQ(Batch.ReadString("CAF\xE9", "\xC9T\xE9", ""), "\xE9");
  EXPECT_EQ(Batch.ReadString("Caf\xE9", "\xC9t\xE8", "<default>"), "<default>");
  EXPECT_EQ(Batch.ReadString("Caf\xE8", "\xC9t\xE9", "<default>"), "<default>");
  Batch.CommitUpdate();
  EXPECT_EQ(TIniFile(FPath).ReadString("caf\xE9", "\xC9T\xE9", ""), "\xE9");
}

// In code page 932 (Shift-JIS, Japanese Windows) a letter takes two bytes, and the second may be
// an ASCII byte: "ソ" is 0x83 0x5C, a backslash's byte, and "‐" is 0x81 0x5D, a closing bracket's.
// VYX.INI's ASCII sections, keys and values are the same bytes there, a Shift-JIS value or name
// keeps its bytes in the file and back, and a trail byte is no bracket.
TEST_F(IniFileWin32Test, TextsKeepTheirBytesInCodePage932) {
  ASSERT_TRUE(CodePageIs(932));
  const std::string Folder = "C:\\\x83\x5C\x83\x74\x83\x67\\\x95\x5C";  // C:\ソフト\表
  const std::string Japan = "\x93\xFA\x96\x7B";                         // 日本
  // Hand-typed, as a user edits VYX.INI on such a system.
  WriteFileBytes(FPath, "[VYX]\nPort=COM3\nInstallDir=" + Folder + "\n");
  EXPECT_EQ(TIniFile(FPath).ReadString("vyx", "PORT", ""), "COM3");
  EXPECT_EQ(TIniFile(FPath).ReadString("VYX", "InstallDir", ""), Folder);

  TIniFile(FPath).WriteString("VYX", "Port", "COM4");
  TIniFile(FPath).WriteString("VYX", "BaudRate", "115200");
  TIniFile(FPath).WriteString("VYX", Japan, Folder);
  TIniFile(FPath).WriteString("\x81\x5D" + Japan, "Port", Japan);  // [‐日本]
  EXPECT_EQ(WithoutCarriageReturns(ReadFileBytes(FPath)),
            "[VYX]\nPort=COM4\nInstallDir=" + Folder + "\nBaudRate=115200\n" + Japan + "=" +
                Folder + "\n[\x81\x5D" + Japan + "]\nPort=" + Japan + "\n");
  EXPECT_EQ(TIniFile(FPath).ReadString("VYX", Japan, ""), Folder);
  EXPECT_EQ(TIniFile(FPath).ReadString("\x81\x5D" + Japan, "port", ""), Japan);
  EXPECT_EQ(TIniFile(FPath).ReadInteger("VYX", "BaudRate", 0), 115200);

  // A batch matches its own writes by the same bytes before they reach the file.
  TIniFile Batch(FPath);
  Batch.BeginUpdate();
  Batch.WriteString("vyx", "Port", Folder);
  EXPECT_EQ(Batch.ReadString("VYX", "port", ""), Folder);
  Batch.CommitUpdate();
  EXPECT_EQ(TIniFile(FPath).ReadString("VYX", "Port", ""), Folder);
}

// The file name is UTF-8: a folder whose name no single-byte code page holds is reached.
TEST_F(IniFileWin32Test, FolderNamesOutsideTheCodePageAreReached) {
  const std::string Folder = FDir / "Ελληνικά 日本語";
  std::filesystem::create_directory(PathOf(Folder));
  const std::string Path = Folder + "\\VYX.INI";
  TIniFile(Path).WriteString("VYX", "Port", "COM3");
  TIniFile(Path).WriteString("VYX", "BaudRate", "115200");
  EXPECT_EQ(WithoutCarriageReturns(ReadFileBytes(Folder + "/VYX.INI")),
            "[VYX]\nPort=COM3\nBaudRate=115200\n");
  EXPECT_EQ(TIniFile(Path).ReadString("VYX", "Port", ""), "COM3");
  EXPECT_EQ(TIniFile(Path).ReadInteger("VYX", "BaudRate", 0), 115200);
  // Only the one folder: nothing landed under a name the code page garbled.
  int Entries = 0;
  for ([[maybe_unused]] const auto& Entry :
       std::filesystem::directory_iterator(PathOf(FDir.Path())))
    ++Entries;
  EXPECT_EQ(Entries, 1);
}

// The profile functions build the full path in a buffer of MAX_PATH characters and go on with
// whatever it holds when the path did not fit: such a path reads as a missing file and its writes
// fail with the system's code, in folders that really exist.
TEST_F(IniFileWin32Test, PathsLongerThanTheProfileFunctionsTakeAreRefused) {
  // A full path of exactly Length characters: folders of 100 letters, then the file's own name.
  auto PathOfLength = [this](std::size_t Length) {
    std::string Path = FDir.Path();
    while (Path.size() + 1 + 100 + 1 + 9 <= Length) Path += "/" + std::string(100, 'd');
    std::filesystem::create_directories(PathOf(Path));
    return Path + "/" + std::string(Length - Path.size() - 1 - 4, 'f') + ".INI";
  };
  const struct {
    std::size_t Length;
    bool Taken;
  } Cases[] = {
      {MAX_PATH - 1, true}, {MAX_PATH, false}, {MAX_PATH + 1, false}, {MAX_PATH + 100, false}};
  for (const auto& Case : Cases) {
    const std::string Path = PathOfLength(Case.Length);
    ASSERT_EQ(Path.size(), Case.Length);
    SCOPED_TRACE(std::to_string(Case.Length) + " characters");
    if (Case.Taken) {
      TIniFile(Path).WriteString("VYX", "Port", "COM3");
      EXPECT_EQ(TIniFile(Path).ReadString("VYX", "Port", ""), "COM3");
      continue;
    }
    WriteFileBytes(Path, "[VYX]\nPort=COM9\n");
    try {
      TIniFile(Path).WriteString("VYX", "Port", "COM3");
      ADD_FAILURE() << "no failure";
    } catch (const EIniFileException& E) {
      EXPECT_EQ(E.Code(), static_cast<platform::TSysError>(ERROR_FILENAME_EXCED_RANGE));
      EXPECT_EQ(std::string(E.what()), "Unable to write to " + Path);
    }
    EXPECT_EQ(TIniFile(Path).ReadString("VYX", "Port", "<default>"), "<default>");
    TIniFile Batch(Path);
    Batch.BeginUpdate();
    Batch.WriteString("VYX", "Port", "COM4");
    EXPECT_THROW(Batch.CommitUpdate(), EIniFileException);
    EXPECT_EQ(ReadFileBytes(Path), "[VYX]\nPort=COM9\n");
  }
}

// The read's buffer grows in steps and never past the file's size: values that end just at a step,
// or at the file's very end, read whole.
TEST_F(IniFileWin32Test, ValuesAtTheReadBuffersEdgesReadWhole) {
  for (const std::size_t Length : {254u, 255u, 256u, 257u, 510u, 511u, 512u, 4095u}) {
    for (const char* End : {"", "\r\n"}) {
      for (const char* Head : {"", "\xEF\xBB\xBF"}) {
        const std::string Value(Length, 'v');
        WriteFileBytes(FPath, std::string(Head) + "[S]\nk=" + Value + End);
        EXPECT_EQ(TIniFile(FPath).ReadString("S", "k", ""), Value)
            << Length << " characters" << (*End ? ", then a line end" : ", at the file's end")
            << (*Head ? ", after a byte-order mark" : "");
      }
    }
  }
}

}  // namespace
