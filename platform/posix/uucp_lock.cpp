#include "platform/posix/uucp_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace platform::posix {
namespace {

constexpr const char* LockFolders[] = {"/run/lock", "/var/lock"};

// The lock folders that exist, each once (/var/lock is usually a link to /run/lock).
std::vector<std::string> ExistingLockFolders() {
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

TLockState LockState(const std::string& Path, long* Owner = nullptr) {
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (Fd < 0) {
    // A lock we may not even read is someone else's claim.
    return errno == ENOENT ? TLockState::kNone : TLockState::kLive;
  }
  char Buffer[128];
  const ssize_t Size = ::read(Fd, Buffer, sizeof Buffer);
  ::close(Fd);
  const long Pid =
      Size > 0 ? ParseOwner(std::string_view(Buffer, static_cast<std::size_t>(Size))) : 0;
  if (Owner != nullptr) *Owner = Pid;
  const bool Alive = Pid > 0 && (::kill(static_cast<pid_t>(Pid), 0) == 0 || errno == EPERM);
  return Alive ? TLockState::kLive : TLockState::kStale;
}

}  // namespace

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

bool UucpLockHeld(const std::string& DevicePath) {
  const std::string Name = UucpLockName(DevicePath);
  for (const std::string& Folder : ExistingLockFolders())
    if (LockState(Folder + "/" + Name) == TLockState::kLive) return true;
  return false;
}

TSysError TakeUucpLock(const std::string& DevicePath, std::string& LockFile) {
  LockFile.clear();
  if (UucpLockHeld(DevicePath)) return ERROR_ACCESS_DENIED;
  static std::atomic<unsigned> Counter{0};
  const std::string Name = UucpLockName(DevicePath);
  char Content[16];
  const int Length = std::snprintf(Content, sizeof Content, "%10d\n", static_cast<int>(::getpid()));
  for (const std::string& Folder : ExistingLockFolders()) {
    // Written whole under a private name, then linked into place, so that nobody ever reads a
    // half-written lock and two claimants cannot both succeed.
    const std::string Temporary =
        Folder + "/LTMP." + std::to_string(::getpid()) + "." + std::to_string(Counter.fetch_add(1));
    (void)::unlink(Temporary.c_str());
    const int Fd = ::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (Fd < 0) continue;  // not writable here
    const bool Written = ::write(Fd, Content, static_cast<std::size_t>(Length)) == Length;
    ::close(Fd);
    const std::string Lock = Folder + "/" + Name;
    // A lock that is still there after one stale one was removed belongs to someone faster.
    enum { kTaken, kHeld, kUnusable } Outcome = Written ? kHeld : kUnusable;
    for (int Attempt = 0; Written && Attempt < 2; ++Attempt) {
      if (::link(Temporary.c_str(), Lock.c_str()) == 0) {
        Outcome = kTaken;
        break;
      }
      if (errno != EEXIST) {
        Outcome = kUnusable;  // no hard links here
        break;
      }
      if (LockState(Lock) == TLockState::kLive) break;
      (void)::unlink(Lock.c_str());  // stale: its process is gone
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
  long Owner = 0;
  if (LockState(LockFile, &Owner) != TLockState::kNone && Owner == ::getpid())
    (void)::unlink(LockFile.c_str());
}

}  // namespace platform::posix
