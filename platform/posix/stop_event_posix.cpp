#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/serial_device.h"

namespace platform {

// An eventfd that turns readable once set and stays so: waiters poll it for POLLIN.
TStopEvent::TStopEvent() : FNative(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TStopEvent::~TStopEvent() {
  if (FNative >= 0) ::close(static_cast<int>(FNative));
}

void TStopEvent::Set() noexcept {
  const std::uint64_t One = 1;
  if (FNative >= 0) (void)!::write(static_cast<int>(FNative), &One, sizeof One);
}

bool TStopEvent::IsSet() const noexcept {
  pollfd Fd{static_cast<int>(FNative), POLLIN, 0};
  return FNative >= 0 && ::poll(&Fd, 1, 0) == 1 && (Fd.revents & POLLIN) != 0;
}

}  // namespace platform
