// Linux: the ioctls with which the serial layer watches an open device (its input count, the
// driver's counters, the modem lines and the wait for them to change) go through this table, the
// system's own unless a test has put another in place, so that a test can script for one device
// what a pseudo-terminal cannot show: line errors, breaks, receive counts and modem lines.
#pragma once

#include <linux/serial.h>

namespace platform::posix {

// Each entry does what ::ioctl does with its request: 0, or -1 with errno set.
struct TSerialIoctls {
  int (*InputCount)(int Fd, int* Count);                    // FIONREAD
  int (*Counters)(int Fd, serial_icounter_struct* Counts);  // TIOCGICOUNT
  int (*ModemLines)(int Fd, int* Lines);                    // TIOCMGET
  // TIOCMIWAIT: blocks until one of Lines (TIOCM_CTS ..) changes; EINTR when a signal comes.
  int (*WaitModemLines)(int Fd, int Lines);
};

// The table in use.
const TSerialIoctls& SerialIoctls();
// The system's own table.
const TSerialIoctls& SystemSerialIoctls();
// Puts Table in place (nullptr restores the system's) and returns the one it replaces. For tests,
// while no port is open.
const TSerialIoctls* SetSerialIoctls(const TSerialIoctls* Table);

}  // namespace platform::posix
