/// @file
/// @brief Application exception reporting: where a failure goes when no caller is left to return
/// it to.
///
/// Such failures are a port stored as connected that fails to open when loading ends, and an
/// event action (or handler) that fails during a delivery. The program installs its handler once
/// at start-up; with none installed the failure is dropped. Thread-safe: the hook may be called
/// from any thread, and the handler runs on the caller's thread (the monitor thread under smNone),
/// so a handler that touches a user interface must hand the work over itself.
#pragma once

#include <exception>
#include <functional>

#include "platform/export.h"

namespace platform {

/// The handler of failures with no caller: gets the failure (rethrow it to look at it).
using TApplicationExceptionHandler = std::function<void(std::exception_ptr)>;

/// Installs Handler (an empty one removes it) and returns the one it replaces. Any thread.
VYX_COMPORT_API TApplicationExceptionHandler
SetApplicationExceptionHandler(TApplicationExceptionHandler Handler);

/// Hands Failure to the installed handler. Never throws: a handler that throws is ignored.
VYX_COMPORT_API void HandleApplicationException(std::exception_ptr Failure) noexcept;

}  // namespace platform
