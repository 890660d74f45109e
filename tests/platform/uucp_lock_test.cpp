// UUCP lock files in the real /run/lock (skipped where it is missing or not writable): the age
// rule for a lock whose owner has not written its id yet, and the takeover of a stale lock by
// several processes at once, of which exactly one may win.
#include "platform/posix/uucp_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/fakes/test_support.h"

namespace {

using namespace platform;

std::string LockText(pid_t Pid) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%10d\n", static_cast<int>(Pid));
  return Text;
}

// The id of a process that has ended.
pid_t DeadPid() {
  const pid_t Pid = ::fork();
  if (Pid == 0) ::_exit(0);
  ::waitpid(Pid, nullptr, 0);
  return Pid;
}

// Files in Folder whose names start with Prefix.
std::vector<std::string> FilesStartingWith(const std::string& Folder, const std::string& Prefix) {
  std::vector<std::string> Found;
  if (DIR* Dir = ::opendir(Folder.c_str())) {
    while (const dirent* Entry = ::readdir(Dir))
      if (std::string(Entry->d_name).starts_with(Prefix)) Found.emplace_back(Entry->d_name);
    ::closedir(Dir);
  }
  return Found;
}

class UucpLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char Real[PATH_MAX];
    struct stat Info {};
    if (::realpath("/run/lock", Real) == nullptr || ::stat(Real, &Info) != 0 ||
        !S_ISDIR(Info.st_mode) || ::access(Real, W_OK) != 0)
      GTEST_SKIP() << "/run/lock is missing or not writable";
    FFolders = {Real};
    FLock = FFolders[0] + "/" + posix::UucpLockName(FDevice);
  }
  void TearDown() override {
    posix::SetUucpTakeoverHook(nullptr);
    if (!FLock.empty()) ::unlink(FLock.c_str());
  }
  // Writes a lock file of Content whose modification time lies AgeSeconds in the past.
  void PlaceLock(const std::string& Content, int AgeSeconds) {
    test_support::WriteFileBytes(FLock, Content);
    timespec Times[2];
    ::clock_gettime(CLOCK_REALTIME, &Times[0]);
    Times[0].tv_sec -= AgeSeconds;
    Times[1] = Times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, FLock.c_str(), Times, 0), 0);
  }

  const std::string FDevice = "/dev/vyx-lock-test-" + std::to_string(::getpid());
  std::vector<std::string> FFolders;
  std::string FLock;
};

TEST_F(UucpLockTest, LockWithoutALiveOwnerIsStaleUnlessItIsStillBeingWritten) {
  const std::string Dead = LockText(DeadPid());
  const std::string Live = LockText(::getppid());
  const struct {
    const char* Why;
    std::string Content;
    int AgeSeconds;
    bool Held;
  } Cases[] = {
      {"empty, just made", "", 0, true},
      {"empty, 3 seconds old", "", 3, true},
      {"empty, 10 seconds old", "", 10, false},
      {"no id in it, just made", "no id\n", 0, true},
      {"no id in it, 10 seconds old", "no id\n", 10, false},
      {"dead owner, just made", Dead, 0, false},
      {"dead owner, 10 seconds old", Dead, 10, false},
      {"live owner, an hour old", Live, 3600, true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    PlaceLock(Case.Content, Case.AgeSeconds);
    EXPECT_EQ(posix::UucpLockHeld(FFolders, FDevice), Case.Held);
    posix::TUucpLock LockFile;
    EXPECT_EQ(posix::TakeUucpLock(FFolders, FDevice, LockFile),
              Case.Held ? ERROR_ACCESS_DENIED : ERROR_SUCCESS);
    if (Case.Held) {
      EXPECT_TRUE(LockFile.Path.empty());
      EXPECT_EQ(test_support::ReadFileBytes(FLock), Case.Content) << "another's claim was touched";
    } else {
      EXPECT_EQ(LockFile.Path, FLock);
      EXPECT_EQ(test_support::ReadFileBytes(FLock), LockText(::getpid()));
      posix::ReleaseUucpLock(LockFile);
      EXPECT_FALSE(test_support::FileExists(FLock));
    }
  }
}

// Stands for another program that makes a fresh claim just as the stale lock is being moved.
std::string ReplacementLock;
void ReplaceLock(const std::string& Lock) {
  const std::string Fresh = Lock + ".fresh";
  test_support::WriteFileBytes(Fresh, LockText(::getppid()));
  ::rename(Fresh.c_str(), Lock.c_str());
  ReplacementLock = Lock;
}

TEST_F(UucpLockTest, FreshClaimMovedAsideByMistakeIsPutBackAndCountsAsHeld) {
  PlaceLock(LockText(DeadPid()), 0);
  posix::SetUucpTakeoverHook(&ReplaceLock);
  posix::TUucpLock LockFile;
  EXPECT_EQ(posix::TakeUucpLock(FFolders, FDevice, LockFile), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReplacementLock, FLock) << "the takeover did not run";
  EXPECT_TRUE(LockFile.Path.empty());
  EXPECT_EQ(test_support::ReadFileBytes(FLock), LockText(::getppid()));
  const std::string Mine = "." + std::to_string(::getpid()) + ".";
  for (const std::string& Name : FilesStartingWith(FFolders[0], "LSTALE."))
    EXPECT_EQ(Name.find(Mine), std::string::npos) << Name << " left behind";
}

// Widens the window between judging a lock stale and moving it aside, where the race was.
void PauseInTakeover(const std::string&) {
  const timespec Pause{0, 2000000};
  ::nanosleep(&Pause, nullptr);
}

TEST_F(UucpLockTest, RacingProcessesTakeAStaleLockOverWithExactlyOneWinner) {
  constexpr int Rounds = 200, Racers = 4;
  int BadRounds = 0;
  std::vector<pid_t> AllRacers;
  for (int Round = 0; Round < Rounds; ++Round) {
    PlaceLock(LockText(DeadPid()), 0);
    const bool Paused = Round % 2 == 1;
    int Start[2];
    ASSERT_EQ(::pipe(Start), 0);
    struct TRacer {
      pid_t Pid;
      int Report, Hold;
    };
    std::vector<TRacer> Started;
    for (int I = 0; I < Racers; ++I) {
      int Report[2], Hold[2];
      ASSERT_EQ(::pipe(Report), 0);
      ASSERT_EQ(::pipe(Hold), 0);
      const pid_t Pid = ::fork();
      if (Pid == 0) {
        ::close(Start[1]);
        ::close(Report[0]);
        ::close(Hold[1]);
        for (const TRacer& Earlier : Started) {  // or their holds would never end
          ::close(Earlier.Report);
          ::close(Earlier.Hold);
        }
        char Byte;
        (void)!::read(Start[0], &Byte, 1);  // all racers start when the parent closes its end
        if (Paused) posix::SetUucpTakeoverHook(&PauseInTakeover);
        posix::TUucpLock LockFile;
        const int Code = static_cast<int>(posix::TakeUucpLock(FFolders, FDevice, LockFile));
        (void)!::write(Report[1], &Code, sizeof Code);
        (void)!::read(Hold[0], &Byte, 1);  // holds the lock until the parent has looked
        posix::ReleaseUucpLock(LockFile);
        ::_exit(0);
      }
      ::close(Report[1]);
      ::close(Hold[0]);
      Started.push_back({Pid, Report[0], Hold[1]});
      AllRacers.push_back(Pid);
    }
    ::close(Start[0]);
    ::close(Start[1]);
    int Winners = 0, Denied = 0;
    pid_t Winner = 0;
    for (const TRacer& Racer : Started) {
      int Code = -1;
      if (::read(Racer.Report, &Code, sizeof Code) != sizeof Code) Code = -1;
      if (Code == static_cast<int>(ERROR_SUCCESS)) {
        ++Winners;
        Winner = Racer.Pid;
      } else if (Code == static_cast<int>(ERROR_ACCESS_DENIED)) {
        ++Denied;
      }
    }
    const bool Good = Winners == 1 && Denied == Racers - 1 &&
                      test_support::ReadFileBytes(FLock) == LockText(Winner);
    if (!Good) {
      ++BadRounds;
      ADD_FAILURE() << "round " << Round << (Paused ? " (paused)" : "") << ": " << Winners
                    << " winners, " << Denied << " denied";
    }
    for (const TRacer& Racer : Started) {
      ::close(Racer.Hold);
      ::close(Racer.Report);
    }
    for (const TRacer& Racer : Started) ::waitpid(Racer.Pid, nullptr, 0);
    EXPECT_FALSE(test_support::FileExists(FLock)) << "the winner's lock outlived it";
  }
  std::printf(
      "stale lock takeover: %d rounds of %d racing processes, %d with more or fewer than "
      "one owner\n",
      Rounds, Racers, BadRounds);
  RecordProperty("rounds", Rounds);
  for (const char* Prefix : {"LSTALE.", "LTMP."})
    for (const std::string& Name : FilesStartingWith(FFolders[0], Prefix))
      for (const pid_t Pid : AllRacers)
        EXPECT_FALSE(Name.starts_with(Prefix + std::to_string(Pid) + ".")) << Name << " left";
}

}  // namespace
