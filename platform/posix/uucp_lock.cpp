#include "platform/posix/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace platform::posix {
namespace {

constexpr const char* LockFolders[] = {"/run/lock", "/var/lock"};

// An empty or unreadable lock this young is a claim whose owner has not written its id yet.
constexpr time_t FreshLockSeconds = 5;

std::atomic<TUucpTakeoverHook> TakeoverHook{nullptr};
std::atomic<unsigned> NameCounter{0};

// A name in Folder that no other process or call uses.
std::string PrivateName(const std::string& Folder, const char* Prefix) {
  return Folder + "/" + Prefix + std::to_string(::getpid()) + "." +
         std::to_string(NameCounter.fetch_add(1));
}

// The process id a lock file holds: ASCII digits up to the end of the first line (Qt writes more
// lines after it), else a binary int filling the file; 0 when it holds neither.
long ParseOwner(std::string_view Text) {
  std::size_t At = Text.find_first_not_of(' ');
  long Pid = 0;
  bool Digits = false;
  for (; At < Text.size() && Text[At] >= '0' && Text[At] <= '9'; ++At) {
    Digits = true;
    Pid = Pid * 10 + (Text[At] - '0');
    if (Pid > INT_MAX) return 0;
  }
  const bool LineEnds =
      At >= Text.size() || std::string_view(" \t\r\n").find(Text[At]) != std::string_view::npos;
  if (Digits && LineEnds) return Pid;
  if (Text.size() == sizeof(int)) {
    int Binary = 0;
    std::memcpy(&Binary, Text.data(), sizeof Binary);
    return Binary;
  }
  return 0;
}

enum class TLockState { kNone, kStale, kLive };

struct TJudgement {
  TLockState State = TLockState::kNone;
  long Owner = 0;
  dev_t Device = 0;  // the file judged, to tell it from one put in its place later
  ino_t Inode = 0;
};

bool Young(const struct stat& Info) {
  timespec Now{};
  ::clock_gettime(CLOCK_REALTIME, &Now);
  const time_t Age = Now.tv_sec - Info.st_mtim.tv_sec;
  return Age < FreshLockSeconds && Age > -FreshLockSeconds;
}

TJudgement Judge(const std::string& Path) {
  TJudgement Result;
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (Fd < 0) {
    // A lock we may not even open is someone else's claim.
    Result.State = errno == ENOENT ? TLockState::kNone : TLockState::kLive;
    return Result;
  }
  struct stat Info {};
  char Buffer[128];
  const bool Stated = ::fstat(Fd, &Info) == 0;
  const ssize_t Size = ::read(Fd, Buffer, sizeof Buffer);
  ::close(Fd);
  if (!Stated || Size < 0) {
    Result.State = TLockState::kLive;
    return Result;
  }
  Result.Device = Info.st_dev;
  Result.Inode = Info.st_ino;
  Result.Owner =
      Size > 0 ? ParseOwner(std::string_view(Buffer, static_cast<std::size_t>(Size))) : 0;
  if (Result.Owner <= 0) {
    // Empty or no id in it: a claim still being written when young, debris when old.
    Result.State = Young(Info) ? TLockState::kLive : TLockState::kStale;
    return Result;
  }
  const bool Alive = ::kill(static_cast<pid_t>(Result.Owner), 0) == 0 || errno == EPERM;
  Result.State = Alive ? TLockState::kLive : TLockState::kStale;
  return Result;
}

// Serialises the takeovers of stale locks among the processes that use this code: every racer
// re-judges the lock inside it, so none can move aside a lock that another racer has just made.
// The moving aside below still guards against programs that do not take it.
class TTakeoverGuard {
 public:
  explicit TTakeoverGuard(const std::string& Folder)
      : FFd(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (FFd < 0) return;
    // Bounded: a foreign program holding the folder locked must not hang an open.
    for (int Attempt = 0; Attempt < 2000; ++Attempt) {
      if (::flock(FFd, LOCK_EX | LOCK_NB) == 0) {
        FLocked = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      const timespec Pause{0, 1000000};
      ::nanosleep(&Pause, nullptr);
    }
    FTimedOut = true;
  }
  TTakeoverGuard(const TTakeoverGuard&) = delete;
  TTakeoverGuard& operator=(const TTakeoverGuard&) = delete;
  ~TTakeoverGuard() {
    if (FLocked) ::flock(FFd, LOCK_UN);
    if (FFd >= 0) ::close(FFd);
  }
  bool TimedOut() const { return FTimedOut; }

 private:
  int FFd;
  bool FLocked = false;
  bool FTimedOut = false;
};

enum class TTakeover { kRemoved, kHeld, kRetry };

// Removes the stale lock at Lock so that only this racer can have removed that very file: it is
// renamed aside and checked to be the file judged stale; a different file (a claim made since)
// is linked back and the port counts as held.
TTakeover RemoveStale(const std::string& Folder, const std::string& Lock) {
  TTakeoverGuard Guard(Folder);
  if (Guard.TimedOut()) return TTakeover::kHeld;
  const TJudgement Stale = Judge(Lock);
  if (Stale.State == TLockState::kNone) return TTakeover::kRetry;
  if (Stale.State == TLockState::kLive) return TTakeover::kHeld;
  if (const TUucpTakeoverHook Hook = TakeoverHook.load()) Hook(Lock);
  const std::string Aside = PrivateName(Folder, "LSTALE.");
  if (::rename(Lock.c_str(), Aside.c_str()) != 0)
    return errno == ENOENT ? TTakeover::kRetry : TTakeover::kHeld;
  struct stat Moved {};
  const bool Same = ::lstat(Aside.c_str(), &Moved) == 0 && Moved.st_dev == Stale.Device &&
                    Moved.st_ino == Stale.Inode;
  if (!Same) (void)::link(Aside.c_str(), Lock.c_str());
  (void)::unlink(Aside.c_str());
  return Same ? TTakeover::kRemoved : TTakeover::kHeld;
}

}  // namespace

std::vector<std::string> UucpLockFolders() {
  std::vector<std::string> Folders;
  for (const char* Folder : LockFolders) {
    char Real[PATH_MAX];
    struct stat Info {};
    if (::realpath(Folder, Real) == nullptr || ::stat(Real, &Info) != 0 || !S_ISDIR(Info.st_mode))
      continue;
    if (std::find(Folders.begin(), Folders.end(), Real) == Folders.end())
      Folders.emplace_back(Real);
  }
  return Folders;
}

std::string UucpLockName(const std::string& DevicePath) {
  std::string_view Rest = DevicePath;
  if (Rest.starts_with("/dev/"))
    Rest.remove_prefix(5);
  else
    while (Rest.starts_with('/')) Rest.remove_prefix(1);
  std::string Name = "LCK..";
  Name += Rest;
  std::replace(Name.begin() + 5, Name.end(), '/', '_');
  return Name;
}

bool UucpLockHeld(const std::vector<std::string>& Folders, const std::string& DevicePath) {
  const std::string Name = UucpLockName(DevicePath);
  for (const std::string& Folder : Folders)
    if (Judge(Folder + "/" + Name).State == TLockState::kLive) return true;
  return false;
}

TSysError TakeUucpLock(const std::vector<std::string>& Folders, const std::string& DevicePath,
                       std::string& LockFile) {
  LockFile.clear();
  if (UucpLockHeld(Folders, DevicePath)) return ERROR_ACCESS_DENIED;
  const std::string Name = UucpLockName(DevicePath);
  char Content[16];
  const int Length = std::snprintf(Content, sizeof Content, "%10d\n", static_cast<int>(::getpid()));
  for (const std::string& Folder : Folders) {
    // Written whole under a private name, then linked into place, so that nobody ever reads a
    // half-written lock and two claimants cannot both succeed.
    const std::string Temporary = PrivateName(Folder, "LTMP.");
    (void)::unlink(Temporary.c_str());
    const int Fd = ::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (Fd < 0) continue;  // not writable here
    const bool Written = ::write(Fd, Content, static_cast<std::size_t>(Length)) == Length;
    ::close(Fd);
    const std::string Lock = Folder + "/" + Name;
    enum { kTaken, kHeld, kUnusable } Outcome = Written ? kHeld : kUnusable;
    // Each round either takes the lock, finds it held, or removed a stale one (or saw it vanish);
    // a foreign program that keeps making stale locks cannot keep us here.
    for (int Attempt = 0; Written && Attempt < 8; ++Attempt) {
      if (::link(Temporary.c_str(), Lock.c_str()) == 0) {
        Outcome = kTaken;
        break;
      }
      if (errno != EEXIST) {
        Outcome = kUnusable;  // no hard links here
        break;
      }
      if (Judge(Lock).State == TLockState::kLive) break;
      if (RemoveStale(Folder, Lock) == TTakeover::kHeld) break;
    }
    (void)::unlink(Temporary.c_str());
    if (Outcome == kTaken) {
      LockFile = Lock;
      return ERROR_SUCCESS;
    }
    if (Outcome == kHeld) return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

void ReleaseUucpLock(const std::string& LockFile) {
  if (LockFile.empty()) return;
  const TJudgement Lock = Judge(LockFile);
  if (Lock.State != TLockState::kNone && Lock.Owner == ::getpid()) (void)::unlink(LockFile.c_str());
}

void SetUucpTakeoverHook(TUucpTakeoverHook Hook) {
  TakeoverHook.store(Hook);
}

}  // namespace platform::posix
