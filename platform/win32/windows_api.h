// Internal: <windows.h> for the Win32 sources, after every header of ours (its macros share our
// constants' names: include this header last). Inside these sources the Windows macros stand for
// our constants of the same name and value.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// Windows 7 and later: CancelIoEx.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif

#include <windows.h>

#include <cstdint>

namespace platform::win32 {

// The calling thread's last error as our system code.
inline std::uint32_t LastError() noexcept {
  return static_cast<std::uint32_t>(::GetLastError());
}

}  // namespace platform::win32
