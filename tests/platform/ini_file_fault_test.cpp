// INI writes under faults. A writer killed at a random point: a child process rewrites every key
// of a section in a loop and is killed with SIGKILL, round after round; a write on the normal path
// (a folder that takes new files) replaces the file whole, so what is left must always parse, keep
// every byte around the section, and hold for each key either its value before or after the
// interrupted write; a writer that writes each round as one batch leaves every key of the round
// old or every key new. A writer killed while it writes leaves no file of its own. And the in-place
// way, for a folder that takes no new file, as root too.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini_file.h"
#include "tests/fakes/child_process.h"
#include "tests/fakes/test_support.h"

namespace platform {
namespace {

using test_support::ReadFileBytes;
using test_support::TTempDir;
using test_support::WriteFileBytes;

constexpr int KeyCount = 8;

std::string KeyName(int Index) {
  return "Key" + std::to_string(Index);
}

// Values of different lengths, so that a cut or a mix of two versions cannot pass for either.
std::string ValueFor(long Round) {
  return "v" + std::string(static_cast<std::size_t>(Round % 7), '-') + std::to_string(Round);
}

// Reports each key written on Progress; a batch writer stores a round's keys with one commit.
[[noreturn]] void WriteForever(const std::string& Path, int Progress, bool Batch) {
  TIniFile Ini(Path);
  for (long Round = 1;; ++Round) {
    if (Batch) Ini.BeginUpdate();
    for (int Key = 0; Key < KeyCount; ++Key) {
      Ini.WriteString("VYX", KeyName(Key), ValueFor(Round));
      const char Done = 'w';
      if (::write(Progress, &Done, 1) != 1) ::_exit(1);
    }
    if (Batch) Ini.CommitUpdate();
  }
}

void KillWriterAtRandom(bool Batch) {
  TTempDir Dir;
  const std::string Path = Dir / "VYX.INI";
  const std::string Head = "; settings\r\n[Before]\r\nA=1\r\n";
  std::string Tail = "[After]\r\n";
  for (int Line = 0; Line < 1000; ++Line) Tail += "Filler" + std::to_string(Line) + "=xxxxxxxx\r\n";
  std::string Section = "[VYX]\r\n";
  for (int Key = 0; Key < KeyCount; ++Key) Section += KeyName(Key) + "=" + ValueFor(0) + "\r\n";
  WriteFileBytes(Path, Head + Section + Tail);

  std::mt19937 Random(20261217);
  for (int Round = 0; Round < 40; ++Round) {
    int Progress[2];
    ASSERT_EQ(::pipe(Progress), 0);
    const pid_t Child = ::fork();
    ASSERT_NE(Child, -1);
    if (Child == 0) {
      ::close(Progress[0]);
      try {
        WriteForever(Path, Progress[1], Batch);
      } catch (...) {
        ::_exit(2);
      }
    }
    ::close(Progress[1]);
    // Let a random number of writes finish, then kill the child at a random moment of the next.
    const int Writes = std::uniform_int_distribution<int>(0, 2 * KeyCount)(Random);
    char Done;
    bool Alive = true;
    for (int Write = 0; Write < Writes && Alive; ++Write)
      Alive = ::read(Progress[0], &Done, 1) == 1;
    ASSERT_TRUE(Alive) << "the writer stopped on its own";
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(Random)));
    ::kill(Child, SIGKILL);
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    ::close(Progress[0]);
    ASSERT_TRUE(WIFSIGNALED(Status)) << "the writer ended before it was killed";

    const std::string Contents = ReadFileBytes(Path);
    ASSERT_TRUE(Contents.starts_with(Head)) << "round " << Round << ":\n" << Contents;
    ASSERT_TRUE(Contents.ends_with(Tail)) << "round " << Round << ":\n" << Contents;
    // Keys are written in order, so the section holds round R in its first keys and R - 1 after;
    // a batch writer leaves one round whole.
    TIniFile Ini(Path);
    std::string Values;
    for (int Key = 0; Key < KeyCount; ++Key)
      Values += Ini.ReadString("VYX", KeyName(Key), "?") + " ";
    bool Consistent = false;
    for (long R = 0; R < 1000 && !Consistent; ++R) {
      for (int Split = 0; Split <= KeyCount && !Consistent; Split += Batch ? KeyCount : 1) {
        std::string Expected;
        for (int Key = 0; Key < KeyCount; ++Key)
          Expected += (Key < Split ? ValueFor(R + 1) : ValueFor(R)) + " ";
        Consistent = Expected == Values;
      }
    }
    ASSERT_TRUE(Consistent) << "round " << Round << ": " << Values;
    // The next child starts over from round 1: put the section back as it began.
    WriteFileBytes(Path, Head + Section + Tail);
  }
}

TEST(IniFileFaults, WriterKilledAtRandomNeverLeavesAHalfWrittenFile) {
  KillWriterAtRandom(false);
}

TEST(IniFileFaults, BatchWriterKilledAtRandomLeavesItsKeysAllOldOrAllNew) {
  KillWriterAtRandom(true);
}

// A writer the system kills in the middle of writing the new file (SIGXFSZ, whose default action
// ends the process, once the draft passes the file-size limit): the old file stays byte for byte
// and the folder holds nothing else, not even the draft.
TEST(IniFileFaults, WriterKilledWhileWritingLeavesNoFileOfItsOwn) {
  TTempDir Dir;
  const std::string Path = Dir / "VYX.INI";
  std::string Old = "[VYX]\r\nPort=COM3\r\n[Filler]\r\n";
  while (Old.size() < 256 * 1024) Old += "Line" + std::to_string(Old.size()) + "=xxxxxxxxxxxx\r\n";
  WriteFileBytes(Path, Old);

  const pid_t Child = ::fork();
  ASSERT_NE(Child, -1);
  if (Child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit Small{64 * 1024, 64 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &Small) != 0) ::_exit(3);
    try {
      TIniFile(Path).WriteString("VYX", "Port", "COM4");
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGXFSZ)
      << "the writer was not killed by the file-size limit (status " << Status << ")";

  EXPECT_EQ(ReadFileBytes(Path), Old);
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path()))
    Names.push_back(Entry.path().filename().string());
  EXPECT_EQ(Names, std::vector<std::string>{"VYX.INI"});
}

// A folder that takes no new file while the file in it stays writable, even for root: a read-only
// bind mount of the tmpfs with the file itself bind-mounted writable over it. The write then takes
// the in-place way; on a full disk it must fail before any byte changes.
struct TInPlaceCase {
  const char* Name;
  bool FillDisk;
  const char* Value;     // nothing for a value longer than a page
  const char* Expected;  // the file afterwards
};

const TInPlaceCase InPlaceCases[] = {
    {"Shrinks", false, "C", "[VYX]\r\nPort=C\r\nBaudRate=9600\r\n"},
    {"Grows", false, "COM3-with-a-long-name",
     "[VYX]\r\nPort=COM3-with-a-long-name\r\nBaudRate=9600\r\n"},
    // Past the page the file already has: space that a full disk cannot give.
    {"GrowsPastItsPageOnAFullDisk", true, nullptr, "[VYX]\r\nPort=COM6\r\nBaudRate=9600\r\n"},
};

class IniFileInPlace : public ::testing::TestWithParam<TInPlaceCase> {};

TEST_P(IniFileInPlace, FolderThatTakesNoNewFile) {
  const TInPlaceCase& Case = GetParam();
  TTempDir Dir;
  const std::string Store = Dir / "store", View = Dir / "view";
  ::mkdir(Store.c_str(), 0755);
  ::mkdir(View.c_str(), 0755);
  const std::string Before = "[VYX]\r\nPort=COM6\r\nBaudRate=9600\r\n";
  fakes::TChildResult Result = fakes::RunWithTmpfs(Store, 64 * 1024, [&]() -> std::string {
    WriteFileBytes(Store + "/VYX.INI", Before);
    const std::string File = View + "/VYX.INI";
    if (std::string Error = fakes::ShowReadOnlyWithWritableFile(Store, View, "VYX.INI");
        !Error.empty())
      return Error;
    if (Case.FillDisk)
      if (std::string Error = fakes::FillFileSystem(Store); !Error.empty()) return Error;
    try {
      TIniFile(File).WriteString("VYX", "Port",
                                 Case.Value ? Case.Value : std::string(3 * 4096, 'x'));
      if (Case.FillDisk) return "the write succeeded on a full disk";
    } catch (const EIniFileException& E) {
      if (!Case.FillDisk) return std::string("the write failed: ") + E.what();
      if (E.Code() != ERROR_DISK_FULL) return "failed with " + std::to_string(E.Code());
    }
    if (ReadFileBytes(File) != Case.Expected) return "the file holds: " + ReadFileBytes(File);
    return {};
  });
  if (Result.Skipped) GTEST_SKIP() << Result.Message;
  EXPECT_TRUE(Result.Passed) << Result.Message;
}

INSTANTIATE_TEST_SUITE_P(Cases, IniFileInPlace, ::testing::ValuesIn(InPlaceCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace platform
