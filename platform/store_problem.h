// Reports of settings stores that exist but cannot be read, for the person who set them up: on
// POSIX, a registry hive file that cannot be opened or parsed. Such a store answers as the
// registry functions would (a key that cannot be opened), which says nothing of the file; the
// report names the file, and the line where it failed, as one line "path[:line]: reason".
//
// The program installs its reporter once at start-up; with none installed, reports are dropped.
// Thread-safe: reports may come from any thread, and the reporter runs on the caller's thread.
// Never throws: a reporter that throws is ignored.
#pragma once

#include <functional>
#include <string>

namespace platform {

using TStoreProblemReporter = std::function<void(const std::string& Line)>;

// Installs Reporter (an empty one removes it) and returns the one it replaces.
TStoreProblemReporter SetStoreProblemReporter(TStoreProblemReporter Reporter);

// Hands Line to the installed reporter.
void ReportStoreProblem(const std::string& Line) noexcept;

}  // namespace platform
