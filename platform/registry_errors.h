// Internal: the registry object's failures, with their texts, for each system's form of it.
#pragma once

#include <string>

#include "platform/sys_error.h"

namespace platform {

// "Failed to set data for '<Name>'" with Code.
[[noreturn]] void RaiseRegistrySetFailed(const std::string& Name, TSysError Code);
// "Failed to get data for '<Name>'" with Code.
[[noreturn]] void RaiseRegistryGetFailed(const std::string& Name, TSysError Code);
// "Invalid data type for '<Name>'" with ERROR_INVALID_DATA.
[[noreturn]] void RaiseRegistryInvalidType(const std::string& Name);

}  // namespace platform
