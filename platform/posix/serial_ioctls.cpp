/*
 * Keeps the table in use in one atomic pointer that starts at the system table, whose entries call
 * ::ioctl directly; SerialIoctls reads it on each call, and SetSerialIoctls swaps in another and
 * returns the one it replaced.
 */
#include "platform/posix/serial_ioctls.h"

#include <sys/ioctl.h>

#include <atomic>

namespace platform::posix {
namespace {

constexpr TSerialIoctls System = {
    [](int Fd, int* Count) { return ::ioctl(Fd, FIONREAD, Count); },
    [](int Fd, serial_icounter_struct* Counts) { return ::ioctl(Fd, TIOCGICOUNT, Counts); },
    [](int Fd, int* Lines) { return ::ioctl(Fd, TIOCMGET, Lines); },
    [](int Fd, int Lines) { return ::ioctl(Fd, TIOCMIWAIT, Lines); },
};

// Read by the monitor's helper threads while a port is open.
std::atomic<const TSerialIoctls*> InUse{&System};

}  // namespace

const TSerialIoctls& SerialIoctls() {
  return *InUse.load();
}

const TSerialIoctls& SystemSerialIoctls() {
  return System;
}

// A nullptr falls back to System, so InUse is never null and SerialIoctls can dereference it
// unchecked.
const TSerialIoctls* SetSerialIoctls(const TSerialIoctls* Table) {
  return InUse.exchange(Table != nullptr ? Table : &System);
}

}  // namespace platform::posix
