// The kernel's termios2 (asm/termbits.h) carries any baud rate, which glibc's termios cannot; it
// clashes with <termios.h>, so this file is the only one that includes it.
#include "platform/posix/termios_map.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform::posix {
namespace {

static_assert(sizeof(serial_rs485) == sizeof(TRs485Backup::Raw));
static_assert(sizeof(termios2) == sizeof(TTermiosSnapshot::Raw));

// How each DCB field reaches the terminal. Fields without a termios counterpart (DTR handshake,
// DSR flow and sensitivity, TxContinueOnXoff, XonLim/XoffLim, error replacement, EvtChar,
// EofChar, DiscardNull, AbortOnError) are checked and kept by the caller but change nothing here.
//
//   DCB field                          termios
//   BaudRate (0 refused: B0 hangs up)  CBAUD and CIBAUD = the standard code of the rate, else
//                                      BOTHER; c_ospeed = c_ispeed = BaudRate
//   ByteSize 5, 6, 7, 8                CSIZE = CS5, CS6, CS7, CS8                       (line)
//   Parity none, odd, even             PARENB off; PARENB|PARODD; PARENB                 (line)
//   Parity mark, space                 PARENB|CMSPAR|PARODD; PARENB|CMSPAR               (line)
//   StopBits one; two; one and a half  CSTOPB off; CSTOPB; CSTOPB (five data bits only)
//   fOutxCtsFlow                       CRTSCTS. Linux has one flag for both directions, so the
//                                      driver then also drives RTS for input flow, whatever
//                                      fRtsControl says
//   fOutX, fInX                        IXON, IXOFF; c_cc[VSTART] = XonChar, c_cc[VSTOP] = XoffChar
//   fParity                            INPCK
//   fBinary (always set on Windows)    every other input, output and local flag off, whatever an
//                                      earlier program left: no IGNPAR (would drop bad bytes), no
//                                      break or parity marking, stripping, CR/NL mapping, IUCLC,
//                                      IXANY or IMAXBEL; no output processing; no echo, canonical
//                                      input, signals, XCASE, FLUSHO or extensions; ADDRB off;
//                                      VMIN = 0, VTIME = 0
//   (always)                           CLOCAL | CREAD: modem lines do not gate the port
//   (always)                           HUPCL: the last close drops DTR and RTS, as closing does
//                                      on Windows
//   fDtrControl disable; else          DTR off; on (TIOCMBIC / TIOCMBIS, where the device has it)
//   fRtsControl enable; disable        RTS on; off
//   fRtsControl handshake              left to the driver under CRTSCTS, else on
//   fRtsControl toggle                 the driver's RS-485 mode, RTS on while sending (TIOCSRS485);
//                                      the previous mode goes back on close and when RTS control
//                                      leaves toggling. A driver without RS-485 mode: RTS off, and
//                                      nothing raises it while sending
//
// The rows below are the flag part of that table: the bits of Mask in Word become Value.
enum TWord { kInput, kOutput, kControl, kLocal };

struct TFlagRule {
  TWord Word;
  tcflag_t Mask;
  tcflag_t (*Value)(const DCB& Dcb);
  bool Line;  // byte size and parity, which a pseudo-terminal ignores
};

constexpr tcflag_t ParityMask = PARENB | PARODD | CMSPAR;
constexpr tcflag_t DcbInput = IXON | IXOFF | INPCK;
#ifdef ADDRB
constexpr tcflag_t AddressBit = ADDRB;
#else
constexpr tcflag_t AddressBit = 0;
#endif

constexpr TFlagRule FlagRules[] = {
    {kControl, CSIZE,
     [](const DCB& D) -> tcflag_t {
       constexpr tcflag_t Sizes[] = {CS5, CS6, CS7, CS8};
       return Sizes[D.ByteSize - 5];
     },
     true},
    {kControl, ParityMask,
     [](const DCB& D) -> tcflag_t {
       constexpr tcflag_t Parities[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                        PARENB | CMSPAR};
       return Parities[D.Parity];
     },
     true},
    {kControl, CSTOPB,
     [](const DCB& D) -> tcflag_t { return D.StopBits == ONESTOPBIT ? 0 : CSTOPB; }, false},
    {kControl, CRTSCTS, [](const DCB& D) -> tcflag_t { return D.fOutxCtsFlow ? CRTSCTS : 0; },
     false},
    {kControl, CLOCAL | CREAD | HUPCL,
     [](const DCB&) -> tcflag_t { return CLOCAL | CREAD | HUPCL; }, false},
    {kControl, AddressBit, [](const DCB&) -> tcflag_t { return 0; }, false},
    {kInput, IXON, [](const DCB& D) -> tcflag_t { return D.fOutX ? IXON : 0; }, false},
    {kInput, IXOFF, [](const DCB& D) -> tcflag_t { return D.fInX ? IXOFF : 0; }, false},
    {kInput, INPCK, [](const DCB& D) -> tcflag_t { return D.fParity ? INPCK : 0; }, false},
    {kInput, static_cast<tcflag_t>(~DcbInput), [](const DCB&) -> tcflag_t { return 0; }, false},
    {kOutput, static_cast<tcflag_t>(~tcflag_t{0}), [](const DCB&) -> tcflag_t { return 0; }, false},
    {kLocal, static_cast<tcflag_t>(~tcflag_t{0}), [](const DCB&) -> tcflag_t { return 0; }, false},
};

// The flag words of termios2 in TWord order.
constexpr tcflag_t termios2::*Words[] = {&termios2::c_iflag, &termios2::c_oflag, &termios2::c_cflag,
                                         &termios2::c_lflag};

tcflag_t SpeedCode(std::uint32_t Rate) {
  static constexpr struct {
    std::uint32_t Rate;
    tcflag_t Code;
  } Standard[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},
      {150, B150},         {200, B200},         {300, B300},         {600, B600},
      {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
      {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
      {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
      {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
      {3500000, B3500000}, {4000000, B4000000},
  };
  for (const auto& Entry : Standard)
    if (Entry.Rate == Rate) return Entry.Code;
  return BOTHER;
}

termios2 Wanted(const termios2& Current, const DCB& Dcb) {
  termios2 T = Current;
  for (const TFlagRule& Rule : FlagRules) {
    tcflag_t& Word = T.*Words[Rule.Word];
    Word = (Word & ~Rule.Mask) | Rule.Value(Dcb);
  }
  // A rate of the standard table goes in as its code, so that every termios reader (and glibc's
  // cfgetospeed) sees it; any other rate as BOTHER with the number itself.
  const tcflag_t Speed = SpeedCode(Dcb.BaudRate);
  T.c_cflag &= ~(CBAUD | CIBAUD);
  T.c_cflag |= Speed | (Speed << IBSHIFT);
  T.c_ospeed = T.c_ispeed = Dcb.BaudRate;
  T.c_cc[VSTART] = static_cast<cc_t>(Dcb.XonChar);
  T.c_cc[VSTOP] = static_cast<cc_t>(Dcb.XoffChar);
  T.c_cc[VMIN] = 0;
  T.c_cc[VTIME] = 0;
  return T;
}

// Whether the driver took what was asked. A rate within 2 % counts as taken: drivers report the
// rate their clock divides to, and the kernel itself treats such rates as the same.
bool Took(const termios2& Asked, const termios2& Got, const DCB& Dcb, bool LineIgnored) {
  for (const TFlagRule& Rule : FlagRules) {
    if (LineIgnored && Rule.Line) continue;
    if (((Got.*Words[Rule.Word] ^ Asked.*Words[Rule.Word]) & Rule.Mask) != 0) return false;
  }
  if ((Got.c_cflag & CBAUD) == B0) return false;
  const std::uint64_t Rate = Dcb.BaudRate, Actual = Got.c_ospeed;
  const std::uint64_t Difference = Actual > Rate ? Actual - Rate : Rate - Actual;
  if (Difference * 50 > Rate) return false;
  if (Got.c_cc[VSTART] != Asked.c_cc[VSTART] || Got.c_cc[VSTOP] != Asked.c_cc[VSTOP]) return false;
  if (Got.c_cc[VMIN] != 0 || Got.c_cc[VTIME] != 0) return false;
  return true;
}

// Whether the terminal already holds every setting of Asked. A terminal without a line forces 8
// data bits and no parity, whatever it was told, so those two are not compared there.
bool AlreadySet(const termios2& Current, const termios2& Asked, bool LineIgnored) {
  const tcflag_t Forced = LineIgnored ? CSIZE | PARENB : 0;
  return Current.c_iflag == Asked.c_iflag && Current.c_oflag == Asked.c_oflag &&
         Current.c_lflag == Asked.c_lflag && ((Current.c_cflag ^ Asked.c_cflag) & ~Forced) == 0 &&
         Current.c_line == Asked.c_line &&
         std::memcmp(Current.c_cc, Asked.c_cc, sizeof Current.c_cc) == 0 &&
         Current.c_ispeed == Asked.c_ispeed && Current.c_ospeed == Asked.c_ospeed;
}

// Sets or clears one modem output line; a device without modem lines (a pseudo-terminal) has
// nothing to set, which is not a failure.
TSysError SetModemLine(int Fd, int Line, bool On) {
  if (::ioctl(Fd, On ? TIOCMBIS : TIOCMBIC, &Line) == 0) return ERROR_SUCCESS;
  if (errno == ENOTTY || errno == EINVAL) return ERROR_SUCCESS;
  return SysErrorFromErrno(errno);
}

// Turns the driver's RS-485 mode on for RTS toggling, saving the mode it had. A driver without
// the mode leaves Rs485 unsaved, which is no failure.
TSysError TurnOnRs485(int Fd, TRs485Backup& Rs485) {
  serial_rs485 Previous{};
  if (::ioctl(Fd, TIOCGRS485, &Previous) != 0)
    return Rs485Unsupported(errno) ? ERROR_SUCCESS : SysErrorFromErrno(errno);
  serial_rs485 Asked = Previous;
  Asked.flags = Rs485ToggleFlags(Previous.flags);
  if (::ioctl(Fd, TIOCSRS485, &Asked) != 0)
    return Rs485Unsupported(errno) ? ERROR_SUCCESS : SysErrorFromErrno(errno);
  // The driver hands back what it took; without the mode on, it has none to give.
  if ((Asked.flags & SER_RS485_ENABLED) == 0) {
    (void)::ioctl(Fd, TIOCSRS485, &Previous);
    return ERROR_SUCCESS;
  }
  std::memcpy(Rs485.Raw.data(), &Previous, sizeof Previous);
  Rs485.Saved = true;
  return ERROR_SUCCESS;
}

TSysError PutBackRs485(int Fd, TRs485Backup& Rs485) {
  if (!Rs485.Saved) return ERROR_SUCCESS;
  serial_rs485 Previous{};
  std::memcpy(&Previous, Rs485.Raw.data(), sizeof Previous);
  if (::ioctl(Fd, TIOCSRS485, &Previous) != 0) return SysErrorFromErrno(errno);
  Rs485.Saved = false;
  return ERROR_SUCCESS;
}

TSysError ApplyModemLines(int Fd, const DCB& Dcb, TRs485Backup* Rs485) {
  if (TSysError Code = SetModemLine(Fd, TIOCM_DTR, Dcb.fDtrControl != DTR_CONTROL_DISABLE))
    return Code;
  if (Rs485 != nullptr) {
    TSysError Code = ERROR_SUCCESS;
    switch (Rs485StepFor(Dcb.fRtsControl, Rs485->Saved)) {
      case TRs485Step::kTurnOn:
        Code = TurnOnRs485(Fd, *Rs485);
        break;
      case TRs485Step::kPutBack:
        Code = PutBackRs485(Fd, *Rs485);
        break;
      case TRs485Step::kLeave:
        break;
    }
    if (Code != ERROR_SUCCESS) return Code;
    if (Rs485->Saved) return ERROR_SUCCESS;  // the driver drives RTS while sending
  }
  switch (Dcb.fRtsControl) {
    case RTS_CONTROL_ENABLE:
      return SetModemLine(Fd, TIOCM_RTS, true);
    case RTS_CONTROL_HANDSHAKE:
      return Dcb.fOutxCtsFlow ? ERROR_SUCCESS : SetModemLine(Fd, TIOCM_RTS, true);
    default:
      return SetModemLine(Fd, TIOCM_RTS, false);
  }
}

}  // namespace

TSysError ValidateDcb(const DCB& Dcb) {
  const bool Valid = Dcb.BaudRate != 0 && Dcb.ByteSize >= 5 && Dcb.ByteSize <= 8 &&
                     Dcb.Parity <= SPACEPARITY && Dcb.StopBits <= TWOSTOPBITS &&
                     // One and a half stop bits exist only with five data bits, two only with more.
                     (Dcb.StopBits != ONE5STOPBITS || Dcb.ByteSize == 5) &&
                     (Dcb.StopBits != TWOSTOPBITS || Dcb.ByteSize != 5) &&
                     Dcb.fDtrControl <= DTR_CONTROL_HANDSHAKE &&
                     // One character cannot both stop and restart the flow.
                     Dcb.XonChar != Dcb.XoffChar;
  return Valid ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

TRs485Step Rs485StepFor(std::uint32_t RtsControl, bool OursInForce) {
  const bool Toggle = RtsControl == RTS_CONTROL_TOGGLE;
  if (Toggle && !OursInForce) return TRs485Step::kTurnOn;
  if (!Toggle && OursInForce) return TRs485Step::kPutBack;
  return TRs485Step::kLeave;
}

std::uint32_t Rs485ToggleFlags(std::uint32_t PreviousFlags) {
  return (PreviousFlags | SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND) & ~SER_RS485_RTS_AFTER_SEND;
}

bool Rs485Unsupported(int Errno) {
  return Errno == ENOTTY || Errno == EINVAL || Errno == EOPNOTSUPP;
}

void RestoreRs485(int Fd, TRs485Backup& Rs485) noexcept {
  (void)PutBackRs485(Fd, Rs485);
  Rs485.Saved = false;
}

bool ReadTermiosSnapshot(int Fd, TTermiosSnapshot& Snapshot) {
  termios2 Current{};
  Snapshot.Valid = ::ioctl(Fd, TCGETS2, &Current) == 0;
  if (Snapshot.Valid) std::memcpy(Snapshot.Raw.data(), &Current, sizeof Current);
  return Snapshot.Valid;
}

TSysError ApplyDcb(int Fd, const DCB& Dcb, bool LineIgnored, TRs485Backup* Rs485,
                   TTermiosSnapshot* Current) {
  if (TSysError Code = ValidateDcb(Dcb)) return Code;
  termios2 Previous{};
  if (Current != nullptr && Current->Valid) {
    std::memcpy(&Previous, Current->Raw.data(), sizeof Previous);
    Current->Valid = false;
  } else if (::ioctl(Fd, TCGETS2, &Previous) != 0) {
    return SysErrorFromErrno(errno);
  }
  const termios2 Asked = Wanted(Previous, Dcb);
  // Every TCSETS2 wakes the terminal's readers as if data had come, so a line that is already as
  // asked (compared with what the terminal reports, not with what was last sent) is not set again.
  const bool Write = !AlreadySet(Previous, Asked, LineIgnored);
  TSysError Code = ERROR_SUCCESS;
  if (Write) {
    // TCSETS2 directly: tcsetattr() refuses rates outside its table, and it reports EINVAL when
    // the driver dropped one flag although it applied the rest.
    if (::ioctl(Fd, TCSETS2, &Asked) != 0) return SysErrorFromErrno(errno);
    termios2 Got{};
    if (::ioctl(Fd, TCGETS2, &Got) != 0)
      Code = SysErrorFromErrno(errno);
    else if (!Took(Asked, Got, Dcb, LineIgnored))
      Code = ERROR_INVALID_PARAMETER;
  }
  if (Code == ERROR_SUCCESS) Code = ApplyModemLines(Fd, Dcb, Rs485);
  if (Code != ERROR_SUCCESS && Write) (void)::ioctl(Fd, TCSETS2, &Previous);
  return Code;
}

}  // namespace platform::posix
