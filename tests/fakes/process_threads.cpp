#include "tests/fakes/process_threads.h"

#include <filesystem>
#include <string>

namespace fakes {

// Collects the calling process's thread ids, one per entry name under /proc/self/task.
std::set<pid_t> ProcessThreads() {
  std::set<pid_t> Ids;
  for (const auto& Entry : std::filesystem::directory_iterator("/proc/self/task"))
    Ids.insert(static_cast<pid_t>(std::stol(Entry.path().filename().string())));
  return Ids;
}

}  // namespace fakes
