#include "platform/posix/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::posix {

namespace {

// Closes a descriptor on every path out of a function.
class TFd {
 public:
  explicit TFd(int Fd = -1) : FFd(Fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  int Get() const { return FFd; }
  // Closes now and reports the result, for writes whose failure shows only at close.
  int Close() {
    int Result = ::close(FFd);
    FFd = -1;
    return Result;
  }

 private:
  int FFd;
};

std::string FolderOf(const std::string& Path) {
  std::string::size_type Slash = Path.find_last_of('/');
  if (Slash == std::string::npos) return ".";
  if (Slash == 0) return "/";
  return Path.substr(0, Slash);
}

std::string NameOf(const std::string& Path) {
  std::string::size_type Slash = Path.find_last_of('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// Follows symbolic links to the file that a write must replace. A dangling link leads to the
// path it names, where the file will be created.
TSysError ResolveLinks(const std::string& Path, std::string& Target) {
  Target = Path;
  for (int Depth = 0; Depth < 40; ++Depth) {
    struct stat Info;
    if (::lstat(Target.c_str(), &Info) != 0) {
      if (errno == ENOENT) return ERROR_SUCCESS;
      return SysErrorFromErrno(errno);
    }
    if (!S_ISLNK(Info.st_mode)) return ERROR_SUCCESS;
    char Buffer[PATH_MAX];
    ssize_t Length = ::readlink(Target.c_str(), Buffer, sizeof Buffer);
    if (Length < 0) return SysErrorFromErrno(errno);
    if (static_cast<std::size_t>(Length) >= sizeof Buffer) return ERROR_BAD_PATHNAME;
    std::string Link(Buffer, static_cast<std::size_t>(Length));
    Target = (!Link.empty() && Link[0] == '/') ? Link : FolderOf(Target) + "/" + Link;
  }
  return SysErrorFromErrno(ELOOP);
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

void SyncFolder(const std::string& Folder) {
  int Fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return;
  ::fsync(Fd);  // best effort: the rename itself has already succeeded
  ::close(Fd);
}

// For a folder that allows no new file: rewrite the existing file through its own descriptor.
// Not atomic, and nothing can make it so without a second file: a crash or power loss during the
// rewrite can leave the file with part of the new bytes over the old ones, or (when it shrinks) the
// new contents followed by the old tail. A full disk still fails before any byte changes.
TSysError RewriteInPlace(const std::string& Target, std::string_view Contents) {
  TFd File(::open(Target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (File.Get() < 0) return SysErrorFromErrno(errno);
  struct stat Info;
  if (::fstat(File.Get(), &Info) != 0) return SysErrorFromErrno(errno);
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

// Where a replacement is written, and the file it replaces.
struct TDraft {
  std::string Folder;
  std::string Name;
  bool Exists;
  struct stat Old;
};

// The draft takes the old file's mode (and, where allowed, owner), then the contents, flushed.
TSysError FillDraft(int Fd, const TDraft& Draft, std::string_view Contents) {
  if (Draft.Exists) {
    // Keep the owner where we may (only root can give a file away); the mode always.
    if (Draft.Old.st_uid != ::geteuid() || Draft.Old.st_gid != ::getegid())
      (void)::fchown(Fd, Draft.Old.st_uid, Draft.Old.st_gid);
    if (::fchmod(Fd, Draft.Old.st_mode & 07777) != 0) return SysErrorFromErrno(errno);
  } else if (::fchmod(Fd, 0666 & ~CurrentUmask()) != 0) {
    return SysErrorFromErrno(errno);
  }
  if (TSysError Error = WriteAll(Fd, Contents, 0)) return Error;
  if (::fsync(Fd) != 0) return SysErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

// A draft that its folder refuses: rewritten in place when the folder only takes no new file.
TSysError DraftRefused(const TDraft& Draft, const std::string& Target, std::string_view Contents,
                       int Errno) {
  if (Draft.Exists && (Errno == EACCES || Errno == EPERM || Errno == EROFS))
    return RewriteInPlace(Target, Contents);
  // The draft could not be made because its folder is missing: the path, not the file.
  if (Errno == ENOENT) return ERROR_PATH_NOT_FOUND;
  return SysErrorFromErrno(Errno);
}

TSysError RenameOver(const TDraft& Draft, const std::string& Temporary, const std::string& Target) {
  if (::rename(Temporary.c_str(), Target.c_str()) != 0) {
    int Errno = errno;
    ::unlink(Temporary.c_str());
    return SysErrorFromErrno(Errno);
  }
  SyncFolder(Draft.Folder);
  return ERROR_SUCCESS;
}

// Gives the unnamed file Fd a fresh hidden name beside the target; returns 0 or an errno.
int NameUnnamedDraft(int Fd, const TDraft& Draft, std::string& Temporary) {
  const std::string Self = "/proc/self/fd/" + std::to_string(Fd);
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    unsigned char Random[6];
    if (::getrandom(Random, sizeof Random, 0) != static_cast<ssize_t>(sizeof Random)) return EIO;
    static constexpr char Letters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    Temporary = Draft.Folder + "/." + Draft.Name + ".";
    for (unsigned char Byte : Random) Temporary += Letters[Byte % (sizeof Letters - 1)];
    if (::linkat(AT_FDCWD, Self.c_str(), AT_FDCWD, Temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return 0;
    int Errno = errno;
    if (Errno == ENOENT && ::linkat(Fd, "", AT_FDCWD, Temporary.c_str(), AT_EMPTY_PATH) == 0)
      return 0;
    if (Errno == ENOENT) Errno = errno;
    if (Errno != EEXIST) return Errno;
  }
  return EEXIST;
}

// Where the file system has no unnamed files: a named draft, removed on every failure.
TSysError ReplaceThroughNamedDraft(const TDraft& Draft, const std::string& Target,
                                   std::string_view Contents) {
  std::string Temporary = Draft.Folder + "/." + Draft.Name + ".XXXXXX";
  TFd File(::mkostemp(Temporary.data(), O_CLOEXEC));
  if (File.Get() < 0) return DraftRefused(Draft, Target, Contents, errno);
  auto Fail = [&](TSysError Error) {
    ::unlink(Temporary.c_str());
    return Error;
  };
  if (TSysError Error = FillDraft(File.Get(), Draft, Contents)) return Fail(Error);
  if (File.Close() != 0) return Fail(SysErrorFromErrno(errno));
  return RenameOver(Draft, Temporary, Target);
}

}  // namespace

std::string NativePath(std::string_view Path) {
  std::string Result(Path);
  for (char& C : Result)
    if (C == '\\') C = '/';
  return Result;
}

TSysError ReadFileContents(const std::string& Path, std::string& Contents, bool& Missing,
                           struct stat* Status) {
  Contents.clear();
  Missing = false;
  // O_NONBLOCK: a FIFO or device in place of the file must not hang the caller.
  TFd File(::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (File.Get() < 0) {
    Missing = errno == ENOENT;
    return SysErrorFromErrno(errno);
  }
  struct stat Info;
  if (::fstat(File.Get(), &Info) != 0) return SysErrorFromErrno(errno);
  if (!S_ISREG(Info.st_mode)) return ERROR_ACCESS_DENIED;
  if (Status != nullptr) *Status = Info;
  if (Info.st_size > 0) Contents.reserve(static_cast<std::size_t>(Info.st_size));
  char Buffer[65536];
  for (;;) {
    ssize_t Count = ::read(File.Get(), Buffer, sizeof Buffer);
    if (Count < 0) {
      if (errno == EINTR) continue;
      Contents.clear();
      return SysErrorFromErrno(errno);
    }
    if (Count == 0) break;
    Contents.append(Buffer, static_cast<std::size_t>(Count));
  }
  return ERROR_SUCCESS;
}

TSysError ReplaceFileContents(const std::string& Path, std::string_view Contents) {
  std::string Target;
  if (TSysError Error = ResolveLinks(Path, Target)) return Error;

  struct stat Old;
  bool Exists = ::stat(Target.c_str(), &Old) == 0;
  if (!Exists && errno != ENOENT) return SysErrorFromErrno(errno);
  if (Exists && !S_ISREG(Old.st_mode)) return ERROR_ACCESS_DENIED;
  const TDraft Draft{
      .Folder = FolderOf(Target), .Name = NameOf(Target), .Exists = Exists, .Old = Old};

  // The draft is an unnamed file while it is written, so that a writer killed meanwhile leaves
  // nothing behind; it gets a name only to be renamed over the target.
  TFd File(::open(Draft.Folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (File.Get() < 0) {
    int Errno = errno;
    // A file system without unnamed files.
    if (Errno == EOPNOTSUPP || Errno == EISDIR || Errno == EINVAL)
      return ReplaceThroughNamedDraft(Draft, Target, Contents);
    return DraftRefused(Draft, Target, Contents, Errno);
  }
  if (TSysError Error = FillDraft(File.Get(), Draft, Contents)) return Error;
  std::string Temporary;
  int Errno = NameUnnamedDraft(File.Get(), Draft, Temporary);
  // No /proc to name it through and no right to name it by descriptor: write a named draft.
  if (Errno == ENOENT || Errno == EPERM) return ReplaceThroughNamedDraft(Draft, Target, Contents);
  if (Errno != 0) return SysErrorFromErrno(Errno);
  if (File.Close() != 0) {
    Errno = errno;
    ::unlink(Temporary.c_str());
    return SysErrorFromErrno(Errno);
  }
  return RenameOver(Draft, Temporary, Target);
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
