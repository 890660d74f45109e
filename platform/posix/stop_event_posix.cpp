#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/serial_device.h"

namespace platform {
namespace {

// poll() on one or two eventfds, going on after a signal that interrupts it.
int PollSet(pollfd* Fds, int Count, std::int32_t TimeoutMs) noexcept {
  for (;;) {
    const int Ready = ::poll(Fds, static_cast<nfds_t>(Count), TimeoutMs < 0 ? -1 : TimeoutMs);
    // An interrupted bounded wait simply ends early; the caller's own loop decides what next.
    if (Ready >= 0 || errno != EINTR || TimeoutMs >= 0) return Ready;
  }
}

}  // namespace

// An eventfd that turns readable once set and stays so: waiters poll it for POLLIN.
TStopEvent::TStopEvent() : FNative(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (FNative < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

TStopEvent::~TStopEvent() {
  ::close(static_cast<int>(FNative));
}

void TStopEvent::Set() noexcept {
  const std::uint64_t One = 1;
  (void)!::write(static_cast<int>(FNative), &One, sizeof One);
}

bool TStopEvent::IsSet() const noexcept {
  return Wait(0);
}

bool TStopEvent::Wait(std::int32_t TimeoutMs) const noexcept {
  pollfd Fd{static_cast<int>(FNative), POLLIN, 0};
  return PollSet(&Fd, 1, TimeoutMs) == 1 && (Fd.revents & POLLIN) != 0;
}

int TStopEvent::WaitAny(const TStopEvent& A, const TStopEvent& B, std::int32_t TimeoutMs) noexcept {
  pollfd Fds[2] = {{static_cast<int>(A.FNative), POLLIN, 0},
                   {static_cast<int>(B.FNative), POLLIN, 0}};
  if (PollSet(Fds, 2, TimeoutMs) <= 0) return -1;
  if ((Fds[0].revents & POLLIN) != 0) return 0;
  return (Fds[1].revents & POLLIN) != 0 ? 1 : -1;
}

}  // namespace platform
