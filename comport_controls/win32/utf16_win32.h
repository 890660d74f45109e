// The edge between our texts (UTF-8) and the Win32 window functions, which take UTF-16: every
// caption, entry and message passes through here on its way to a W function, so that non-ASCII
// letters ("Parità") show right whatever the system's code page.
#pragma once

#include <string>
#include <string_view>

namespace cport::win32 {

// Malformed UTF-8 becomes the replacement character, as the system converts it.
std::wstring Utf16(std::string_view Text);
std::string Utf8(std::wstring_view Text);

}  // namespace cport::win32
