/// @file
/// @brief Windows-style system error codes, which EComPort::SystemErrorCode() and the serial
/// device calls report on every system.
///
/// Every failing operating-system call below the component reports one of these (GetLastError
/// semantics), on every system, so that messages read the same everywhere. On POSIX, errno values
/// are mapped through one table with a default.
///
/// Windows sources must include this header before <windows.h>, whose macros share these names.
#pragma once

#include <cstdint>

#include "platform/export.h"

namespace platform {

/// A Windows system error code; ERROR_SUCCESS (0) for success.
using TSysError = std::uint32_t;

/** @name System error codes
 *  The codes the component meets, with their Windows values.
 */
///@{
inline constexpr TSysError ERROR_SUCCESS = 0;           ///< The call succeeded.
inline constexpr TSysError ERROR_INVALID_FUNCTION = 1;  ///< Not a function of this device (ENOTTY).
inline constexpr TSysError ERROR_FILE_NOT_FOUND = 2;    ///< No such device or file.
inline constexpr TSysError ERROR_PATH_NOT_FOUND = 3;    ///< A folder of the path is missing.
inline constexpr TSysError ERROR_ACCESS_DENIED = 5;  ///< Held by another program, or not permitted.
inline constexpr TSysError ERROR_INVALID_HANDLE = 6;     ///< The handle is not open.
inline constexpr TSysError ERROR_NOT_ENOUGH_MEMORY = 8;  ///< Out of memory.
inline constexpr TSysError ERROR_INVALID_DATA = 13;      ///< The data has the wrong type.
inline constexpr TSysError ERROR_WRITE_PROTECT = 19;     ///< The medium is read-only.
inline constexpr TSysError ERROR_GEN_FAILURE = 31;  ///< Any other failure of the device or system.
inline constexpr TSysError ERROR_NOT_SUPPORTED = 50;         ///< Not supported.
inline constexpr TSysError ERROR_INVALID_PARAMETER = 87;     ///< A parameter is invalid.
inline constexpr TSysError ERROR_DISK_FULL = 112;            ///< No space left.
inline constexpr TSysError ERROR_INSUFFICIENT_BUFFER = 122;  ///< The buffer is too small.
inline constexpr TSysError ERROR_BAD_PATHNAME = 161;         ///< The path is malformed.
inline constexpr TSysError ERROR_FILE_TOO_LARGE = 223;       ///< The file is too large.
inline constexpr TSysError ERROR_MORE_DATA = 234;            ///< More data is available.
inline constexpr TSysError ERROR_OPERATION_ABORTED = 995;    ///< The operation was stopped.
inline constexpr TSysError ERROR_IO_DEVICE = 1117;  ///< The device failed or has gone (EIO).
inline constexpr TSysError ERROR_BADDB = 1009;      ///< The registry's store is corrupt.
inline constexpr TSysError ERROR_BADKEY = 1010;     ///< The registry key is invalid.
///@}

/// The Windows code for a POSIX errno value (only meaningful on POSIX builds):
/// ENOENT, ENODEV, ENXIO: 2; ENOTDIR: 3; EACCES, EPERM, EBUSY, EWOULDBLOCK: 5; EBADF: 6;
/// EROFS: 19; EINVAL: 87; ENOSPC: 112; ENOTTY: 1; EIO: 1117; anything else: 31.
VYX_COMPORT_API TSysError SysErrorFromErrno(int Errno);

}  // namespace platform
