#include "platform/win32/dll_search_win32.h"

#include "platform/win32/windows_api.h"

namespace platform::win32 {
namespace {

// Looked up, not imported: the program still starts where the system lacks it.
FARPROC Kernel32Function(const char* Name) {
  return ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), Name);
}

}  // namespace

bool DllSearchFlagsAvailable() {
  return Kernel32Function("AddDllDirectory") != nullptr;
}

bool LoadDllsFromTheSystemFolderOnly() {
  using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
  const FARPROC Found = Kernel32Function("SetDefaultDllDirectories");
  if (Found == nullptr) return false;
  return reinterpret_cast<TSetDefaultDllDirectories>(reinterpret_cast<void (*)()>(Found))(
             LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}

}  // namespace platform::win32
