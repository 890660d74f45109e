// The system's list of ports, as the Windows print spooler gives it: every name ends in a colon
// ("COM3:"), in the system's order. Thread-safe.
#pragma once

#include <string>
#include <vector>

#include "platform/sys_error.h"

namespace platform {

// Appends the system's port names to Names; on failure appends nothing and returns the code.
TSysError EnumPorts(std::vector<std::string>& Names);

}  // namespace platform
