// The application's error box: how a failure that no handler caught is shown to the user.
//
// Every place where Qt calls into the program runs its work through RunGuarded, and the
// application exception hook of the platform layer is pointed at ReportApplicationException, so
// every uncaught failure ends up in that one function and never unwinds through Qt.
// Threading: ReportApplicationException may be called from any thread; the box is always shown on
// the user-interface thread. The presenter is replaced from the user-interface thread only.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace app {

// The application title: window caption and error box caption.
inline constexpr char ApplicationTitle[] = "USB Manager for VYX";

// The box's text for a failure message: a full stop is added when the message is not empty and
// its last byte sorts after '.'.
std::string ErrorBoxText(std::string_view Message);

// The message of a failure; a failure that is not a std::exception gets a generic one.
std::string FailureMessage(const std::exception_ptr& Failure);

// What shows a finished box text. The default is a modal critical box with one OK button; tests
// put a recorder here. Returns the presenter it replaces.
using TErrorBoxPresenter = std::function<void(const std::string& Text)>;
TErrorBoxPresenter SetErrorBoxPresenter(TErrorBoxPresenter Presenter);

// The one application-level handler of uncaught failures: shows Failure in the error box. From
// another thread the box is queued to the user-interface thread and the caller goes on at once.
// Without a QCoreApplication nothing is shown.
void ReportApplicationException(std::exception_ptr Failure) noexcept;

// Points the platform's application exception hook at ReportApplicationException.
void InstallErrorBox();

// Runs Work at a boundary where Qt called in: any failure goes to ReportApplicationException.
template <typename TWork>
void RunGuarded(TWork&& Work) noexcept {
  try {
    std::forward<TWork>(Work)();
  } catch (...) {
    ReportApplicationException(std::current_exception());
  }
}

}  // namespace app
