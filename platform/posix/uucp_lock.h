// Linux: the UUCP lock files that terminal programs, Qt and most serial tools use to claim a
// port: "LCK.." and the device name in /run/lock or /var/lock, holding the owner's process id
// (ten ASCII digits and a newline, or a binary int). A lock whose process is gone is stale and does
// not count; an empty or unreadable lock younger than 5 seconds is someone's claim being written.
// Anything else at the lock path (a symbolic link, a FIFO, a folder) is a claim held by someone
// else, never followed, opened as what it points at, or read.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/sys_error.h"

namespace platform::posix {

// The lock folders, in the order they are tried: /run/lock, then /var/lock unless it is the same
// folder (usually a link to it). A missing folder holds no lock and takes none.
const std::vector<std::string>& UucpLockFolders();

// "LCK.." and the device path after /dev/, each further "/" as "_": /dev/pts/3 gives LCK..pts_3.
// A path outside /dev loses its leading "/" instead.
std::string UucpLockName(const std::string& DevicePath);

// Whether a lock file for the device in one of Folders names a live process (this one included:
// something else in it may have claimed the port).
bool UucpLockHeld(const std::vector<std::string>& Folders, const std::string& DevicePath);

// A lock file made by TakeUucpLock: its path (empty when none was made) and the file itself.
struct TUucpLock {
  std::string Path;
  dev_t Device = 0;
  ino_t Inode = 0;
};

// Claims the device with a lock file naming this process, in the first of Folders where one can
// be made. A stale lock is taken over so that of several programs doing it at once exactly one
// wins. ERROR_ACCESS_DENIED when a live process holds it. With no writable lock folder nothing is
// made and the call succeeds; Lock.Path then stays empty. CheckedHeld: the caller has just asked
// UucpLockHeld for the same folders and device, so that look is not repeated.
TSysError TakeUucpLock(const std::vector<std::string>& Folders, const std::string& DevicePath,
                       TUucpLock& Lock, bool CheckedHeld = false);

// Removes the lock file made by TakeUucpLock, if that very file is still in place.
void ReleaseUucpLock(TUucpLock& Lock);

// Test seam: called, when set, inside a stale lock's takeover just before the stale file is moved
// aside, with the lock file's path. Tests widen the race window with it or replace the file.
using TUucpTakeoverHook = void (*)(const std::string& LockFile);
void SetUucpTakeoverHook(TUucpTakeoverHook Hook);

}  // namespace platform::posix
