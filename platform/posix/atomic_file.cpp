#include "platform/posix/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

namespace platform::posix {

namespace {

// Closes a descriptor on every path out of a function.
class TFd {
 public:
  explicit TFd(int Fd = -1) : FFd(Fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  TFd& operator=(TFd&& Other) noexcept {
    Reset(Other.FFd);
    Other.FFd = -1;
    return *this;
  }
  ~TFd() { Reset(); }
  int Get() const { return FFd; }
  void Reset(int Fd = -1) {
    if (FFd >= 0) ::close(FFd);
    FFd = Fd;
  }
  // Closes now and reports the result, for writes whose failure shows only at close.
  int Close() {
    int Result = ::close(FFd);
    FFd = -1;
    return Result;
  }

 private:
  int FFd;
};

// As many links as the kernel follows in one path.
constexpr int MaxLinks = 40;

// Puts the names of Text, a path, in front of Pending, in order. Empty names and "." go.
void PushPathFront(std::deque<std::string>& Pending, std::string_view Text) {
  std::vector<std::string> Names;
  std::size_t Start = 0;
  while (Start <= Text.size()) {
    std::size_t Slash = Text.find('/', Start);
    if (Slash == std::string_view::npos) Slash = Text.size();
    std::string_view Name = Text.substr(Start, Slash - Start);
    if (!Name.empty() && Name != ".") Names.emplace_back(Name);
    Start = Slash + 1;
  }
  Pending.insert(Pending.begin(), Names.begin(), Names.end());
}

// Whether a link found in a folder may be followed. Where others may write the folder (group or
// world write, or the sticky bit), any of them could have planted the link: only one of the
// caller's own or of the folder's owner is trusted, as the kernel's protected-symlinks rule does
// for sticky world-writable folders. In a folder that only its owner writes, every link is.
TSysError MayFollowLink(int Folder, const struct stat& Link) {
  struct stat Info;
  if (::fstat(Folder, &Info) != 0) return SysErrorFromErrno(errno);
  const bool Shared = (Info.st_mode & (S_ISVTX | S_IWGRP | S_IWOTH)) != 0;
  if (!Shared || Link.st_uid == ::geteuid() || Link.st_uid == Info.st_uid) return ERROR_SUCCESS;
  return ERROR_ACCESS_DENIED;
}

TSysError ReadLink(int Link, std::string& Text) {
  char Buffer[PATH_MAX];
  ssize_t Length = ::readlinkat(Link, "", Buffer, sizeof Buffer);
  if (Length < 0) return SysErrorFromErrno(errno);
  if (static_cast<std::size_t>(Length) >= sizeof Buffer) return ERROR_BAD_PATHNAME;
  Text.assign(Buffer, static_cast<std::size_t>(Length));
  return ERROR_SUCCESS;
}

// The place of the file a write replaces: the folder that holds it, kept open so that nothing
// renamed along the path afterwards can move the write elsewhere, and its name there.
struct TPlace {
  TFd Folder;
  std::string Name;
  bool Exists = false;
  struct stat Old {};
};

// Walks Path name by name from its start folder, following each link under the rule above, judged
// in the folder where that link itself lies; a relative link goes on from there. A dangling link
// leads to the place it names, where the file will be created.
TSysError FindPlace(const std::string& Path, TPlace& Place) {
  std::deque<std::string> Pending;
  PushPathFront(Pending, Path);
  // "/", "." and the like name a folder, never a file to replace.
  if (Pending.empty()) return Path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  const bool FolderOnly = Path.back() == '/';
  Place.Folder.Reset(::open(Path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (Place.Folder.Get() < 0) return SysErrorFromErrno(errno);
  for (int Links = 0; !Pending.empty();) {
    std::string Name = std::move(Pending.front());
    Pending.pop_front();
    const bool Last = Pending.empty();
    TFd Entry(::openat(Place.Folder.Get(), Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (Entry.Get() < 0) {
      if (errno != ENOENT) return SysErrorFromErrno(errno);
      // The file is made here; a missing folder is the path's fault, not the file's.
      if (!Last || FolderOnly) return ERROR_PATH_NOT_FOUND;
      Place.Name = std::move(Name);
      return ERROR_SUCCESS;
    }
    struct stat Info;
    if (::fstat(Entry.Get(), &Info) != 0) return SysErrorFromErrno(errno);
    if (S_ISLNK(Info.st_mode)) {
      if (++Links > MaxLinks) return SysErrorFromErrno(ELOOP);
      if (TSysError Error = MayFollowLink(Place.Folder.Get(), Info)) return Error;
      std::string Text;
      if (TSysError Error = ReadLink(Entry.Get(), Text)) return Error;
      if (Text.empty()) return ERROR_FILE_NOT_FOUND;
      if (Text.front() == '/') {
        Place.Folder.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (Place.Folder.Get() < 0) return SysErrorFromErrno(errno);
      }
      PushPathFront(Pending, Text);
      if (Pending.empty()) return ERROR_ACCESS_DENIED;  // a link to "/" names a folder
      continue;
    }
    if (Last) {
      if (FolderOnly && !S_ISDIR(Info.st_mode)) return ERROR_PATH_NOT_FOUND;
      Place.Name = std::move(Name);
      Place.Exists = true;
      Place.Old = Info;
      return ERROR_SUCCESS;
    }
    if (!S_ISDIR(Info.st_mode)) return ERROR_PATH_NOT_FOUND;
    Place.Folder = std::move(Entry);
  }
  return ERROR_SUCCESS;
}

// The process umask, read without changing it (umask() itself is not thread-safe to query).
mode_t CurrentUmask() {
  if (FILE* Status = std::fopen("/proc/self/status", "re")) {
    char Line[256];
    unsigned Mask = 0;
    bool Found = false;
    while (std::fgets(Line, sizeof Line, Status) != nullptr) {
      if (std::sscanf(Line, "Umask: %o", &Mask) == 1) {
        Found = true;
        break;
      }
    }
    std::fclose(Status);
    if (Found) return static_cast<mode_t>(Mask & 0777);
  }
  return 022;
}

TSysError WriteAll(int Fd, std::string_view Contents, off_t Offset) {
  std::size_t Done = 0;
  while (Done < Contents.size()) {
    ssize_t Count = ::pwrite(Fd, Contents.data() + Done, Contents.size() - Done,
                             Offset + static_cast<off_t>(Done));
    if (Count < 0) {
      if (errno == EINTR) continue;
      return SysErrorFromErrno(errno);
    }
    Done += static_cast<std::size_t>(Count);
  }
  return ERROR_SUCCESS;
}

void SyncFolder(int Folder) {
  int Fd = ::openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return;
  ::fsync(Fd);  // best effort: the rename itself has already succeeded
  ::close(Fd);
}

// Where a replacement is written (an open folder, borrowed from the place), and the file it
// replaces.
struct TDraft {
  int Folder;
  const std::string& Name;
  bool Exists;
  const struct stat& Old;
};

// For a folder that allows no new file: rewrite the existing file through its own descriptor.
// Not atomic, and nothing can make it so without a second file: a crash or power loss during the
// rewrite can leave the file with part of the new bytes over the old ones, or (when it shrinks) the
// new contents followed by the old tail. A full disk still fails before any byte changes.
TSysError RewriteInPlace(const TDraft& Draft, std::string_view Contents) {
  TFd File(::openat(Draft.Folder, Draft.Name.c_str(),
                    O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  // A link put in the file's place since it was looked at is not followed.
  if (File.Get() < 0) return errno == ELOOP ? ERROR_ACCESS_DENIED : SysErrorFromErrno(errno);
  struct stat Info;
  if (::fstat(File.Get(), &Info) != 0) return SysErrorFromErrno(errno);
  if (!S_ISREG(Info.st_mode) || Info.st_dev != Draft.Old.st_dev || Info.st_ino != Draft.Old.st_ino)
    return ERROR_ACCESS_DENIED;
  const off_t NewSize = static_cast<off_t>(Contents.size());
  if (NewSize > Info.st_size) {
    // Reserve the space first: a full disk then fails before the old contents are touched.
    int Error = ::posix_fallocate(File.Get(), 0, NewSize);
    if (Error != 0) {
      struct stat After;
      if (::fstat(File.Get(), &After) == 0 && After.st_size != Info.st_size)
        (void)::ftruncate(File.Get(), Info.st_size);
      return SysErrorFromErrno(Error);
    }
  }
  if (TSysError Error = WriteAll(File.Get(), Contents, 0)) return Error;
  if (::ftruncate(File.Get(), NewSize) != 0) return SysErrorFromErrno(errno);
  if (::fsync(File.Get()) != 0) return SysErrorFromErrno(errno);
  if (File.Close() != 0) return SysErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

// The draft takes the old file's mode (and, where allowed, owner or group), then the contents,
// flushed.
TSysError FillDraft(int Fd, const TDraft& Draft, std::string_view Contents) {
  if (Draft.Exists) {
    // Keep the owner where we may (only root can give a file away), else the group, which any
    // member may give: a file shared through its group stays writable for the others. The mode
    // always.
    struct stat Made;
    if (::fstat(Fd, &Made) == 0 &&
        (Made.st_uid != Draft.Old.st_uid || Made.st_gid != Draft.Old.st_gid) &&
        ::fchown(Fd, Draft.Old.st_uid, Draft.Old.st_gid) != 0)
      (void)::fchown(Fd, static_cast<uid_t>(-1), Draft.Old.st_gid);
    if (::fchmod(Fd, Draft.Old.st_mode & 07777) != 0) return SysErrorFromErrno(errno);
  } else if (::fchmod(Fd, 0666 & ~CurrentUmask()) != 0) {
    return SysErrorFromErrno(errno);
  }
  if (TSysError Error = WriteAll(Fd, Contents, 0)) return Error;
  if (::fsync(Fd) != 0) return SysErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

// A draft that its folder refuses: rewritten in place when the folder only takes no new file.
TSysError DraftRefused(const TDraft& Draft, std::string_view Contents, int Errno) {
  if (Draft.Exists && (Errno == EACCES || Errno == EPERM || Errno == EROFS))
    return RewriteInPlace(Draft, Contents);
  // The draft could not be made because its folder is missing: the path, not the file.
  if (Errno == ENOENT) return ERROR_PATH_NOT_FOUND;
  return SysErrorFromErrno(Errno);
}

TSysError RenameOver(const TDraft& Draft, const std::string& Temporary) {
  if (::renameat(Draft.Folder, Temporary.c_str(), Draft.Folder, Draft.Name.c_str()) != 0) {
    int Errno = errno;
    ::unlinkat(Draft.Folder, Temporary.c_str(), 0);
    return SysErrorFromErrno(Errno);
  }
  SyncFolder(Draft.Folder);
  return ERROR_SUCCESS;
}

// A fresh hidden name for a draft beside the target: "." Name "." and six random characters;
// 0 or an errno.
int DraftName(const TDraft& Draft, std::string& Temporary) {
  unsigned char Random[6];
  if (::getrandom(Random, sizeof Random, 0) != static_cast<ssize_t>(sizeof Random)) return EIO;
  static constexpr char Letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  Temporary = "." + Draft.Name + ".";
  for (unsigned char Byte : Random) Temporary += Letters[Byte % (sizeof Letters - 1)];
  return 0;
}

// Names tried before giving up on a folder full of drafts.
constexpr int DraftNameAttempts = 100;

// Gives the unnamed file Fd a fresh hidden name beside the target; returns 0 or an errno.
int NameUnnamedDraft(int Fd, const TDraft& Draft, std::string& Temporary) {
  const std::string Self = "/proc/self/fd/" + std::to_string(Fd);
  for (int Attempt = 0; Attempt < DraftNameAttempts; ++Attempt) {
    if (int Errno = DraftName(Draft, Temporary)) return Errno;
    if (::linkat(AT_FDCWD, Self.c_str(), Draft.Folder, Temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return 0;
    int Errno = errno;
    if (Errno == ENOENT && ::linkat(Fd, "", Draft.Folder, Temporary.c_str(), AT_EMPTY_PATH) == 0)
      return 0;
    if (Errno == ENOENT) Errno = errno;
    if (Errno != EEXIST) return Errno;
  }
  return EEXIST;
}

// Where the file system has no unnamed files: a named draft, removed on every failure.
TSysError ReplaceThroughNamedDraft(const TDraft& Draft, std::string_view Contents) {
  std::string Temporary;
  TFd File;
  int Errno = EEXIST;
  for (int Attempt = 0; Attempt < DraftNameAttempts && Errno == EEXIST; ++Attempt) {
    if ((Errno = DraftName(Draft, Temporary)) != 0) break;
    File.Reset(::openat(Draft.Folder, Temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    Errno = File.Get() < 0 ? errno : 0;
  }
  if (Errno != 0) return DraftRefused(Draft, Contents, Errno);
  auto Fail = [&](TSysError Error) {
    ::unlinkat(Draft.Folder, Temporary.c_str(), 0);
    return Error;
  };
  if (TSysError Error = FillDraft(File.Get(), Draft, Contents)) return Fail(Error);
  if (File.Close() != 0) return Fail(SysErrorFromErrno(errno));
  return RenameOver(Draft, Temporary);
}

}  // namespace

std::string NativePath(std::string_view Path) {
  std::string Result(Path);
  for (char& C : Result)
    if (C == '\\') C = '/';
  return Result;
}

TSysError ReadFileContents(const std::string& Path, std::string& Contents, bool& Missing,
                           struct stat* Status, std::size_t Limit) {
  Contents.clear();
  Missing = false;
  // Only a regular file is opened: opening a terminal raises its modem lines.
  struct stat Info;
  if (::stat(Path.c_str(), &Info) != 0) {
    Missing = errno == ENOENT;
    return SysErrorFromErrno(errno);
  }
  if (!S_ISREG(Info.st_mode)) return ERROR_ACCESS_DENIED;
  // O_NONBLOCK: a FIFO or device put in place of the file since must not hang the caller.
  TFd File(::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (File.Get() < 0) {
    Missing = errno == ENOENT;
    return SysErrorFromErrno(errno);
  }
  if (::fstat(File.Get(), &Info) != 0) return SysErrorFromErrno(errno);
  if (!S_ISREG(Info.st_mode)) return ERROR_ACCESS_DENIED;
  if (Status != nullptr) *Status = Info;
  if (Info.st_size < 0 || static_cast<std::uintmax_t>(Info.st_size) > Limit)
    return ERROR_FILE_TOO_LARGE;
  // Room for one byte more than the size, to see a file that grew since; it may grow up to the
  // limit.
  Contents.resize(static_cast<std::size_t>(Info.st_size) + 1);
  std::size_t Done = 0;
  for (;;) {
    if (Done == Contents.size()) {
      if (Done > Limit) {
        Contents.clear();
        return ERROR_FILE_TOO_LARGE;
      }
      Contents.resize(std::min(std::max<std::size_t>(2 * Done, 65536), Limit + 1));
    }
    const ssize_t Count = ::read(File.Get(), Contents.data() + Done, Contents.size() - Done);
    if (Count < 0) {
      if (errno == EINTR) continue;
      Contents.clear();
      return SysErrorFromErrno(errno);
    }
    if (Count == 0) break;
    Done += static_cast<std::size_t>(Count);
  }
  Contents.resize(Done);
  return ERROR_SUCCESS;
}

namespace {

// Finds the place of the file at Path and whether it may be replaced there.
TSysError FindReplaceablePlace(const std::string& Path, TPlace& Place) {
  if (TSysError Error = FindPlace(Path, Place)) return Error;
  if (!Place.Exists) return ERROR_SUCCESS;
  if (!S_ISREG(Place.Old.st_mode)) return ERROR_ACCESS_DENIED;
  // A file the caller may not write stays as it is, as on Windows, even where the folder would
  // let it be replaced: a read-only file is how settings are locked.
  if (::faccessat(Place.Folder.Get(), Place.Name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) !=
      0)
    return SysErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

}  // namespace

TSysError MayReplaceFile(const std::string& Path) {
  TPlace Place;
  return FindReplaceablePlace(Path, Place);
}

TSysError ReplaceFileContents(const std::string& Path, std::string_view Contents) {
  TPlace Place;
  if (TSysError Error = FindReplaceablePlace(Path, Place)) return Error;
  const TDraft Draft{
      .Folder = Place.Folder.Get(), .Name = Place.Name, .Exists = Place.Exists, .Old = Place.Old};

  // The draft is an unnamed file while it is written, so that a writer killed meanwhile leaves
  // nothing behind; it gets a name only to be renamed over the target.
  TFd File(::openat(Draft.Folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (File.Get() < 0) {
    int Errno = errno;
    // A file system without unnamed files.
    if (Errno == EOPNOTSUPP || Errno == EISDIR || Errno == EINVAL)
      return ReplaceThroughNamedDraft(Draft, Contents);
    return DraftRefused(Draft, Contents, Errno);
  }
  if (TSysError Error = FillDraft(File.Get(), Draft, Contents)) return Error;
  std::string Temporary;
  int Errno = NameUnnamedDraft(File.Get(), Draft, Temporary);
  // No /proc to name it through and no right to name it by descriptor: write a named draft.
  if (Errno == ENOENT || Errno == EPERM) return ReplaceThroughNamedDraft(Draft, Contents);
  if (Errno != 0) return SysErrorFromErrno(Errno);
  if (File.Close() != 0) {
    Errno = errno;
    ::unlinkat(Draft.Folder, Temporary.c_str(), 0);
    return SysErrorFromErrno(Errno);
  }
  return RenameOver(Draft, Temporary);
}

TSysError MakeFolders(const std::string& Path, mode_t Mode) {
  std::string::size_type Position = 0;
  while (Position != std::string::npos) {
    Position = Path.find('/', Position + 1);
    std::string Prefix = Path.substr(0, Position);
    if (Prefix.empty() || Prefix == "/") continue;
    if (::mkdir(Prefix.c_str(), Mode) != 0 && errno != EEXIST) return SysErrorFromErrno(errno);
  }
  struct stat Info;
  if (::stat(Path.c_str(), &Info) != 0) return SysErrorFromErrno(errno);
  if (!S_ISDIR(Info.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_SUCCESS;
}

}  // namespace platform::posix
