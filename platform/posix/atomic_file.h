// Whole-file reads and crash-safe whole-file replacement for the settings stores (INI files and
// registry hives). A replacement never leaves a half-written file behind: the new contents go to an
// unnamed file in the same folder (a hidden named one where the file system has no unnamed files),
// which is flushed to disk, named and renamed over the old one; a writer killed while it writes
// leaves no file of its own.
// Thread-safe (no shared state).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "platform/sys_error.h"

namespace platform::posix {

// Stored paths may use Windows separators: every backslash becomes a slash.
std::string NativePath(std::string_view Path);

// Reads the whole regular file at Path into Contents. A missing file (or missing folder) gives
// ERROR_FILE_NOT_FOUND with Missing set; other failures give their code. Anything but a regular
// file (a FIFO, a terminal) gives ERROR_ACCESS_DENIED without being opened. A file of more than
// Limit bytes gives ERROR_FILE_TOO_LARGE, whether its size says so before the read or the read
// finds more (a file that grows meanwhile); no more than Limit + 1 bytes are ever read.
// Info, when given, receives the file's status as read from the open file.
TSysError ReadFileContents(const std::string& Path, std::string& Contents, bool& Missing,
                           struct stat* Info = nullptr,
                           std::size_t Limit = std::numeric_limits<std::size_t>::max() - 1);

// Replaces the file at Path with Contents, creating it when missing. A symbolic link is followed
// and its target replaced, but in a folder that others may write (group or world write, or the
// sticky bit) only a link owned by the caller or by the folder's owner: any other gives
// ERROR_ACCESS_DENIED. Every link on the way is judged so, in the folder that holds it. A file the
// caller may not write gives ERROR_ACCESS_DENIED too, whatever the folder allows. The old file's
// permissions and, where allowed, its owner (else its group) are kept; a new file gets 0666 less
// the umask. When the folder does not allow a new file but the file itself is writable, the file
// is rewritten in place (space is reserved first so that a full disk fails before any byte
// changes). A missing folder gives ERROR_PATH_NOT_FOUND. On failure the old file is left as it
// was.
TSysError ReplaceFileContents(const std::string& Path, std::string_view Contents);

// What ReplaceFileContents would answer before it writes anything: whether the file at Path may be
// replaced under the same rules (links, a file the caller may not write), without touching it.
TSysError MayReplaceFile(const std::string& Path);

// Creates the folder Path and any missing parents with Mode (less the umask).
TSysError MakeFolders(const std::string& Path, mode_t Mode);

}  // namespace platform::posix
