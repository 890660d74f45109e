/*
 * Converts between narrow text and UTF-16 in two system calls each way: the first measures the
 * result, the second fills a string of exactly that length. The UTF-8 and ANSI functions share
 * these helpers and differ only in the code page they pass.
 */
#include "platform/win32/utf16_win32.h"

#include "platform/win32/windows_api.h"

namespace platform::win32 {
namespace {

std::wstring Wide(UINT CodePage, std::string_view Text) {
  if (Text.empty()) return {};
  const int Size = static_cast<int>(Text.size());
  // A null buffer of size 0 makes the call return only the count needed; passing Size rather than
  // -1 leaves no terminating zero in the result.
  const int Length = ::MultiByteToWideChar(CodePage, 0, Text.data(), Size, nullptr, 0);
  // A conversion that fails gives an empty string, the same as empty input.
  if (Length <= 0) return {};
  std::wstring Result(static_cast<std::size_t>(Length), L'\0');
  ::MultiByteToWideChar(CodePage, 0, Text.data(), Size, Result.data(), Length);
  return Result;
}

std::string Narrow(UINT CodePage, std::wstring_view Text) {
  if (Text.empty()) return {};
  const int Size = static_cast<int>(Text.size());
  const int Length =
      ::WideCharToMultiByte(CodePage, 0, Text.data(), Size, nullptr, 0, nullptr, nullptr);
  if (Length <= 0) return {};
  std::string Result(static_cast<std::size_t>(Length), '\0');
  ::WideCharToMultiByte(CodePage, 0, Text.data(), Size, Result.data(), Length, nullptr, nullptr);
  return Result;
}

}  // namespace

std::wstring Utf16(std::string_view Text) {
  return Wide(CP_UTF8, Text);
}

std::string Utf8(std::wstring_view Text) {
  return Narrow(CP_UTF8, Text);
}

std::wstring Utf16FromAnsi(std::string_view Text) {
  return Wide(CP_ACP, Text);
}

std::string Ansi(std::wstring_view Text) {
  return Narrow(CP_ACP, Text);
}

}  // namespace platform::win32
