/// @file
/// @brief <windows.h> as the library's Win32 sources and the native selector's header take it
/// (Windows only).
///
/// Include it after every other header of the library: the macros of <windows.h> share the names
/// of the library's constants (ERROR_SUCCESS, EV_RXCHAR, DCB ...), and from here on those names
/// stand for the Windows macros of the same value. It defines NOMINMAX and WIN32_LEAN_AND_MEAN
/// and asks for Windows 7 (_WIN32_WINNT 0x0601) unless the includer chose otherwise.
#pragma once

#ifndef NOMINMAX
/// Keeps <windows.h> from defining min and max, which would break std::min and std::max.
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
/// Leaves the rarely used parts out of <windows.h>.
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef _WIN32_WINNT
/// Windows 7 and later (CancelIoEx).
#define _WIN32_WINNT 0x0601
#endif

#include <windows.h>

#include <cstdint>

namespace platform::win32 {

/// The calling thread's last error as a system code (platform::TSysError).
inline std::uint32_t LastError() noexcept {
  return static_cast<std::uint32_t>(::GetLastError());
}

}  // namespace platform::win32
