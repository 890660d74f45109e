// UUCP lock files in the real /run/lock (skipped where it is missing or not writable): the age
// rule for a lock whose owner has not written its id yet, the takeover of a stale lock by several
// processes at once, of which exactly one may win, and hostile entries at the lock path (a link, a
// FIFO, a folder), which count as held and are neither followed nor read nor moved away.
#include "platform/posix/uucp_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial_os.h"
#include "tests/fakes/hostile_entry.h"
#include "tests/fakes/pty_pair.h"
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

// What someone may put at a lock path in place of a lock file.
enum class THostile {
  kLinkToTerminal,   // a pseudo-terminal with input pending
  kLinkToStaleLock,  // a lock file whose owner has ended, elsewhere
  kDanglingLink,
  kFifoWithData,
  kFifoNobodyWrites,
  kFolder,
};

// A hostile entry planted at a lock path, with what lies behind it, removed again at the end.
class THostileEntry {
 public:
  THostileEntry(THostile Kind, std::string Path) : FKind(Kind), FPath(std::move(Path)) {
    if (Kind == THostile::kLinkToTerminal) {
      FTerminal = std::make_unique<fakes::TPtyPair>();
      (void)!::write(FTerminal->Master(), Pending.data(), Pending.size());
      pollfd Ready{FTerminal->Slave(), POLLIN, 0};
      if (::poll(&Ready, 1, 5000) != 1) ADD_FAILURE() << "the input did not reach the terminal";
      FBehind = FTerminal->SlavePath();
    } else if (Kind == THostile::kLinkToStaleLock) {
      FBehind = FDir / "LCK..elsewhere";
      FStale = LockText(DeadPid());
      test_support::WriteFileBytes(FBehind, FStale);
    } else if (Kind == THostile::kDanglingLink) {
      FBehind = FDir / "nothing";
    }
  }
  THostileEntry(const THostileEntry&) = delete;
  THostileEntry& operator=(const THostileEntry&) = delete;
  ~THostileEntry() {
    if (FFifo >= 0) ::close(FFifo);
    std::error_code Ignored;
    std::filesystem::remove(FPath, Ignored);
  }

  // Puts the entry at the path, which must be free.
  void Plant() {
    switch (FKind) {
      case THostile::kLinkToTerminal:
      case THostile::kLinkToStaleLock:
      case THostile::kDanglingLink:
        if (::symlink(FBehind.c_str(), FPath.c_str()) != 0) ADD_FAILURE() << "symlink failed";
        break;
      case THostile::kFifoWithData:
      case THostile::kFifoNobodyWrites:
        if (::mkfifo(FPath.c_str(), 0644) != 0) ADD_FAILURE() << "mkfifo failed";
        // Open for reading and writing, so that the data waits in it.
        if (FKind == THostile::kFifoWithData &&
            ((FFifo = ::open(FPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0 ||
             ::write(FFifo, Pending.data(), Pending.size()) !=
                 static_cast<ssize_t>(Pending.size())))
          ADD_FAILURE() << "cannot fill the FIFO";
        break;
      case THostile::kFolder:
        if (::mkdir(FPath.c_str(), 0755) != 0) ADD_FAILURE() << "mkdir failed";
        break;
    }
    if (::lstat(FPath.c_str(), &FPlanted) != 0) ADD_FAILURE() << "nothing was planted";
    if (FTerminal || !FStale.empty()) FWatch.emplace(FBehind);
  }

  // Empty when the entry is still in place and nothing behind it was opened, read or changed;
  // otherwise what happened.
  std::string Changes() {
    std::string Found;
    if (FWatch && FWatch->Opened()) Found += "what the link points at was opened; ";
    struct stat Now {};
    if (::lstat(FPath.c_str(), &Now) != 0 || Now.st_ino != FPlanted.st_ino ||
        (Now.st_mode & S_IFMT) != (FPlanted.st_mode & S_IFMT))
      Found += "the entry is gone from the lock path; ";
    int Queued = -1;
    if (FTerminal) ::ioctl(FTerminal->Slave(), FIONREAD, &Queued);
    if (FFifo >= 0) ::ioctl(FFifo, FIONREAD, &Queued);
    if ((FTerminal || FFifo >= 0) && Queued != static_cast<int>(Pending.size()))
      Found += "the pending input was consumed; ";
    if (!FStale.empty() && test_support::ReadFileBytes(FBehind) != FStale)
      Found += "the lock behind the link was changed; ";
    return Found;
  }

 private:
  const std::string Pending = "pending\n";
  THostile FKind;
  std::string FPath;
  test_support::TTempDir FDir;
  std::unique_ptr<fakes::TPtyPair> FTerminal;
  std::string FBehind;  // a link's target
  std::string FStale;   // the contents of the stale lock a link points at
  int FFifo = -1;
  struct stat FPlanted {};
  std::optional<fakes::TOpenWatch> FWatch;
};

const struct {
  const char* Why;
  THostile Kind;
} HostileCases[] = {
    {"a link to a terminal with input pending", THostile::kLinkToTerminal},
    {"a link to a stale lock elsewhere", THostile::kLinkToStaleLock},
    {"a dangling link", THostile::kDanglingLink},
    {"a FIFO with data in it", THostile::kFifoWithData},
    {"a FIFO nobody writes", THostile::kFifoNobodyWrites},
    {"a folder", THostile::kFolder},
};

TEST_F(UucpLockTest, HostileEntryAtTheLockPathIsHeldAndNothingBehindItIsOpenedOrRead) {
  fakes::TPtyPort Port("COM7");
  const std::string Device = Port.Pty().SlavePath();
  const std::string Lock = FFolders[0] + "/" + posix::UucpLockName(Device);
  for (const auto& Case : HostileCases) {
    SCOPED_TRACE(Case.Why);
    THostileEntry Entry(Case.Kind, Lock);
    Entry.Plant();
    // In a child process that an alarm ends: a look that blocked on a FIFO fails the case.
    EXPECT_EQ(fakes::RunBounded([&]() -> std::string {
                std::string Failures;
                if (!posix::UucpLockHeld(FFolders, Device)) Failures += "not held; ";
                posix::TUucpLock LockFile;
                if (const TSysError Code = posix::TakeUucpLock(FFolders, Device, LockFile))
                  Failures += Code == ERROR_ACCESS_DENIED ? "" : "taking it failed otherwise; ";
                else
                  Failures += "taken; ";
                THandle Handle = INVALID_HANDLE_VALUE;
                const TSysError Code =
                    OperatingSystemSerialApi().CreateFileA(Port.FileName(), Handle);
                if (Code != ERROR_ACCESS_DENIED)
                  Failures += "the port's open gave code " + std::to_string(Code) + "; ";
                if (Handle != INVALID_HANDLE_VALUE) OperatingSystemSerialApi().CloseHandle(Handle);
                return Failures;
              }),
              "");
    EXPECT_EQ(Entry.Changes(), "");
  }
}

// Stands for another program that puts something else at the lock path just as the stale lock is
// moved aside.
THostileEntry* Planting = nullptr;
void PlantInTakeover(const std::string& Lock) {
  ::unlink(Lock.c_str());
  Planting->Plant();
}

TEST_F(UucpLockTest, EntryPutInPlaceDuringATakeoverIsPutBackWhateverItIs) {
  for (const auto& Case : HostileCases) {
    SCOPED_TRACE(Case.Why);
    THostileEntry Entry(Case.Kind, FLock);
    PlaceLock(LockText(DeadPid()), 0);
    Planting = &Entry;
    posix::SetUucpTakeoverHook(&PlantInTakeover);
    posix::TUucpLock LockFile;
    EXPECT_EQ(posix::TakeUucpLock(FFolders, FDevice, LockFile), ERROR_ACCESS_DENIED);
    posix::SetUucpTakeoverHook(nullptr);
    EXPECT_TRUE(LockFile.Path.empty());
    EXPECT_EQ(Entry.Changes(), "");
    const std::string Mine = "LSTALE." + std::to_string(::getpid()) + ".";
    for (const std::string& Name : FilesStartingWith(FFolders[0], Mine))
      ADD_FAILURE() << Name << " left behind";
  }
}

}  // namespace
