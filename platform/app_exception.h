// Application exception reporting: where a failure goes when no caller is left to return it to
// (a port stored as connected that fails to open when loading ends, an event action that fails
// during a delivery). The program installs its handler once at start-up; with none installed the
// failure is dropped. Thread-safe: the hook may be called from any thread, and the handler runs on
// the caller's thread, so a handler that touches a user interface must hand the work over itself.
#pragma once

#include <exception>
#include <functional>

namespace platform {

using TApplicationExceptionHandler = std::function<void(std::exception_ptr)>;

// Installs Handler (an empty one removes it) and returns the one it replaces.
TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler Handler);

// Hands Failure to the installed handler. Never throws: a handler that throws is ignored.
void HandleApplicationException(std::exception_ptr Failure) noexcept;

}  // namespace platform
