/*
 * Holds one reporter behind a mutex. ReportStoreProblem copies it under the lock and calls the
 * copy outside it, so a reporter that reports or replaces the reporter does not deadlock.
 */
#include "platform/store_problem.h"

#include <mutex>
#include <utility>

namespace platform {
namespace {

std::mutex ReporterLock;
TStoreProblemReporter& InstalledReporter() {
  // A function-local static, so it exists before first use whatever the order of static
  // initialization.
  static TStoreProblemReporter Reporter;
  return Reporter;
}

}  // namespace

TStoreProblemReporter SetStoreProblemReporter(TStoreProblemReporter Reporter) {
  std::lock_guard Guard(ReporterLock);
  return std::exchange(InstalledReporter(), std::move(Reporter));
}

void ReportStoreProblem(const std::string& Line) noexcept {
  TStoreProblemReporter Reporter;
  {
    std::lock_guard Guard(ReporterLock);
    Reporter = InstalledReporter();
  }
  if (!Reporter) return;
  try {
    Reporter(Line);
  } catch (...) {
    // The reporter itself failed; there is nobody left to tell.
  }
}

}  // namespace platform
