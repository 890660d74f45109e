// The port list on Windows: the print spooler's ports, level 1 (names only), asked for twice:
// once for the size, once with a buffer of that size.
#include <vector>

#include "platform/port_list.h"
#include "platform/win32/windows_api.h"

#include <winspool.h>
// Ours, not the spooler's character-set macro.
#undef EnumPorts

namespace platform {

TSysError EnumPorts(std::vector<std::string>& Names) {
  DWORD Needed = 0, Returned = 0;
  if (::EnumPortsA(nullptr, 1, nullptr, 0, &Needed, &Returned)) return ERROR_SUCCESS;
  if (const DWORD Error = ::GetLastError(); Error != ERROR_INSUFFICIENT_BUFFER) return Error;
  std::vector<BYTE> Buffer(Needed);
  if (!::EnumPortsA(nullptr, 1, Buffer.data(), Needed, &Needed, &Returned))
    return win32::LastError();
  const auto* Ports = reinterpret_cast<const PORT_INFO_1A*>(Buffer.data());
  for (DWORD I = 0; I < Returned; ++I) Names.emplace_back(Ports[I].pName);
  return ERROR_SUCCESS;
}

}  // namespace platform
