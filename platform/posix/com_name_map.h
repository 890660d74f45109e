// Linux: which device stands behind a COM name. The ports named under
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM come first (value name: device path, data:
// "COMn"), then COMn for each /dev/ttyS(n-1) with a UART behind it that is not mapped otherwise.
// The hive is looked at each call (and parsed again when it changed). Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys_error.h"

namespace platform::posix {

struct TComNameMapping {
  std::string ComName;     // "COM3"
  std::string DevicePath;  // "/dev/ttyUSB0"
};

// Every COM name the system knows, in port-list order; the code of a hive that cannot be read
// (nothing is appended then). Entries of the hive key whose data is no COM name are skipped; a COM
// name mapped twice keeps its first device.
TSysError ReadComNameMappings(std::vector<TComNameMapping>& Mappings);

// As above; empty when the hive cannot be read.
std::vector<TComNameMapping> ComNameMappings();

// The device path for ComName ("COM3", any letter case, no colon): the mapped path, else
// /dev/ttyS(n-1) for an unmapped COMn; nothing for a text that is not "COM" and a number >= 1, and
// nothing when the hive cannot be read (guessing could open the wrong device).
std::optional<std::string> ComDevicePath(std::string_view ComName);

}  // namespace platform::posix
