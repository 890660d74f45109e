// What only the POSIX INI object promises, beyond the behaviour every system shares
// (ini_file_test.cpp): every byte and line end of the file other than the key's kept, a write that
// replaces the file whole or not at all, the file's mode and links kept, reads of any file in
// memory of its own size, and a batch that reads the file once and replaces it once or not at all.
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/fakes/test_support.h"

namespace {

using namespace std::string_literals;
using platform::EIniFileException;
using platform::TIniFile;
using test_support::ReadFileBytes;
using test_support::TTempDir;
using test_support::WriteFileBytes;

class IniFilePosixTest : public ::testing::Test {
 protected:
  TTempDir FDir;
  std::string FPath = FDir / "VYX.INI";
};

// Where the POSIX object reads more than the Windows profile functions: those give a value only up
// to its first NUL, and Wine's skips a section line that lacks its "]".
TEST_F(IniFilePosixTest, ReadsNulBytesInValuesAndSectionLinesWithoutTheirBracket) {
  const struct {
    const char* Why;
    std::string Contents, Expected;
  } Cases[] = {
      {"NUL in a value", "[VYX]\nPort=CO\0M3\n"s, "CO\0M3"s},
      {"section line without ]", "[VYX\nPort=COM3\n", "COM3"},
  };
  for (const auto& Case : Cases) {
    WriteFileBytes(FPath, Case.Contents);
    EXPECT_EQ(TIniFile(FPath).ReadString("VYX", "Port", "<default>"), Case.Expected) << Case.Why;
  }
}

struct TWriteCase {
  const char* Why;
  std::optional<std::string> Before;  // nothing: no file
  std::string Section;
  std::string Key;
  std::string Value;
  std::string After;
};

TEST_F(IniFilePosixTest, WriteChangesOnlyTheBytesOfTheOneKey) {
  const TWriteCase Cases[] = {
      {"in place, file spelling and blanks before the value kept",
       "; head\r\n[vyx]\r\nport = COM1 ; old\r\nBaud=9600\r\n", "VYX", "Port", "COM4",
       "; head\r\n[vyx]\r\nport = COM4\r\nBaud=9600\r\n"},
      {"in place on a last line without line end gets the file's line end", "[VYX]\nPort=COM1",
       "VYX", "Port", "COM3", "[VYX]\nPort=COM3\n"},
      {"in place on a last line without line end, CRLF file", "[VYX]\r\nPort=COM1", "VYX", "Port",
       "COM3", "[VYX]\r\nPort=COM3\r\n"},
      {"in place on a last line without line end, CR file", "[VYX]\rPort=COM1", "VYX", "Port",
       "COM3", "[VYX]\rPort=COM3\r"},
      {"new section after a file without any line end", "[VYX] Port=1", "A", "B", "C",
       "[VYX] Port=1\n[A]\nB=C\n"},
      {"lone CR file: in place", "[S]\rk=v\r[T]\rj=w\r", "S", "k", "v2", "[S]\rk=v2\r[T]\rj=w\r"},
      {"lone CR file: new key stays in its section", "[S]\rk=v\r[T]\rj=w\r", "S", "n", "1",
       "[S]\rk=v\rn=1\r[T]\rj=w\r"},
      {"lone CR file: new section", "[S]\rk=v\r", "T", "j", "w", "[S]\rk=v\r[T]\rj=w\r"},
      {"lone CR file: new section after a last line without line end", "[S]\rk=v", "T", "j", "w",
       "[S]\rk=v\r[T]\rj=w\r"},
      {"the first line end sets the file's", "[S]\rk=v\nx=1", "S", "n", "1",
       "[S]\rk=v\nx=1\rn=1\r"},
      {"new key after the last key line, before comments and blank lines",
       "[VYX]\nPort=COM1\n; note\n\n[Other]\nA=1\n", "VYX", "BaudRate", "115200",
       "[VYX]\nPort=COM1\nBaudRate=115200\n; note\n\n[Other]\nA=1\n"},
      {"new key after a last line without line end, CRLF kept", "[VYX]\r\nPort=COM1", "VYX", "Baud",
       "1", "[VYX]\r\nPort=COM1\r\nBaud=1\r\n"},
      {"new section at the end", "[A]\nX=1\n", "VYX", "Port", "COM3",
       "[A]\nX=1\n[VYX]\nPort=COM3\n"},
      {"new section after a last line without line end", "[A]\r\nX=1", "VYX", "Port", "COM3",
       "[A]\r\nX=1\r\n[VYX]\r\nPort=COM3\r\n"},
      {"new file", std::nullopt, "VYX", "Port", "COM3", "[VYX]\nPort=COM3\n"},
      {"empty file", "", "VYX", "Port", "COM3", "[VYX]\nPort=COM3\n"},
      {"binary bytes elsewhere kept", "\x01\xff\0x\n[VYX]\nPort=1\n\0tail"s, "VYX", "Port", "2",
       "\x01\xff\0x\n[VYX]\nPort=2\n\0tail"s},
      {"value with blanks and quotes written as given", "[VYX]\nPort=1\n", "VYX", "Port", " 'a' ",
       "[VYX]\nPort= 'a' \n"},
  };
  for (const TWriteCase& Case : Cases) {
    std::filesystem::remove(FPath);
    if (Case.Before) WriteFileBytes(FPath, *Case.Before);
    TIniFile(FPath).WriteString(Case.Section, Case.Key, Case.Value);
    EXPECT_EQ(ReadFileBytes(FPath), Case.After) << Case.Why;
  }
}

// Writes Size bytes of Fill (then Tail) to Path in blocks, so that the test itself never holds a
// copy of a large file.
void WriteLargeFile(const std::string& Path, std::size_t Size, const std::string& Fill,
                    const std::string& Tail) {
  const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(Fd, 0) << std::strerror(errno);
  std::string Block;
  while (Block.size() < (1u << 20)) Block += Fill;
  for (std::size_t Done = 0; Done < Size;) {
    const std::size_t Count = std::min(Block.size(), Size - Done);
    ASSERT_EQ(::write(Fd, Block.data(), Count), static_cast<ssize_t>(Count));
    Done += Count;
  }
  ASSERT_EQ(::write(Fd, Tail.data(), Tail.size()), static_cast<ssize_t>(Tail.size()));
  ::close(Fd);
}

struct TReadResult {
  bool Ok = false;
  std::string Value;
  long PeakGrowthKb = 0;  // growth of the peak resident size during the reads
};

// Runs Read in a child process, which starts with a peak resident size of its own (about the
// parent's current size), and reports what it read and how much its peak grew.
TReadResult ReadInChild(const std::function<std::string()>& Read) {
  int Pipe[2];
  if (::pipe(Pipe) != 0) return {};
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    ::close(Pipe[0]);
    rusage Before{}, After{};
    ::getrusage(RUSAGE_SELF, &Before);
    std::string Value;
    char Ok = 1;
    try {
      Value = Read();
    } catch (...) {
      Ok = 0;
    }
    ::getrusage(RUSAGE_SELF, &After);
    const long Growth = After.ru_maxrss - Before.ru_maxrss;
    const std::uint64_t Length = Value.size();
    (void)!::write(Pipe[1], &Ok, 1);
    (void)!::write(Pipe[1], &Growth, sizeof Growth);
    (void)!::write(Pipe[1], &Length, sizeof Length);
    (void)!::write(Pipe[1], Value.data(), Value.size());
    ::_exit(0);
  }
  ::close(Pipe[1]);
  TReadResult Result;
  char Ok = 0;
  std::uint64_t Length = 0;
  if (::read(Pipe[0], &Ok, 1) == 1 &&
      ::read(Pipe[0], &Result.PeakGrowthKb, sizeof Result.PeakGrowthKb) ==
          sizeof Result.PeakGrowthKb &&
      ::read(Pipe[0], &Length, sizeof Length) == sizeof Length && Length < 4096) {
    Result.Value.resize(Length);
    Result.Ok =
        Ok == 1 && ::read(Pipe[0], Result.Value.data(), Length) == static_cast<ssize_t>(Length);
  }
  ::close(Pipe[0]);
  ::waitpid(Pid, nullptr, 0);
  return Result;
}

TEST_F(IniFilePosixTest, LargeAndOddFilesReadInMemoryOfTheirOwnSize) {
  // Each file is 50 MB of one kind of content and then a section that parses: the read never
  // fails, finds the key behind the junk, and its peak memory stays within a few times the file
  // (it once kept 32 bytes for every line: 1.7 GB for 50 MB of line ends).
  constexpr std::size_t Size = 50u << 20;
  const struct {
    const char* Why;
    std::string Fill;
  } Cases[] = {
      {"bare LF line ends", "\n"},
      {"bare CR line ends", "\r"},
      {"one single line", "x"},
      {"NUL bytes", std::string(1, '\0')},
      {"binary bytes", "\x01\xff\xfe\x80[]=;\r\n\0\t"s},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    WriteLargeFile(FPath, Size, Case.Fill, "\n[VYX]\nPort=COM3\n");
    const TReadResult Found = ReadInChild([&] {
      TIniFile Ini(FPath);
      return Ini.ReadString("VYX", "Port", "<default>") + "," +
             std::to_string(Ini.ReadInteger("Other", "N", 7));
    });
    EXPECT_TRUE(Found.Ok);
    EXPECT_EQ(Found.Value, "COM3,7");
    EXPECT_LT(Found.PeakGrowthKb, static_cast<long>(3 * Size / 1024));
  }
  std::filesystem::remove(FPath);
}

// Runs Write under a file-size limit of Limit bytes, which stops root too, and gives the code of
// the failure it raised; nothing when it raised none.
std::optional<platform::TSysError> FailureUnderSizeLimit(rlim_t Limit,
                                                         const std::function<void()>& Write) {
  rlimit Old{};
  if (::getrlimit(RLIMIT_FSIZE, &Old) != 0) throw std::runtime_error("getrlimit failed");
  rlimit Small = Old;
  Small.rlim_cur = Limit;
  void (*OldHandler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  if (::setrlimit(RLIMIT_FSIZE, &Small) != 0) throw std::runtime_error("setrlimit failed");
  std::optional<platform::TSysError> Code;
  try {
    Write();
  } catch (const EIniFileException& E) {
    Code = E.Code();
  }
  ::setrlimit(RLIMIT_FSIZE, &Old);
  ::signal(SIGXFSZ, OldHandler);
  return Code;
}

// The entries of a folder: the file alone when no draft is left behind.
std::size_t EntriesIn(const std::string& Folder) {
  std::size_t Entries = 0;
  for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(Folder)) ++Entries;
  return Entries;
}

TEST_F(IniFilePosixTest, WriteThatFailsHalfWayLeavesTheFileByteForByte) {
  const std::string Before = "; head\r\n[VYX]\r\nPort=COM1\r\n" + std::string(4000, ';') + "\r\n";
  WriteFileBytes(FPath, Before);
  const std::optional<platform::TSysError> Code =
      FailureUnderSizeLimit(1024, [&] { TIniFile(FPath).WriteString("VYX", "Port", "COM3"); });
  ASSERT_TRUE(Code.has_value()) << "the write did not fail";
  EXPECT_EQ(*Code, platform::ERROR_GEN_FAILURE);  // EFBIG, through the errno table
  EXPECT_EQ(ReadFileBytes(FPath), Before);
  EXPECT_EQ(EntriesIn(FDir.Path()), 1u);  // no temporary file is left behind
}

// The file-size limit lets the first writes of the batch through one by one, but not the whole:
// the one replacement fails and none of the batch's writes reaches the file.
TEST_F(IniFilePosixTest, BatchWhoseReplacementFailsLeavesTheFileByteForByte) {
  const std::string Head = "[VYX]\r\nPort=COM1\r\n";
  const std::string Before = Head + std::string(900, ';') + "\r\n[Other]\r\n";
  WriteFileBytes(FPath, Before);
  TIniFile Ini(FPath);
  const std::optional<platform::TSysError> Code = FailureUnderSizeLimit(Before.size() + 24, [&] {
    Ini.BeginUpdate();
    Ini.WriteString("VYX", "Port", "COM3");
    Ini.WriteString("VYX", "BaudRate", "115200");
    Ini.WriteString("VYX", "StopBits", "1");
    Ini.WriteString("Other", "DataBits", "8");
    Ini.CommitUpdate();
  });
  ASSERT_TRUE(Code.has_value()) << "the commit did not fail";
  EXPECT_EQ(*Code, platform::ERROR_GEN_FAILURE);
  EXPECT_EQ(ReadFileBytes(FPath), Before);
  EXPECT_EQ(EntriesIn(FDir.Path()), 1u);
  // The batch is over: a write now goes to the file on its own.
  Ini.WriteString("VYX", "Port", "COM3");
  EXPECT_EQ(ReadFileBytes(FPath), "[VYX]\r\nPort=COM3\r\n" + Before.substr(Head.size()));
}

// The batch reads the file once: what another writer puts there meanwhile is not seen.
TEST_F(IniFilePosixTest, BatchReadsOneSnapshotOfTheFile) {
  WriteFileBytes(FPath, "[VYX]\nPort=COM1\n");
  TIniFile Ini(FPath);
  Ini.BeginUpdate();
  EXPECT_EQ(Ini.ReadString("Other", "A", "<default>"), "<default>");
  WriteFileBytes(FPath, "[VYX]\nPort=COM9\n[Other]\nA=1\n");
  EXPECT_EQ(Ini.ReadString("VYX", "Port", "<default>"), "COM1");
  EXPECT_EQ(Ini.ReadString("Other", "A", "<default>"), "<default>");
  Ini.CommitUpdate();
  EXPECT_EQ(TIniFile(FPath).ReadString("VYX", "Port", "<default>"), "COM9");
}

// Writes that, all told, leave every byte as it was replace nothing: the file keeps its times and
// its inode.
TEST_F(IniFilePosixTest, BatchThatChangesNoByteKeepsTheFileAndItsTimes) {
  const std::string Before = "[VYX]\r\nPort = COM3\r\nBaudRate=115200\r\n";
  WriteFileBytes(FPath, Before);
  const timespec Times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, FPath.c_str(), Times, 0), 0);
  struct stat Old;
  ASSERT_EQ(::stat(FPath.c_str(), &Old), 0);

  TIniFile Ini(FPath);
  Ini.BeginUpdate();
  Ini.WriteString("vyx", "port", "COM3");
  Ini.WriteString("VYX", "BaudRate", "1200");
  Ini.WriteString("VYX", "BaudRate", "115200");  // back to the bytes it had
  Ini.CommitUpdate();

  EXPECT_EQ(ReadFileBytes(FPath), Before);
  struct stat New;
  ASSERT_EQ(::stat(FPath.c_str(), &New), 0);
  EXPECT_EQ(New.st_ino, Old.st_ino);
  EXPECT_EQ(New.st_mtim.tv_sec, Old.st_mtim.tv_sec);
}

TEST_F(IniFilePosixTest, WriteReplacesTheFileWholeKeepingModeAndLinks) {
  WriteFileBytes(FPath, "[VYX]\nPort=COM1\n");
  ::chmod(FPath.c_str(), 0640);
  const std::string Link = FDir / "link.ini";
  std::filesystem::create_symlink("VYX.INI", Link);

  TIniFile(Link).WriteString("VYX", "Port", "COM3");

  EXPECT_TRUE(std::filesystem::is_symlink(Link));
  EXPECT_EQ(ReadFileBytes(FPath), "[VYX]\nPort=COM3\n");
  struct stat Info;
  ASSERT_EQ(::stat(FPath.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 07777, 0640u);
  // No temporary file is left behind.
  std::size_t Entries = 0;
  for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(FDir.Path()))
    ++Entries;
  EXPECT_EQ(Entries, 2u);
}

TEST_F(IniFilePosixTest, NewFileGetsTheUsualCreationMode) {
  mode_t Old = ::umask(027);
  TIniFile(FPath).WriteString("VYX", "Port", "COM3");
  ::umask(Old);
  struct stat Info;
  ASSERT_EQ(::stat(FPath.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 07777, 0640u);
}

TEST_F(IniFilePosixTest, ReadOnlyFolderWithWritableFileIsWrittenInPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may create files in a read-only folder";
  const std::string Folder = FDir / "ro";
  std::filesystem::create_directory(Folder);
  WriteFileBytes(Folder + "/VYX.INI", "[VYX]\nPort=COM1\n");
  ::chmod(Folder.c_str(), 0555);
  TIniFile(Folder + "/VYX.INI").WriteString("VYX", "BaudRate", "115200");
  TIniFile(Folder + "/VYX.INI").WriteString("VYX", "Port", "C");
  ::chmod(Folder.c_str(), 0755);
  EXPECT_EQ(ReadFileBytes(Folder + "/VYX.INI"), "[VYX]\nPort=C\nBaudRate=115200\n");
}

}  // namespace
