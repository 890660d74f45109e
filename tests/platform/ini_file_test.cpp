// The INI object's behaviour as the component relies on it, on every system: on Windows the
// profile functions, on POSIX our own object. What only the POSIX object promises (every other
// byte and line end kept, atomic replace, a batch as one replacement) is in
// ini_file_posix_test.cpp.
#include "platform/ini_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/test_support.h"

namespace {

using namespace std::string_literals;
using platform::EIniFileException;
using platform::TIniFile;
using test_support::FileExists;
using test_support::ReadFileBytes;
using test_support::TTempDir;
using test_support::WriteFileBytes;

// A written file as expected with LF line ends: Windows' profile functions write every line with
// CRLF, our POSIX object keeps the file's LF; a mix of both is wrong on either system.
::testing::Matcher<std::string> HasTheLines(const std::string& Lf) {
  std::string Crlf;
  for (char C : Lf) Crlf += C == '\n' ? "\r\n" : std::string(1, C);
  return ::testing::AnyOf(::testing::Eq(Lf), ::testing::Eq(Crlf));
}

class IniFileTest : public ::testing::Test {
 protected:
  struct TUnwritable {
    const char* Why;
    std::string Path;
    platform::TSysError Code;  // what the failure to write there reports
  };

  // Paths that no write can go to; makes the regular file and the folder they need.
  std::vector<TUnwritable> UnwritablePaths() const {
    WriteFileBytes(FDir / "regular", "[VYX]\nPort=COM1\n");
    std::filesystem::create_directory(FDir / "folder");
    return {
        {"missing folder", FDir / "missing/VYX.INI", platform::ERROR_PATH_NOT_FOUND},
        {"missing folders", FDir / "missing/deeper/VYX.INI", platform::ERROR_PATH_NOT_FOUND},
        {"missing folder, Windows separators", FDir.Path() + "\\missing\\VYX.INI",
         platform::ERROR_PATH_NOT_FOUND},
        {"path through a regular file", FDir / "regular/VYX.INI", platform::ERROR_PATH_NOT_FOUND},
        {"a folder in place of the file", FDir / "folder", platform::ERROR_ACCESS_DENIED},
    };
  }

  // Whatever the failed writes went through is as UnwritablePaths made it.
  void ExpectUnwritablePathsUntouched() const {
    EXPECT_EQ(ReadFileBytes(FDir / "regular"), "[VYX]\nPort=COM1\n");
    EXPECT_FALSE(FileExists(FDir / "missing"));
    EXPECT_TRUE(std::filesystem::is_empty(FDir / "folder"));
  }

  TTempDir FDir;
  std::string FPath = FDir / "VYX.INI";
};

TEST_F(IniFileTest, ReadsWithTheProfileFunctionRules) {
  const struct {
    const char* Why;
    std::string Contents, Section, Key, Expected;  // the default is "<default>"
  } Cases[] = {
      {"plain", "[VYX]\nPort=COM3\n", "VYX", "Port", "COM3"},
      {"CRLF", "[VYX]\r\nPort=COM3\r\n", "VYX", "Port", "COM3"},
      {"blanks around names, = and value", "  [ VYX ]  \n  Port  =  COM3  \n", "VYX", "Port",
       "COM3"},
      {"names in other letter case", "[vyx]\nPORT=COM3\n", "VYX", "port", "COM3"},
      {"double quotes", "[VYX]\nPort=\"COM 3\"\n", "VYX", "Port", "COM 3"},
      {"single quotes", "[VYX]\nPort=' COM3 '\n", "VYX", "Port", " COM3 "},
      {"unmatched quotes stay", "[VYX]\nPort=\"COM3'\n", "VYX", "Port", "\"COM3'"},
      {"one quote alone stays", "[VYX]\nPort=\"\n", "VYX", "Port", "\""},
      {"empty value is not the default", "[VYX]\nPort=\n", "VYX", "Port", ""},
      {"blank value is not the default", "[VYX]\nPort=   \n", "VYX", "Port", ""},
      {"missing key", "[VYX]\nBaud=1\n", "VYX", "Port", "<default>"},
      {"missing section", "[Other]\nPort=COM3\n", "VYX", "Port", "<default>"},
      {"key of the next section", "[VYX]\n[Other]\nPort=COM3\n", "VYX", "Port", "<default>"},
      {"keys before the first section", "Port=COM3\n[VYX]\n", "VYX", "Port", "<default>"},
      {"commented key", "[VYX]\n;Port=COM9\n  ; Port=COM8\nPort=COM3\n", "VYX", "Port", "COM3"},
      {"first duplicate key", "[VYX]\nPort=COM3\nPort=COM4\n", "VYX", "Port", "COM3"},
      {"first duplicate section", "[VYX]\nPort=COM3\n[vyx]\nPort=COM4\nBaud=1\n", "VYX", "Baud",
       "<default>"},
      {"no final line end", "[VYX]\nPort=COM3", "VYX", "Port", "COM3"},
      {"= in the value", "[VYX]\nPort=a=b\n", "VYX", "Port", "a=b"},
      {"a value like the Windows object's own markers", "[VYX]\nPort=\x01\n", "VYX", "Port",
       "\x01"},
      {"long value", "[VYX]\nPort=" + std::string(3000, 'x') + "\n", "VYX", "Port",
       std::string(3000, 'x')},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[VYX]\nPort=COM3\n", "VYX", "Port", "COM3"},
      {"binary junk and NUL bytes around",
       "\x01\xff\xfe\0junk\n[VYX]\n\0\0\nPort=COM3\n\x80=\x81\n"s, "VYX", "Port", "COM3"},
      {"very long line", std::string(1 << 20, 'x') + "\n[VYX]\nPort=COM3\n", "VYX", "Port", "COM3"},
      {"very long value", "[VYX]\nPort=" + std::string(1 << 20, 'x') + "\n", "VYX", "Port",
       std::string(1 << 20, 'x')},
      {"lone CR line ends", "[S]\rk=v\r[T]\rj=w\r", "S", "k", "v"},
      {"lone CR line ends, second section", "[S]\rk=v\r[T]\rj=w\r", "T", "j", "w"},
      {"lone CR ends the section's keys", "[S]\rk=v\r[T]\rj=w\r", "S", "j", "<default>"},
      {"mixed line ends", "[S]\r\na=1\rb=2\nc=3", "S", "b", "2"},
      {"CR CR LF is two line ends", "[S]\r\r\nk=v\r\r\n", "S", "k", "v"},
      {"truncated inside a section line", "[VYX]\nPort=COM3\n[VY", "VYX", "Port", "COM3"},
      {"truncated inside a value", "[VYX]\nPort=CO", "VYX", "Port", "CO"},
      {"truncated after the key name", "[VYX]\nPort", "VYX", "Port", "<default>"},
  };
  for (const auto& Case : Cases) {
    WriteFileBytes(FPath, Case.Contents);
    EXPECT_EQ(TIniFile(FPath).ReadString(Case.Section, Case.Key, "<default>"), Case.Expected)
        << Case.Why;
  }
}

TEST_F(IniFileTest, ReadGivesTheDefaultWholeWhenTheFileOrItsFolderIsMissing) {
  // The Windows profile function alone would cut the default's trailing blanks.
  EXPECT_EQ(TIniFile(FPath).ReadString("VYX", "Port", " COM1  "), " COM1  ");
  EXPECT_EQ(TIniFile(FDir / "no/such/VYX.INI").ReadInteger("VYX", "Port", 7), 7);
  EXPECT_FALSE(FileExists(FPath));  // reading creates nothing
}

TEST_F(IniFileTest, ReadIntegerUsesTheNumberRulesAndFallsBackToTheDefault) {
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

TEST_F(IniFileTest, WriteSetsOneKeyAndLeavesTheOthers) {
  const struct {
    const char* Why;
    std::optional<std::string> Before;  // nothing: no file
    std::string Section, Key, Value, After;
  } Cases[] = {
      {"in place", "[VYX]\nPort=COM1\nBaud=9600\n", "VYX", "Port", "COM4",
       "[VYX]\nPort=COM4\nBaud=9600\n"},
      {"in place, in any letter case", "[vyx]\nport=COM1\n", "VYX", "Port", "COM4",
       "[vyx]\nport=COM4\n"},
      {"quoted old value replaced by the value as given", "[VYX]\nPort=\"COM1\"\n", "VYX", "Port",
       "COM3", "[VYX]\nPort=COM3\n"},
      {"first of duplicate keys", "[VYX]\nPort=A\nPort=B\n", "VYX", "Port", "C",
       "[VYX]\nPort=C\nPort=B\n"},
      {"new key at the end of its section", "[VYX]\nPort=COM1\n[Other]\nA=1\n", "VYX", "BaudRate",
       "115200", "[VYX]\nPort=COM1\nBaudRate=115200\n[Other]\nA=1\n"},
      {"new key in a section without keys", "[VYX]\n[Other]\n", "vyx", "Port", "COM3",
       "[VYX]\nPort=COM3\n[Other]\n"},
      {"key before the first section is not the section's", "Port=A\n[VYX]\n", "VYX", "Port", "C",
       "Port=A\n[VYX]\nPort=C\n"},
      {"new section at the end of the file", "[Other]\nA=1\n", "VYX", "Port", "COM3",
       "[Other]\nA=1\n[VYX]\nPort=COM3\n"},
      {"empty file", "", "VYX", "Port", "COM3", "[VYX]\nPort=COM3\n"},
  };
  for (const auto& Case : Cases) {
    std::filesystem::remove(FPath);
    if (Case.Before) WriteFileBytes(FPath, *Case.Before);
    TIniFile(FPath).WriteString(Case.Section, Case.Key, Case.Value);
    EXPECT_THAT(ReadFileBytes(FPath), HasTheLines(Case.After)) << Case.Why;
  }
}

TEST_F(IniFileTest, NewSectionListsTheKeysInTheOrderWritten) {
  const struct {
    const char* Why;
    std::optional<std::string> Before;  // nothing: no file
  } Cases[] = {{"new file", std::nullopt}, {"file with another section", "[Other]\nA=1\n"}};
  for (const auto& Case : Cases) {
    std::filesystem::remove(FPath);
    if (Case.Before) WriteFileBytes(FPath, *Case.Before);
    TIniFile Ini(FPath);
    Ini.WriteString("VYX", "Port", "COM3");
    Ini.WriteString("VYX", "BaudRate", "115200");
    Ini.WriteInteger("VYX", "CustomBaudRate", -9600);
    Ini.WriteString("VYX", "Port", "COM5");
    EXPECT_THAT(ReadFileBytes(FPath),
                HasTheLines(Case.Before.value_or("") +
                            "[VYX]\nPort=COM5\nBaudRate=115200\nCustomBaudRate=-9600\n"))
        << Case.Why;
    EXPECT_EQ(Ini.ReadInteger("vyx", "custombaudrate", 0), -9600) << Case.Why;
  }
}

TEST_F(IniFileTest, TextsThatWouldBreakTheLinesAreRefused) {
  WriteFileBytes(FPath, "[VYX]\r\nPort=COM1\r\n");
  const struct {
    std::string Section, Key, Value;
  } Cases[] = {
      {"VYX", "Port", "COM3\n[Other]"},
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

TEST_F(IniFileTest, FailedWriteReportsTheSystemCodeAndLeavesTheFileAlone) {
  for (const TUnwritable& Case : UnwritablePaths()) {
    try {
      TIniFile(Case.Path).WriteString("VYX", "Port", "COM3");
      ADD_FAILURE() << "no failure: " << Case.Why;
    } catch (const EIniFileException& E) {
      EXPECT_EQ(std::string(E.what()), "Unable to write to " + Case.Path) << Case.Why;
      EXPECT_EQ(E.Code(), Case.Code) << Case.Why;
    }
  }
  ExpectUnwritablePathsUntouched();
}

TEST_F(IniFileTest, BackslashesInThePathAreFolderSeparators) {
  std::filesystem::create_directory(FDir / "opt");
  // As the program builds it: the installation folder, then "\VYX.INI"; doubled separators too.
  TIniFile(FDir.Path() + "\\opt\\VYX.INI").WriteString("VYX", "Port", "COM3");
  TIniFile(FDir.Path() + "/opt\\\\VYX.INI").WriteString("VYX", "Baud", "1");
  EXPECT_THAT(ReadFileBytes(FDir / "opt/VYX.INI"), HasTheLines("[VYX]\nPort=COM3\nBaud=1\n"));
  EXPECT_EQ(TIniFile(FDir.Path() + "\\opt\\VYX.INI").ReadString("VYX", "Port", ""), "COM3");
}

struct TIniWrite {
  std::string Section, Key, Value;
};

// Writes that touch every way a write can go: in place, a new key, a new section, names in
// another letter case or with blanks, values with blanks and quotes (a later write to the same key
// starts after the blanks an earlier one left), an empty value, a value that is already there.
const std::vector<TIniWrite> OddWrites = {
    {"VYX", "Port", "COM3"}, {"VYX", "BaudRate", "115200"},
    {"Other", "A", " 'q' "}, {"vyx", "PORT", "\"COM 4\""},
    {"New", "X", "1"},       {"VYX", "Port", " x "},
    {"VYX", "Port", "y"},    {" VYX ", "Empty", ""},
    {"New", "Y", "2"},       {"VYX", "BaudRate", "115200"},
    {"S", "b", "3"},         {"Other", "a", "\"z\" "},
};

// Files of every shape the writes must keep: line ends, byte-order mark, last lines without an
// end, duplicates, blanks, comments, quotes, keys outside any section, binary bytes.
const struct {
  const char* Why;
  std::optional<std::string> Contents;  // nothing: no file
} OddFiles[] = {
    {"no file", std::nullopt},
    {"empty file", ""},
    {"CRLF", "[VYX]\r\nPort=COM1\r\n[Other]\r\nA=1\r\n"},
    {"LF", "[VYX]\nPort=COM1\n"},
    {"lone CR", "[VYX]\rPort=COM1\r[Other]\rA=1\r"},
    {"mixed, no final line end", "[S]\r\na=1\rb=2\n[VYX]\nPort=1"},
    {"a lone CR first, then an empty LF line after the key", "[VYX]\rPort=1\n\n[Other]\r"},
    {"byte-order mark", "\xEF\xBB\xBF[VYX]\nPort=COM1\n"},
    {"byte-order mark alone", "\xEF\xBB\xBF"},
    {"section line alone without line end", "[VYX]"},
    {"another section last, without line end", "[Other]\nA=1"},
    {"two sections, without final line end", "[Other]\nA=1\n[T]\nt=1"},
    {"a key before a section, without final line end", "Port=A\n[Other]\nA=1"},
    {"text without any line end", "just text"},
    {"duplicate keys and sections", "[VYX]\nPort=1\nPort=2\n[vyx]\nBaudRate=3\n[Other]\nA=1\n"},
    {"blanks, quotes and comments",
     "; head\n\n  [ vyx ]  \n  port  =  \"COM1\" ; c\n\n; tail\n[Other]\n  a = ' 1 '\n"},
    {"keys before the first section", "Port=A\n[VYX]\n"},
    {"brackets in values and names, blanks before section lines",
     "[Other]\nA=[VYX]\n[x=1\n \t\v\f[VYX] \nPort=[1]\n\t[ Other ]\r\n[S]\n"},
    {"binary bytes", "\x01\xff\x80x\n[VYX]\nPort=1\n\x7f\x80=\x81\n[S]\nb=\xfe\n"},
};

// A batch leaves the bytes that the same writes one by one leave, and its reads on the way give
// what reads of that file give.
TEST_F(IniFileTest, BatchLeavesTheBytesOfTheSameWritesOneByOne) {
  const std::string OneByOne = FDir / "one_by_one.ini";
  for (const auto& Case : OddFiles) {
    SCOPED_TRACE(Case.Why);
    for (const std::string& Path : {OneByOne, FPath}) {
      std::filesystem::remove(Path);
      if (Case.Contents) WriteFileBytes(Path, *Case.Contents);
    }
    for (const TIniWrite& Write : OddWrites)
      TIniFile(OneByOne).WriteString(Write.Section, Write.Key, Write.Value);

    TIniFile Batch(FPath);
    Batch.BeginUpdate();
    for (const TIniWrite& Write : OddWrites)
      Batch.WriteString(Write.Section, Write.Key, Write.Value);
    const TIniFile Written(OneByOne);
    for (const TIniWrite& Write : OddWrites)
      EXPECT_EQ(Batch.ReadString(Write.Section, Write.Key, "<default>"),
                Written.ReadString(Write.Section, Write.Key, "<default>"))
          << Write.Section << "/" << Write.Key;
    EXPECT_EQ(Batch.ReadString("Missing", "Port", "<default>"), "<default>");
    Batch.CommitUpdate();
    EXPECT_EQ(ReadFileBytes(FPath), ReadFileBytes(OneByOne));
  }
}

TEST_F(IniFileTest, BatchDroppedBeforeItsCommitWritesNothing) {
  const struct {
    const char* Why;
    std::optional<std::string> Before;  // nothing: no file
    bool RefuseLast;                    // the last write is a text the file cannot hold
    bool Cancel;                        // dropped by CancelUpdate, not by freeing the object
  } Cases[] = {
      {"freed", "[VYX]\r\nPort=COM1\r\n", false, false},
      {"cancelled", "[VYX]\r\nPort=COM1\r\n", false, true},
      {"a refused text after good writes, then freed", "[VYX]\r\nPort=COM1\r\n", true, false},
      {"freed, no file yet", std::nullopt, false, false},
      {"cancelled, no file yet", std::nullopt, false, true},
  };
  for (const auto& Case : Cases) {
    std::filesystem::remove(FPath);
    if (Case.Before) WriteFileBytes(FPath, *Case.Before);
    {
      TIniFile Ini(FPath);
      Ini.BeginUpdate();
      Ini.WriteString("VYX", "Port", "COM3");
      Ini.WriteString("New", "Key", "1");
      if (Case.RefuseLast) {
        EXPECT_THROW(Ini.WriteString("VYX", "Bad", "1\n[X]"), EIniFileException) << Case.Why;
      }
      if (Case.Cancel) {
        Ini.CancelUpdate();
        Ini.CommitUpdate();  // no batch left to commit
      }
    }
    if (Case.Before) {
      EXPECT_EQ(ReadFileBytes(FPath), *Case.Before) << Case.Why;
    } else {
      EXPECT_FALSE(FileExists(FPath)) << Case.Why;
    }
  }
}

TEST_F(IniFileTest, BatchWithoutWritesTouchesNoFile) {
  const std::filesystem::file_time_type Old =
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  WriteFileBytes(FPath, "[VYX]\r\nPort=COM1\r\n");
  std::filesystem::last_write_time(FPath, Old);
  // As the file system keeps it, in its own steps.
  const std::filesystem::file_time_type Set = std::filesystem::last_write_time(FPath);
  const std::string Missing = FDir / "missing.ini";
  for (const std::string& Path : {FPath, Missing}) {
    TIniFile Ini(Path);
    Ini.BeginUpdate();
    (void)Ini.ReadString("VYX", "Port", "");
    (void)Ini.ReadInteger("Other", "N", 0);
    Ini.CommitUpdate();
  }
  EXPECT_EQ(ReadFileBytes(FPath), "[VYX]\r\nPort=COM1\r\n");
  EXPECT_EQ(std::filesystem::last_write_time(FPath), Set);
  EXPECT_FALSE(FileExists(Missing));
}

TEST_F(IniFileTest, OnlyTheOutermostCommitWritesTheBatch) {
  TIniFile Ini(FPath);
  Ini.BeginUpdate();
  Ini.WriteString("VYX", "Port", "COM3");
  Ini.BeginUpdate();
  Ini.WriteString("VYX", "BaudRate", "115200");
  Ini.CommitUpdate();
  EXPECT_FALSE(FileExists(FPath));
  EXPECT_EQ(Ini.ReadString("VYX", "BaudRate", ""), "115200");
  Ini.CommitUpdate();
  EXPECT_THAT(ReadFileBytes(FPath), HasTheLines("[VYX]\nPort=COM3\nBaudRate=115200\n"));
  // The batch is over: the next write goes to the file at once.
  Ini.WriteString("VYX", "Port", "COM4");
  EXPECT_THAT(ReadFileBytes(FPath), HasTheLines("[VYX]\nPort=COM4\nBaudRate=115200\n"));
}

// A file that cannot be written fails the commit with the failure a single write reports, and
// the batch is over afterwards.
TEST_F(IniFileTest, CommitThatCannotWriteRaisesAndEndsTheBatch) {
  for (const TUnwritable& Case : UnwritablePaths()) {
    TIniFile Ini(Case.Path);
    Ini.BeginUpdate();
    Ini.WriteString("VYX", "Port", "COM3");
    Ini.WriteString("VYX", "BaudRate", "115200");
    try {
      Ini.CommitUpdate();
      ADD_FAILURE() << "no failure: " << Case.Why;
    } catch (const EIniFileException& E) {
      EXPECT_EQ(std::string(E.what()), "Unable to write to " + Case.Path) << Case.Why;
      EXPECT_EQ(E.Code(), Case.Code) << Case.Why;
    }
    EXPECT_THROW(Ini.WriteString("VYX", "Port", "COM3"), EIniFileException) << Case.Why;
    EXPECT_NO_THROW(Ini.CommitUpdate()) << Case.Why;
  }
  ExpectUnwritablePathsUntouched();
}

TEST_F(IniFileTest, CreatingAndFreeingTheObjectWritesNothing) {
  { TIniFile Ini(FPath); }
  EXPECT_FALSE(FileExists(FPath));
}

}  // namespace
