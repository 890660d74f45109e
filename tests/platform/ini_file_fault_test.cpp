// INI writes killed at a random point: a child process rewrites every key of a section in a loop
// and is killed with SIGKILL, round after round. A write on the normal path (a folder that takes
// new files) replaces the file whole, so what is left must always parse, keep every byte around
// the section, and hold for each key either its value before or after the interrupted write.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "platform/ini_file.h"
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

[[noreturn]] void WriteForever(const std::string& Path, int Progress) {
  TIniFile Ini(Path);
  for (long Round = 1;; ++Round) {
    for (int Key = 0; Key < KeyCount; ++Key) {
      Ini.WriteString("VYX", KeyName(Key), ValueFor(Round));
      const char Done = 'w';
      if (::write(Progress, &Done, 1) != 1) ::_exit(1);
    }
  }
}

TEST(IniFileFaults, WriterKilledAtRandomNeverLeavesAHalfWrittenFile) {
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
        WriteForever(Path, Progress[1]);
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
    // Keys are written in order, so the section holds round R in its first keys and R - 1 after.
    TIniFile Ini(Path);
    std::string Values;
    for (int Key = 0; Key < KeyCount; ++Key)
      Values += Ini.ReadString("VYX", KeyName(Key), "?") + " ";
    bool Consistent = false;
    for (long R = 0; R < 1000 && !Consistent; ++R) {
      for (int Split = 0; Split <= KeyCount && !Consistent; ++Split) {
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

}  // namespace
}  // namespace platform
