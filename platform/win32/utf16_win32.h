// The one edge between our texts and the W functions of Windows, which take UTF-16: every caption,
// entry, message, path and registry string is UTF-8 and passes through here, so that letters
// outside the system's code page ("Parità", a Greek or Japanese folder name) reach the system
// whole. INI keys and values keep their single-byte meaning instead: they pass through the ANSI
// code page, as the A functions passed them.
// Threading: any thread. Errors: none; what a conversion cannot carry becomes a replacement.
#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// Malformed UTF-8, and a lone surrogate, become the replacement character, as the system converts
// them.
std::wstring Utf16(std::string_view Text);
std::string Utf8(std::wstring_view Text);

// The system's ANSI code page (CP_ACP) each way: one byte of a single-byte code page is one
// character; a character that the code page lacks becomes its default character ("?") or its
// nearest look-alike, as the A functions of Windows give it.
std::wstring Utf16FromAnsi(std::string_view Text);
std::string Ansi(std::wstring_view Text);

}  // namespace platform::win32
