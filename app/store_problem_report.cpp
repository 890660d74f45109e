/*
 * Writes each settings-store problem line to the given stream, flushed at once, one per line.
 */
#include "app/store_problem_report.h"

#include <string>

#include "platform/store_problem.h"

namespace app {

void InstallStoreProblemReport(std::FILE* Stream) {
  platform::SetStoreProblemReporter([Stream](const std::string& Line) {
    std::fprintf(Stream, "%s\n", Line.c_str());
    std::fflush(Stream);
  });
}

}  // namespace app
