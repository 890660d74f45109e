// The one edge between our texts (UTF-8) and the W functions of Windows, which take UTF-16: every
// caption, entry, message, path and registry string passes through here, so that letters outside
// the system's code page ("Parità", a Greek or Japanese folder name) reach the system whole.
// Threading: any thread. Errors: none; malformed input becomes the replacement character.
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// Malformed UTF-8 becomes the replacement character, as the system converts it.
std::wstring Utf16(std::string_view Text);
std::string Utf8(std::wstring_view Text);

}  // namespace platform::win32
