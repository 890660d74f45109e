// Linux: a DCB's line settings on a terminal, through the kernel's termios2 record (any baud
// rate). The kernel's termios headers clash with the C library's, so every use of termios2 stays
// in termios_map.cpp and this header names no system type.
#pragma once

#include "platform/serial_device.h"

namespace platform::posix {

// Checks what a DCB asks for against what a termios line can be told, the way a Windows serial
// driver checks it: ERROR_SUCCESS or ERROR_INVALID_PARAMETER. Touches no device.
TSysError ValidateDcb(const DCB& Dcb);

// Puts Dcb's line settings, flow control and DTR/RTS levels on the terminal Fd, then reads the
// settings back: a setting the driver did not take is refused (ERROR_INVALID_PARAMETER) and the
// previous settings are put back, so a refused call leaves the device as it was. LineIgnored: the
// device has no line (a pseudo-terminal, which forces 8 data bits without parity), so byte size
// and parity are accepted as given.
TSysError ApplyDcb(int Fd, const DCB& Dcb, bool LineIgnored);

}  // namespace platform::posix
