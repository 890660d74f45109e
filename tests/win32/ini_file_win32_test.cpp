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

namespace {

using platform::TIniFile;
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

}  // namespace
