// The port list on Windows: the print spooler's ports, level 1 (names only), asked for twice:
// once for the size, once with a buffer of that size.
//
// The spooler's library is loaded when ports are first listed, not with the program: a program
// that never lists them is spared it and what it loads in turn (under Wine, the CUPS client with
// its network and security libraries, megabytes of memory and time at every start).
#include <string>
#include <vector>

#include "platform/port_list.h"
#include "platform/win32/dll_search_win32.h"
#include "platform/win32/windows_api.h"

#include <winspool.h>
// Ours, not the spooler's character-set macro.
#undef EnumPorts

namespace platform {
namespace {

using TEnumPortsA = BOOL(WINAPI*)(LPSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD);

struct TSpooler {
  TEnumPortsA EnumPortsA = nullptr;
  DWORD Error = ERROR_SUCCESS;
};

// Loaded once, from the system folder only (never a file of that name beside the program), and
// kept for the life of the process. The search flag keeps the DLLs that the spooler imports to
// the system folder too, also in a program that has not restricted its search; a system without
// the flag (Windows 7 without KB2533623) gets the spooler by its full path.
HMODULE LoadSpooler() {
  if (win32::DllSearchFlagsAvailable())
    return ::LoadLibraryExW(L"winspool.drv", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  wchar_t Folder[MAX_PATH];
  const UINT Length = ::GetSystemDirectoryW(Folder, MAX_PATH);
  if (Length == 0) return nullptr;
  if (Length >= MAX_PATH) {
    ::SetLastError(ERROR_BUFFER_OVERFLOW);
    return nullptr;
  }
  return ::LoadLibraryW((std::wstring(Folder, Length) + L"\\winspool.drv").c_str());
}

const TSpooler& Spooler() {
  static const TSpooler Loaded = [] {
    TSpooler Found;
    const HMODULE Library = LoadSpooler();
    const FARPROC Function = Library != nullptr ? ::GetProcAddress(Library, "EnumPortsA") : nullptr;
    if (Function == nullptr) {
      Found.Error = ::GetLastError();
      return Found;
    }
    Found.EnumPortsA = reinterpret_cast<TEnumPortsA>(reinterpret_cast<void (*)()>(Function));
    return Found;
  }();
  return Loaded;
}

}  // namespace

TSysError EnumPorts(std::vector<std::string>& Names) {
  const TSpooler& Library = Spooler();
  if (Library.EnumPortsA == nullptr) return Library.Error;
  DWORD Needed = 0, Returned = 0;
  if (Library.EnumPortsA(nullptr, 1, nullptr, 0, &Needed, &Returned)) return ERROR_SUCCESS;
  if (const DWORD Error = ::GetLastError(); Error != ERROR_INSUFFICIENT_BUFFER) return Error;
  std::vector<BYTE> Buffer(Needed);
  if (!Library.EnumPortsA(nullptr, 1, Buffer.data(), Needed, &Needed, &Returned))
    return win32::LastError();
  const auto* Ports = reinterpret_cast<const PORT_INFO_1A*>(Buffer.data());
  for (DWORD I = 0; I < Returned; ++I) Names.emplace_back(Ports[I].pName);
  return ERROR_SUCCESS;
}

}  // namespace platform
