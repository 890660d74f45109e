// Where the program sends reports of settings stores that exist but cannot be read (a hive file
// on Linux with a typo, say): one line each, "path[:line]: reason", on a text stream, standard
// error for the program. The window's messages stay as they are; this line is for whoever set up
// the files. Install once, at start-up, on any thread; the stream must outlive the program's use
// of the registry.
#pragma once

#include <cstdio>

namespace app {

void InstallStoreProblemReport(std::FILE* Stream = stderr);

}  // namespace app
