// INI profile files with the semantics of the Windows profile functions (which VYX itself uses):
// names matched without regard to ASCII letter case, blanks around names and values ignored,
// quotes stripped, the first of duplicates wins, every write goes to the file at once and leaves
// every other byte of the file as it was.
//
// Batches: between BeginUpdate and CommitUpdate the writes are held by the object, and its reads
// see them; CommitUpdate then stores them all at once. A batch dropped without CommitUpdate (by
// CancelUpdate, or by freeing the object, as when a failure part-way throws past it) writes
// nothing. What a commit promises differs per system:
// - POSIX: the file is read once, when the batch first needs it; reads in the batch see that one
//   snapshot. The commit replaces the file once, with exactly the bytes that the same writes done
//   one by one would have left, so a failed commit leaves the old file whole; a batch that changes
//   no byte writes nothing, and the file keeps its times.
// - Windows: the writes are handed to the profile functions at commit, one by one and in order,
//   so the profile functions' own rules (and the redirection of a legacy program's writes under
//   Program Files) still hold. A batch that is dropped, or has no write, still writes nothing,
//   but a commit that fails after its first write keeps the writes made before it, and reads in a
//   batch go to the file through the profile functions, key by key.
//
// Texts: the file name is UTF-8, and on Windows any folder name works. Sections, keys and values
// are bytes: on POSIX they are kept as they are; on Windows they mean what they mean in the
// system's ANSI code page and reach the file as the profile functions write that code page, so a
// file keeps its bytes ("EventChar=\xE9" reads as the one byte 0xE9 in a Western code page). The
// profile functions take a full path of fewer than MAX_PATH (260) characters: on Windows a longer
// one reads as a missing file, and a write to it fails with ERROR_FILENAME_EXCED_RANGE.
//
// Ownership: the object holds the path and an open batch; it touches no file until a read or a
// write, and writes nothing when it is freed.
// Threading: an object may be used from one thread at a time.
// Errors: reads never fail (they give the default); a write that cannot be done raises
// EIniFileException with a system code and leaves the existing file as it was. Inside a batch,
// texts that would break the file are refused at once and the file's own failures are raised by
// CommitUpdate.
#pragma once

#include <cstdint>
#include <memory>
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
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;
  ~TIniFile();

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

  // Opens a batch; calls nest, and only the outermost CommitUpdate stores the batch.
  void BeginUpdate();
  // Closes one level of the batch; the outermost stores every write of the batch in order (see
  // above). The batch ends whether or not the commit succeeds. Outside a batch it does nothing.
  void CommitUpdate();
  // Drops the whole batch, at any depth, writing nothing.
  void CancelUpdate() noexcept;

 private:
  struct TUpdate;  // what a batch holds; each system has its own

  std::string FFileName;
  int FUpdateDepth = 0;
  // Made when the batch first needs it; mutable because a read may load the file into it.
  mutable std::unique_ptr<TUpdate> FUpdate;
};

}  // namespace platform
