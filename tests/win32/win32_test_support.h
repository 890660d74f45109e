// Helpers of the Windows-only suites. Include after the headers of the code under test.
#pragma once

#include <string>

namespace win32_test {

// Whether the suite runs under Wine rather than Windows (Wine's ntdll exports its version).
bool UnderWine();

// The value of an environment variable, empty when unset.
std::string Environment(const char* Name);

}  // namespace win32_test
