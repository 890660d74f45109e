/*
 * Translates a POSIX errno value into the platform's Windows-style TSysError code, grouping
 * related values, such as the three no-device cases, onto one code.
 */
#include <cerrno>

#include "platform/sys_error.h"

namespace platform {

TSysError SysErrorFromErrno(int Errno) {
  switch (Errno) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case ENOTTY:
      return ERROR_INVALID_FUNCTION;
    case EIO:
      return ERROR_IO_DEVICE;
    // Any errno not listed above, including 0, becomes ERROR_GEN_FAILURE.
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace platform
