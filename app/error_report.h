// Where a failure that no handler caught goes: the application's error box. Each window defines
// ReportApplicationException and InstallErrorBox for its toolkit; this header is what the two
// share.
//
// Every place where a toolkit calls into the program runs its work through RunGuarded, and the
// platform layer's application exception hook is pointed at ReportApplicationException, so every
// uncaught failure ends up in that one function and never unwinds through the toolkit.
// Threading: ReportApplicationException may be called from any thread; the box is always shown on
// the user-interface thread, and a caller on another thread does not wait for it.
#pragma once

#include <exception>
#include <utility>

namespace app {

// The one application-level handler of uncaught failures: shows Failure in the error box,
// captioned with the application title, its text made by ErrorBoxText (app/messages.h).
void ReportApplicationException(std::exception_ptr Failure) noexcept;

// Points the platform's application exception hook at ReportApplicationException. On the
// user-interface thread, once, at start-up.
void InstallErrorBox();

// Runs Work at a boundary where the toolkit called in: any failure goes to
// ReportApplicationException.
template <typename TWork>
void RunGuarded(TWork&& Work) noexcept {
  try {
    std::forward<TWork>(Work)();
  } catch (...) {
    ReportApplicationException(std::current_exception());
  }
}

}  // namespace app
