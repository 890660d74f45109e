// INI profile files with the semantics of the Windows profile functions (which VYX itself uses):
// names matched without regard to ASCII letter case, blanks around names and values ignored,
// quotes stripped, the first of duplicates wins, every write goes to the file at once and leaves
// every other byte of the file as it was.
//
// Ownership: the object holds only the path; it touches no file until a read or write.
// Threading: an object may be used from one thread at a time; writes replace the file atomically.
// Errors: reads never fail (they give the default); a write that cannot be done raises
// EIniFileException with a system code and leaves the existing file as it was.
#pragma once

#include <cstdint>
#include <string>

#include "platform/component.h"
#include "platform/sys_error.h"

namespace platform {

class EIniFileException : public Exception {
 public:
  EIniFileException(std::string Message, TSysError Code)
      : Exception(std::move(Message)), FCode(Code) {}
  TSysError Code() const noexcept { return FCode; }

 private:
  TSysError FCode;
};

class TIniFile {
 public:
  // A backslash in FileName is a folder separator on every system ("/opt/vyx\VYX.INI").
  explicit TIniFile(std::string FileName);

  const std::string& FileName() const { return FFileName; }

  // The stored text; Default when the file, the section or the key is absent. A key present with
  // an empty value gives empty text.
  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) const;
  // The stored text read as a number (platform/text_to_int.h); Default when absent or no number.
  std::int32_t ReadInteger(const std::string& Section, const std::string& Ident,
                           std::int32_t Default) const;

  // Sets one key: in place when it exists, after the last key of its section when it does not,
  // in a new section at the end of the file when the section is missing; creates a missing file.
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
  // The number in decimal text, written as above.
  void WriteInteger(const std::string& Section, const std::string& Ident, std::int32_t Value);

 private:
  std::string FFileName;
};

}  // namespace platform
