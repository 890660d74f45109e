#include "platform/posix/uucp_lock.h"

#include <fcntl.h>
#include <pthread.h>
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

// An empty or unreadable lock this young is a claim whose owner has not written its id yet.
constexpr time_t FreshLockSeconds = 5;

std::atomic<TUucpTakeoverHook> TakeoverHook{nullptr};
std::atomic<unsigned> NameCounter{0};

// This process's id, asked once and again after a fork (the C library no longer caches it).
std::atomic<pid_t> CachedPid{0};

pid_t OwnPid() {
  static const bool Registered = [] {
    ::pthread_atfork(nullptr, nullptr, [] { CachedPid.store(0); });
    return true;
  }();
  (void)Registered;
  pid_t Pid = CachedPid.load();
  if (Pid == 0) {
    Pid = ::getpid();
    CachedPid.store(Pid);
  }
  return Pid;
}

// A name in Folder that no other process or call uses.
std::string PrivateName(const std::string& Folder, const char* Prefix) {
  return Folder + "/" + Prefix + std::to_string(OwnPid()) + "." +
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

// A judged lock file kept open: while it is, its inode number cannot pass to a file made since.
class THeldFile {
 public:
  THeldFile() = default;
  THeldFile(const THeldFile&) = delete;
  THeldFile& operator=(const THeldFile&) = delete;
  ~THeldFile() {
    if (FFd >= 0) ::close(FFd);
  }
  void Hold(int Fd) { FFd = Fd; }

 private:
  int FFd = -1;
};

// Anything at the lock path but a regular file (a link, a FIFO, a folder) counts as someone
// else's claim and is neither followed nor read: the lock folder is writable by everyone, and a
// link to a terminal would have us open it, raising its modem lines, and eat its input.
// Keep, when given, receives a regular file judged, still open.
TJudgement Judge(const std::string& Path, THeldFile* Keep = nullptr) {
  TJudgement Result;
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (Fd < 0) {
    // A lock we may not even open is someone else's claim.
    Result.State = errno == ENOENT ? TLockState::kNone : TLockState::kLive;
    return Result;
  }
  struct stat Info {};
  char Buffer[128];
  ssize_t Size = -1;
  if (::fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode)) Size = ::read(Fd, Buffer, sizeof Buffer);
  if (Keep != nullptr && Size >= 0)
    Keep->Hold(Fd);
  else
    ::close(Fd);
  if (Size < 0) {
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

// How an unnamed file gets its name in a folder: not tried yet, through its own descriptor
// (linkat with AT_EMPTY_PATH), through /proc/self/fd, or not at all (named drafts then).
enum class TLinkWay { kUnknown, kDescriptor, kProc, kNamedOnly };
std::atomic<TLinkWay> LinkWay{TLinkWay::kUnknown};

// A lock file written whole but not yet in place, so that nobody ever reads a half-written lock
// and two claimants cannot both succeed: an unnamed file in the folder (O_TMPFILE, which leaves
// nothing behind), or where that cannot be named, a file under a private name, removed again.
class TLockDraft {
 public:
  TLockDraft(const std::string& Folder, std::string_view Content)
      : FFolder(Folder), FContent(Content) {
    if (LinkWay.load() == TLinkWay::kNamedOnly || !MakeUnnamed()) MakeNamed();
  }
  TLockDraft(const TLockDraft&) = delete;
  TLockDraft& operator=(const TLockDraft&) = delete;
  ~TLockDraft() { Discard(); }

  bool Ready() const { return FReady; }
  dev_t Device() const { return FMade.st_dev; }
  ino_t Inode() const { return FMade.st_ino; }

  // Puts the file in place at Path: 0, or the errno (EEXIST: a lock is there).
  int LinkTo(const std::string& Path) {
    if (!FName.empty()) return ::link(FName.c_str(), Path.c_str()) == 0 ? 0 : errno;
    const TLinkWay Way = LinkWay.load();
    if (Way == TLinkWay::kUnknown || Way == TLinkWay::kDescriptor) {
      if (::linkat(FFd, "", AT_FDCWD, Path.c_str(), AT_EMPTY_PATH) == 0) {
        LinkWay.store(TLinkWay::kDescriptor);
        return 0;
      }
      if (errno == EEXIST || Way == TLinkWay::kDescriptor) return errno;
    }
    if (Way != TLinkWay::kNamedOnly) {
      char Proc[32];
      std::snprintf(Proc, sizeof Proc, "/proc/self/fd/%d", FFd);
      if (::linkat(AT_FDCWD, Proc, AT_FDCWD, Path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        LinkWay.store(TLinkWay::kProc);
        return 0;
      }
      if (errno == EEXIST || Way == TLinkWay::kProc) return errno;
    }
    // An unnamed file cannot be named here: named drafts from now on.
    LinkWay.store(TLinkWay::kNamedOnly);
    Discard();
    if (!MakeNamed()) return EIO;
    return ::link(FName.c_str(), Path.c_str()) == 0 ? 0 : errno;
  }

 private:
  // False where the system has no unnamed files, so that a named draft is made instead.
  bool MakeUnnamed() {
    FFd = ::open(FFolder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (FFd < 0) return errno == EACCES || errno == EPERM || errno == EROFS || errno == ENOENT;
    FReady = Fill();
    return true;
  }
  bool MakeNamed() {
    FName = PrivateName(FFolder, "LTMP.");
    FFd = ::open(FName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (FFd < 0 && errno == EEXIST) {
      // Left by an earlier process that had our id.
      (void)::unlink(FName.c_str());
      FFd = ::open(FName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    }
    if (FFd < 0) {
      FName.clear();
      return false;
    }
    FReady = Fill();
    ::close(FFd);
    FFd = -1;
    return FReady;
  }
  bool Fill() {
    return ::write(FFd, FContent.data(), FContent.size()) ==
               static_cast<ssize_t>(FContent.size()) &&
           ::fstat(FFd, &FMade) == 0;
  }
  void Discard() {
    if (FFd >= 0) ::close(FFd);
    if (!FName.empty()) (void)::unlink(FName.c_str());
    FFd = -1;
    FName.clear();
    FReady = false;
  }

  std::string FFolder;
  std::string FContent;
  int FFd = -1;
  std::string FName;  // named drafts only
  bool FReady = false;
  struct stat FMade {};
};

enum class TTakeover { kRemoved, kHeld, kRetry };

// Returns what a takeover moved aside by mistake to the lock path, whatever it is (a folder cannot
// be linked back), unless a new claim has taken the path meanwhile: then a file moved aside goes,
// as a lock file would have been replaced, and anything else stays under its private name.
void PutBack(const std::string& Aside, const std::string& Lock) {
  if (::renameat2(AT_FDCWD, Aside.c_str(), AT_FDCWD, Lock.c_str(), RENAME_NOREPLACE) == 0) return;
  // A file system without the no-replace rename: a link back, for anything but a folder.
  if (errno == EINVAL || errno == ENOSYS) (void)::link(Aside.c_str(), Lock.c_str());
  (void)::unlink(Aside.c_str());
}

// Removes the stale lock at Lock so that only this racer can have removed that very file: it is
// renamed aside and checked to be the file judged stale; anything else (a claim made since) is put
// back and the port counts as held.
TTakeover RemoveStale(const std::string& Folder, const std::string& Lock) {
  TTakeoverGuard Guard(Folder);
  if (Guard.TimedOut()) return TTakeover::kHeld;
  // Held open until it is compared below: a file put in its place after it was removed could
  // otherwise get its inode number and pass for it.
  THeldFile Judged;
  const TJudgement Stale = Judge(Lock, &Judged);
  if (Stale.State == TLockState::kNone) return TTakeover::kRetry;
  if (Stale.State == TLockState::kLive) return TTakeover::kHeld;
  if (const TUucpTakeoverHook Hook = TakeoverHook.load()) Hook(Lock);
  const std::string Aside = PrivateName(Folder, "LSTALE.");
  if (::rename(Lock.c_str(), Aside.c_str()) != 0)
    return errno == ENOENT ? TTakeover::kRetry : TTakeover::kHeld;
  struct stat Moved {};
  const bool Same = ::lstat(Aside.c_str(), &Moved) == 0 && Moved.st_dev == Stale.Device &&
                    Moved.st_ino == Stale.Inode;
  if (Same) {
    (void)::unlink(Aside.c_str());
    return TTakeover::kRemoved;
  }
  PutBack(Aside, Lock);
  return TTakeover::kHeld;
}

}  // namespace

const std::vector<std::string>& UucpLockFolders() {
  // /var/lock is normally a link to /run/lock: then one look serves both. Only that is decided
  // once per process; a folder that is missing now may appear later, so both names stay then.
  static const std::vector<std::string> Folders = [] {
    struct stat Run {};
    struct stat Var {};
    const bool Same = ::stat("/run/lock", &Run) == 0 && ::stat("/var/lock", &Var) == 0 &&
                      S_ISDIR(Run.st_mode) && Run.st_dev == Var.st_dev && Run.st_ino == Var.st_ino;
    return Same ? std::vector<std::string>{"/run/lock"}
                : std::vector<std::string>{"/run/lock", "/var/lock"};
  }();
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
                       TUucpLock& Lock, bool CheckedHeld) {
  Lock = {};
  if (!CheckedHeld && UucpLockHeld(Folders, DevicePath)) return ERROR_ACCESS_DENIED;
  const std::string Name = UucpLockName(DevicePath);
  char Content[16];
  const int Length = std::snprintf(Content, sizeof Content, "%10d\n", static_cast<int>(OwnPid()));
  for (const std::string& Folder : Folders) {
    TLockDraft Draft(Folder, std::string_view(Content, static_cast<std::size_t>(Length)));
    if (!Draft.Ready()) continue;  // missing or not writable here
    const std::string LockPath = Folder + "/" + Name;
    enum { kTaken, kHeld, kUnusable } Outcome = kHeld;
    // Each round either takes the lock, finds it held, or removed a stale one (or saw it vanish);
    // a foreign program that keeps making stale locks cannot keep us here.
    for (int Attempt = 0; Attempt < 8; ++Attempt) {
      const int Error = Draft.LinkTo(LockPath);
      if (Error == 0) {
        Outcome = kTaken;
        break;
      }
      if (Error != EEXIST) {
        Outcome = kUnusable;  // no hard links here
        break;
      }
      if (Judge(LockPath).State == TLockState::kLive) break;
      if (RemoveStale(Folder, LockPath) == TTakeover::kHeld) break;
    }
    if (Outcome == kTaken) {
      Lock = {LockPath, Draft.Device(), Draft.Inode()};
      return ERROR_SUCCESS;
    }
    if (Outcome == kHeld) return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

void ReleaseUucpLock(TUucpLock& Lock) {
  if (Lock.Path.empty()) return;
  // Only our own file: one put in its place by another program stays.
  struct stat Info {};
  if (::lstat(Lock.Path.c_str(), &Info) == 0 && Info.st_dev == Lock.Device &&
      Info.st_ino == Lock.Inode)
    (void)::unlink(Lock.Path.c_str());
  Lock = {};
}

void SetUucpTakeoverHook(TUucpTakeoverHook Hook) {
  TakeoverHook.store(Hook);
}

}  // namespace platform::posix
