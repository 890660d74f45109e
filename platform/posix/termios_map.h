// Linux: a DCB's line settings on a terminal, through the kernel's termios2 record (any baud
// rate). The kernel's termios headers clash with the C library's, so every use of termios2 stays
// in termios_map.cpp and this header names no system type.
#pragma once

#include <array>
#include <cstdint>

#include "platform/serial_device.h"

namespace platform::posix {

// The driver's RS-485 mode as it was before a port turned it on for RTS toggling: the kernel's
// record (struct serial_rs485, 32 bytes), kept to be put back on close and when RTS control
// leaves toggling, since the mode outlives the descriptor in the driver.
struct TRs485Backup {
  bool Saved = false;  // our mode is in force and Raw holds the one to put back
  std::array<std::uint32_t, 8> Raw{};
};

// What RTS control needs of the driver's RS-485 mode: turned on once for RTS toggling, the saved
// mode put back when control leaves toggling, else nothing.
enum class TRs485Step { kLeave, kTurnOn, kPutBack };
TRs485Step Rs485StepFor(std::uint32_t RtsControl, bool OursInForce);

// The mode flags asked for: the driver's previous flags with the mode on and RTS raised while
// sending, lowered after (the rest, such as receiving during sending, as the driver had them).
std::uint32_t Rs485ToggleFlags(std::uint32_t PreviousFlags);

// Whether an RS-485 ioctl failed because the driver has no RS-485 mode (RTS is then kept as
// without it), rather than because the device failed.
bool Rs485Unsupported(int Errno);

// A terminal's settings as read at opening (the kernel's termios2 record, 44 bytes), handed to the
// first ApplyDcb so that they are not read twice in a row; used once.
struct TTermiosSnapshot {
  bool Valid = false;
  std::array<std::uint32_t, 11> Raw{};
};

// Reads Fd's settings into Snapshot; false, with errno set, when Fd is no terminal.
bool ReadTermiosSnapshot(int Fd, TTermiosSnapshot& Snapshot);

// Checks what a DCB asks for against what a termios line can be told, the way a Windows serial
// driver checks it: ERROR_SUCCESS or ERROR_INVALID_PARAMETER. Touches no device.
TSysError ValidateDcb(const DCB& Dcb);

// Puts Dcb's line settings, flow control and DTR/RTS levels on the terminal Fd, then reads the
// settings back: a setting the driver did not take is refused (ERROR_INVALID_PARAMETER) and the
// previous settings are put back, so a refused call leaves the device as it was. Settings the
// terminal already has are not set again. LineIgnored: the device has no line (a
// pseudo-terminal, which forces 8 data bits without parity), so byte size and parity are accepted
// as given. Rs485: where RTS toggling may use the driver's RS-485 mode and what to put back later;
// without it RTS toggling keeps RTS low. Current: the settings as read at opening, if still
// unused, in place of reading them again (and then used up).
TSysError ApplyDcb(int Fd, const DCB& Dcb, bool LineIgnored, TRs485Backup* Rs485 = nullptr,
                   TTermiosSnapshot* Current = nullptr);

// Puts back the RS-485 mode that ApplyDcb replaced, if any (on close).
void RestoreRs485(int Fd, TRs485Backup& Rs485) noexcept;

}  // namespace platform::posix
