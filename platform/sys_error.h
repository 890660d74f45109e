// Windows-style system error codes. Every failing operating-system call below the component reports
// one of these (GetLastError semantics), on every system, so that messages read the same
// everywhere. On POSIX, errno values are mapped through one table with a default.
//
// Windows sources must include this header before <windows.h>, whose macros share these names.
#pragma once

#include <cstdint>

namespace platform {

using TSysError = std::uint32_t;

inline constexpr TSysError ERROR_SUCCESS = 0;
inline constexpr TSysError ERROR_INVALID_FUNCTION = 1;
inline constexpr TSysError ERROR_FILE_NOT_FOUND = 2;
inline constexpr TSysError ERROR_PATH_NOT_FOUND = 3;
inline constexpr TSysError ERROR_ACCESS_DENIED = 5;
inline constexpr TSysError ERROR_INVALID_HANDLE = 6;
inline constexpr TSysError ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr TSysError ERROR_INVALID_DATA = 13;
inline constexpr TSysError ERROR_WRITE_PROTECT = 19;
inline constexpr TSysError ERROR_GEN_FAILURE = 31;
inline constexpr TSysError ERROR_NOT_SUPPORTED = 50;
inline constexpr TSysError ERROR_INVALID_PARAMETER = 87;
inline constexpr TSysError ERROR_DISK_FULL = 112;
inline constexpr TSysError ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr TSysError ERROR_BAD_PATHNAME = 161;
inline constexpr TSysError ERROR_FILE_TOO_LARGE = 223;
inline constexpr TSysError ERROR_MORE_DATA = 234;
inline constexpr TSysError ERROR_OPERATION_ABORTED = 995;
inline constexpr TSysError ERROR_IO_DEVICE = 1117;
inline constexpr TSysError ERROR_BADDB = 1009;
inline constexpr TSysError ERROR_BADKEY = 1010;

// The Windows code for a POSIX errno value (only meaningful on POSIX builds):
// ENOENT, ENODEV, ENXIO -> 2; ENOTDIR -> 3; EACCES, EPERM, EBUSY, EWOULDBLOCK -> 5; EBADF -> 6;
// EROFS -> 19; EINVAL -> 87; ENOSPC -> 112; ENOTTY -> 1; EIO -> 1117; anything else -> 31.
TSysError SysErrorFromErrno(int Errno);

}  // namespace platform
