// The threads of this process as the kernel lists them (Linux, /proc/self/task), for checks that a
// thread has really ended. A thread that has been joined can still be listed for a moment: the
// kernel wakes the joiner while the thread lets go of its memory, before it takes the thread off
// the list. A check that threads are gone therefore waits for it, with a bound.
#pragma once

#include <sys/types.h>

#include <set>

namespace fakes {

std::set<pid_t> ProcessThreads();

}  // namespace fakes
