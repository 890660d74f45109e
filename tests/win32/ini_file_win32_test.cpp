// The INI object on the Windows profile functions: what the component relies on of it.
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fakes/test_support.h"
#include "tests/win32/win32_test_support.h"

namespace {

using namespace std::string_literals;
using platform::EIniFileException;
using platform::TIniFile;
using test_support::FileExists;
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

TEST_F(IniFileWin32Test, ReadsWithTheProfileFunctionRules) {
  const struct {
    const char* Why;
    std::string Contents, Section, Key, Expected;  // the default is "<default>"
  } Cases[] = {
      {"plain", "[VYX]\r\nPort=COM3\r\n", "VYX", "Port", "COM3"},
      {"LF line ends", "[VYX]\nPort=COM3\n", "VYX", "Port", "COM3"},
      {"blanks around names, = and value", "  [VYX]  \n  Port  =  COM3  \n", "VYX", "Port", "COM3"},
      {"names in other letter case", "[vyx]\nPORT=COM3\n", "VYX", "port", "COM3"},
      {"double quotes", "[VYX]\nPort=\"COM 3\"\n", "VYX", "Port", "COM 3"},
      {"empty value is not the default", "[VYX]\nPort=\n", "VYX", "Port", ""},
      {"missing key", "[VYX]\nBaud=1\n", "VYX", "Port", "<default>"},
      {"missing section", "[Other]\nPort=COM3\n", "VYX", "Port", "<default>"},
      {"key of the next section", "[VYX]\n[Other]\nPort=COM3\n", "VYX", "Port", "<default>"},
      {"first duplicate key", "[VYX]\nPort=COM3\nPort=COM4\n", "VYX", "Port", "COM3"},
      {"= in the value", "[VYX]\nPort=a=b\n", "VYX", "Port", "a=b"},
      {"a value like the object's own markers", "[VYX]\nPort=\x01\n", "VYX", "Port", "\x01"},
      {"long value", "[VYX]\nPort=" + std::string(3000, 'x') + "\n", "VYX", "Port",
       std::string(3000, 'x')},
  };
  for (const auto& Case : Cases) {
    WriteFileBytes(FPath, Case.Contents);
    EXPECT_EQ(TIniFile(FPath).ReadString(Case.Section, Case.Key, "<default>"), Case.Expected)
        << Case.Why;
  }
}

TEST_F(IniFileWin32Test, AbsentKeyGivesTheDefaultWhole) {
  // The profile function alone would cut the default's trailing blanks.
  EXPECT_EQ(TIniFile(FPath).ReadString("VYX", "Port", " COM1  "), " COM1  ");
  EXPECT_EQ(TIniFile(FDir / "no/such/VYX.INI").ReadInteger("VYX", "Port", 7), 7);
  EXPECT_FALSE(FileExists(FPath));  // reading creates nothing
}

TEST_F(IniFileWin32Test, ReadIntegerUsesTheNumberRulesAndFallsBackToTheDefault) {
  const struct {
    const char* Line;
    std::int32_t Expected;
  } Cases[] = {
      {"N=0x2000", 8192}, {"N=$FF", 255}, {"N= 42 ", 42},        {"N=-5", -5}, {"N=abc", -1},
      {"N=", -1},         {"N=12a", -1},  {"N=99999999999", -1}, {"M=1", -1},  // absent
  };
  for (const auto& Case : Cases) {
    WriteFileBytes(FPath, std::string("[S]\n") + Case.Line + "\n");
    EXPECT_EQ(TIniFile(FPath).ReadInteger("S", "N", -1), Case.Expected) << Case.Line;
  }
}

TEST_F(IniFileWin32Test, WriteSetsOneKeyAndLeavesTheOthers) {
  const struct {
    const char* Why;
    std::string Before, Section, Key, Value, After;
  } Cases[] = {
      {"in place", "[VYX]\nPort=COM1\nBaud=9600\n", "VYX", "Port", "COM4",
       "[VYX]\nPort=COM4\nBaud=9600\n"},
      {"in place, in any letter case", "[vyx]\nport=COM1\n", "VYX", "Port", "COM4",
       "[vyx]\nport=COM4\n"},
      {"new key at the end of its section", "[VYX]\nPort=COM1\n[Other]\nA=1\n", "VYX", "BaudRate",
       "115200", "[VYX]\nPort=COM1\nBaudRate=115200\n[Other]\nA=1\n"},
      {"new section at the end of the file", "[Other]\nA=1\n", "VYX", "Port", "COM3",
       "[Other]\nA=1\n[VYX]\nPort=COM3\n"},
  };
  for (const auto& Case : Cases) {
    WriteFileBytes(FPath, Case.Before);
    TIniFile(FPath).WriteString(Case.Section, Case.Key, Case.Value);
    EXPECT_EQ(WithoutCarriageReturns(ReadFileBytes(FPath)), Case.After) << Case.Why;
  }
}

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

TEST_F(IniFileWin32Test, NewFileListsTheKeysInTheOrderWritten) {
  TIniFile Ini(FPath);
  Ini.WriteString("VYX", "Port", "COM3");
  Ini.WriteString("VYX", "BaudRate", "115200");
  Ini.WriteInteger("VYX", "CustomBaudRate", -9600);
  Ini.WriteString("VYX", "Port", "COM5");
  EXPECT_EQ(WithoutCarriageReturns(ReadFileBytes(FPath)),
            "[VYX]\nPort=COM5\nBaudRate=115200\nCustomBaudRate=-9600\n");
  EXPECT_EQ(Ini.ReadInteger("vyx", "custombaudrate", 0), -9600);
}

TEST_F(IniFileWin32Test, TextsThatWouldBreakTheLinesAreRefused) {
  WriteFileBytes(FPath, "[VYX]\r\nPort=COM1\r\n");
  const struct {
    std::string Section, Key, Value;
  } Cases[] = {
      {"VYX", "Port", "COM3\r\n[Other]"},
      {"VYX", "Port", "COM3\r"},
      {"VYX", "Port", "CO\0M"s},
      {"VYX\n", "Port", "1"},
      {"V]X", "Port", "1"},
      {"VYX", "A=B", "1"},
      {"VYX", "", "1"},
      {"VYX", ";Port", "1"},
  };
  for (const auto& Case : Cases) {
    try {
      TIniFile(FPath).WriteString(Case.Section, Case.Key, Case.Value);
      ADD_FAILURE() << "no failure for " << Case.Section << "/" << Case.Key;
    } catch (const EIniFileException& E) {
      EXPECT_EQ(E.Code(), platform::ERROR_INVALID_PARAMETER);
    }
  }
  EXPECT_EQ(ReadFileBytes(FPath), "[VYX]\r\nPort=COM1\r\n");
}

TEST_F(IniFileWin32Test, FailedWriteRaisesWithTheSystemCode) {
  const std::string Missing = FPath.substr(0, FPath.size() - 7) + "missing\\VYX.INI";
  try {
    TIniFile(Missing).WriteString("VYX", "Port", "COM3");
    ADD_FAILURE() << "no failure";
  } catch (const EIniFileException& E) {
    EXPECT_EQ(std::string(E.what()), "Unable to write to " + Missing);
    EXPECT_EQ(E.Code(), platform::ERROR_PATH_NOT_FOUND);
  }
  EXPECT_FALSE(FileExists(FDir / "missing"));
}

TEST_F(IniFileWin32Test, CreatingAndFreeingTheObjectWritesNothing) {
  { TIniFile Ini(FPath); }
  EXPECT_FALSE(FileExists(FPath));
}

}  // namespace
