// Linux: the UUCP lock files that terminal programs, Qt and most serial tools use to claim a
// port: "LCK.." and the device name in /run/lock or /var/lock, holding the owner's process id
// (ten ASCII digits and a newline, or a binary int). A lock whose process is gone is stale and does
// not count.
#pragma once

#include <string>

#include "platform/sys_error.h"

namespace platform::posix {

// "LCK.." and the device path after /dev/, each further "/" as "_": /dev/pts/3 gives LCK..pts_3.
// A path outside /dev loses its leading "/" instead.
std::string UucpLockName(const std::string& DevicePath);

// Whether a lock file for the device names a live process (this one included: something else in
// it may have claimed the port).
bool UucpLockHeld(const std::string& DevicePath);

// Claims the device with a lock file naming this process, in the first lock folder where one can
// be made (replacing a stale lock). ERROR_ACCESS_DENIED when a live process holds it. With no
// writable lock folder nothing is made and the call succeeds; LockFile then stays empty.
TSysError TakeUucpLock(const std::string& DevicePath, std::string& LockFile);

// Removes a lock file made by TakeUucpLock, if it still names this process.
void ReleaseUucpLock(const std::string& LockFile);

}  // namespace platform::posix
