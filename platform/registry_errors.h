// Internal: the registry object's failures, with their texts, for each system's form of it.
#pragma once

#include <string>
#include <string_view>

#include "platform/sys_error.h"

namespace platform {

// "Failed to set data for '<Name>'" with Code.
[[noreturn]] void RaiseRegistrySetFailed(const std::string& Name, TSysError Code);
// "Failed to get data for '<Name>'" with Code.
[[noreturn]] void RaiseRegistryGetFailed(const std::string& Name, TSysError Code);
// "Invalid data type for '<Name>'" with ERROR_INVALID_DATA.
[[noreturn]] void RaiseRegistryInvalidType(const std::string& Name);

// Whether Text holds a zero byte, where the registry's functions would end it.
bool HoldsZeroByte(std::string_view Text);
// "Failed to set data for '<Name>'" with ERROR_INVALID_PARAMETER when the name or the text to
// write holds a zero byte: the registry would store a shorter name or text than was given.
void RefuseZeroBytes(const std::string& Name, std::string_view Text = {});

}  // namespace platform
