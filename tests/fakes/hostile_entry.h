// For tests that put a hostile entry (a link, a FIFO, a folder) where code looks for a file of its
// own: whether anything behind the entry was opened, and a bounded run of a call that must not
// block on it.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "tests/fakes/child_process.h"

namespace fakes {

// inotify reports every open, of a terminal or a FIFO as of a regular file, within the open call
// itself, so a look right after the code under test has returned needs no wait.
class TOpenWatch {
 public:
  explicit TOpenWatch(const std::string& Path) : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (FFd < 0 || ::inotify_add_watch(FFd, Path.c_str(), IN_OPEN) < 0)
      throw std::runtime_error("cannot watch " + Path + ": " + std::strerror(errno));
  }
  TOpenWatch(const TOpenWatch&) = delete;
  TOpenWatch& operator=(const TOpenWatch&) = delete;
  ~TOpenWatch() {
    if (FFd >= 0) ::close(FFd);
  }

  // Whether an open was reported since the watch began or since the last call.
  bool Opened() {
    alignas(inotify_event) char Buffer[4096];
    bool Seen = false;
    while (::read(FFd, Buffer, sizeof Buffer) > 0) Seen = true;
    return Seen;
  }

 private:
  int FFd;
};

// Runs Body in a child process that an alarm ends after ten seconds, so that a call blocking on
// the entry fails the case instead of hanging the suite. Empty text when Body passed, else why not.
inline std::string RunBounded(const TChildBody& Body) {
  const TChildResult Result = RunInChild([&] {
    ::alarm(10);
    return Body();
  });
  return Result.Passed ? std::string() : Result.Message;
}

}  // namespace fakes
