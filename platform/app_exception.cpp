/*
 * Holds one process-wide failure handler behind a mutex: installing swaps it in and returns the
 * old one, and reporting copies it out under the lock and calls the copy.
 */
#include "platform/app_exception.h"

#include <mutex>
#include <utility>

namespace platform {
namespace {

std::mutex HandlerLock;
TApplicationExceptionHandler& InstalledHandler() {
  static TApplicationExceptionHandler Handler;
  return Handler;
}

}  // namespace

TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler Handler) {
  std::lock_guard Guard(HandlerLock);
  return std::exchange(InstalledHandler(), std::move(Handler));
}

void HandleApplicationException(std::exception_ptr Failure) noexcept {
  TApplicationExceptionHandler Handler;
  {
    std::lock_guard Guard(HandlerLock);
    // Calling the copy after unlocking lets a handler install another handler without deadlock.
    Handler = InstalledHandler();
  }
  if (!Handler || !Failure) return;
  try {
    Handler(std::move(Failure));
  } catch (...) {
    // The reporter itself failed; there is nobody left to tell.
  }
}

}  // namespace platform
