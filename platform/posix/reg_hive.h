// One registry root key held in a text file in the .reg format that Windows' regedit exports and
// imports: a "Windows Registry Editor Version 5.00" (or older "REGEDIT4") header, key lines such as
// [HKEY_LOCAL_MACHINE\Software\Falmoria\VYX], then value lines ("Name"="text", @="text",
// "Name"=dword:0000002a, "Name"=hex(2):..). Files in UTF-8 or, as regedit writes them, UTF-16LE
// with a byte-order mark are read; a write keeps the file's encoding and line ends.
//
// The file is the whole truth: it is read at every operation, and every change rewrites it
// atomically, touching only the lines of the value or key that changed. A file that does not
// parse is never rewritten (that would lose what it holds): loading it gives ERROR_BADDB. A file
// that exists but cannot be read or parsed is reported (store_problem.h) as "path[:line]: reason",
// once while it stays so.
//
// A key exists when a key line names it or one of its subkeys (an import creates the parents).
// The same key may appear in several places; as in an import, a later assignment of a value
// overrides an earlier one.
//
// A hive file above MaxHiveFileBytes is refused as one that cannot be parsed (ERROR_BADDB): it is
// never read whole and never rewritten. A parsed hive keeps the file's text once and remembers only
// where its keys start, so that its memory stays proportional to the file whatever it holds; each
// look-up walks the lines of the key it asks for.
//
// REG_SZ: Windows stores the text with its terminating zero and a reader gets the text up to the
// first zero. Here the value line holds exactly that text ("Name"="text"); the terminating zero is
// implied. A text to write that holds a zero byte is refused (ERROR_INVALID_PARAMETER), as a name
// with one is: it would be stored shorter than given. A text that holds a line break cannot
// sit on one quoted line and is written as hex(1): (UTF-16LE with the zero, as regedit does).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/sys_error.h"

namespace platform::posix {

inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;

// Far more than any registry this program reads (a few keys, a port list); the text of a larger
// file is not read.
inline constexpr std::size_t MaxHiveFileBytes = std::size_t{16} << 20;

struct TRegValue {
  std::string Name;  // as the file spells it; empty for the default value ("@")
  std::uint32_t Type = REG_NONE;
  std::string Text;  // REG_SZ and REG_EXPAND_SZ: the text up to its first zero, UTF-8
  std::string Data;  // dword and hex values: the bytes as Windows holds them (REG_DWORD: 4,
                     // little-endian); empty for a quoted text
};

// Key names below the root; empty for the root key itself.
using TKeyPath = std::vector<std::string>;

// Splits "Software\Falmoria\VYX" into names. A leading or trailing backslash is allowed; an empty
// name in the middle, or a line break or zero byte in a name, is not.
bool SplitKeyPath(std::string_view Path, TKeyPath& Key);

class TRegHive {
 public:
  // Reads the hive file of Root (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER). A missing file is an
  // empty hive. An unchanged file is not parsed again (see LoadShared).
  TSysError Load(HKEY Root);

  // The parsed hive of Root, shared and read-only, from a cache of parsed files: a file whose
  // device, inode, size and modification and change times (in nanoseconds) are those of the cached
  // parse is not read again. Hive writes are atomic renames, so each gives a new inode; a file
  // changed within the last 50 ms is not cached, as an edit in place inside the timestamps'
  // granularity could keep all five. The cache holds at most the parse of each root's file as it
  // was last read: a load that does not find it there drops the root's old parse first.
  // Thread-safe.
  static TSysError LoadShared(HKEY Root, std::shared_ptr<const TRegHive>& Hive);
  // How many times this process has read and parsed a hive file (for tests of the cache).
  static std::uint64_t FilesParsed();

  // Each look-up takes time linear in the file's lines (listing values: N log N in their number).
  bool KeyExists(const TKeyPath& Key) const;
  // The values of Key in order of first appearance (and the spelling of their name there), each
  // with its last assignment.
  std::vector<TRegValue> Values(const TKeyPath& Key) const;
  // As Values, one value at a time, without holding them all.
  void ForEachValue(const TKeyPath& Key, const std::function<void(const TRegValue&)>& Visit) const;
  std::optional<TRegValue> FindValue(const TKeyPath& Key, std::string_view Name) const;

  // Each change is written to the file at once; the folder is created when missing.
  TSysError CreateKey(const TKeyPath& Key);
  TSysError SetString(const TKeyPath& Key, std::string_view Name, std::string_view Text);
  TSysError SetDword(const TKeyPath& Key, std::string_view Name, std::uint32_t Value);

 private:
  enum class TEncoding { Utf8, Utf8Bom, Utf16Le };
  // A key line of this root and the lines up to the next key line (of any root). Offsets into
  // the text; a text fits in 32 bits, as the file is bounded.
  struct TSection {
    std::uint32_t Header;
    std::uint32_t BodyEnd;
  };
  // What a parse of the text finds.
  struct TLayout {
    bool HasHeader = false;
    bool Version5 = true;
    std::vector<TSection> Sections;  // this root's, in file order; other roots' are not kept
  };
  // Why a file could not be read or parsed, and where.
  struct TProblem {
    std::size_t Line = 0;  // 1 for the first; 0: the file as a whole
    std::string Reason;
  };

  TSysError LoadFile(HKEY Root, const std::string& Path, struct stat* Info, TProblem& Problem);
  static TSysError Parse(std::string_view Text, std::string_view RootName, TLayout& Layout,
                         TProblem* Problem = nullptr);
  // The names of the section's key below the root, as its key line spells them.
  std::string_view SectionPath(const TSection& Section) const;
  // Calls Visit with the place of each value line of Key's sections, in file order.
  template <typename TVisit>
  void ForEachSpan(const TKeyPath& Key, TVisit&& Visit) const;
  TSysError SetValueLine(const TKeyPath& Key, std::string_view Name, std::string Data);
  std::string WithSection(const TKeyPath& Key, std::optional<std::string> ValueLine) const;
  TSysError Save(std::string Text);

  std::string FFilePath;
  std::string FRootName;
  unsigned FFolderMode = 0755;
  TEncoding FEncoding = TEncoding::Utf8;
  std::string FLineEnd = "\n";
  std::string FText;  // the file's text in UTF-8, without its byte-order mark
  TLayout FLayout;
};

// Reads the regular file at Path whole into Bytes, when it holds at most Limit bytes; a larger one
// gives ERROR_BADDB, as a hive that cannot be parsed (ReadFileContents, whose other rules hold).
TSysError ReadHiveFile(const std::string& Path, std::size_t Limit, std::string& Bytes,
                       bool& Missing, struct stat* Info = nullptr);

// The file that holds Root, from the XDG variables as they are now; nothing for another root.
std::optional<std::string> HiveFilePath(HKEY Root);

}  // namespace platform::posix
