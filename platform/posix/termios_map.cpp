// The kernel's termios2 (asm/termbits.h) carries any baud rate, which glibc's termios cannot; it
// clashes with <termios.h>, so this file is the only one that includes it.
#include "platform/posix/termios_map.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>
#include <optional>

namespace platform::posix {
namespace {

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
//   fOutxCtsFlow and RTS handshake     CRTSCTS (the driver drives RTS for input flow)
//   fOutX, fInX                        IXON, IXOFF; c_cc[VSTART] = XonChar, c_cc[VSTOP] = XoffChar
//   fParity                            INPCK
//   fBinary                            raw: no break/parity marking, stripping, CR/NL mapping or
//                                      IXANY; no output processing; no echo, canonical input,
//                                      signals or extensions; VMIN = 0, VTIME = 0
//   (always)                           CLOCAL | CREAD: modem lines do not gate the port
//   fDtrControl disable; else          DTR off; on (TIOCMBIC / TIOCMBIS, where the device has it)
//   fRtsControl enable; disable,       RTS on; off (TOGGLE: off while nothing is sent);
//     toggle; handshake                  left to the driver under CRTSCTS, else on
//
// The rows below are the flag part of that table: where Value gives a number, the bits of Mask in
// Word become that number; where it gives nothing, the device's bits stay as they are.
enum TWord { kInput, kOutput, kControl, kLocal };

struct TFlagRule {
  TWord Word;
  tcflag_t Mask;
  std::optional<tcflag_t> (*Value)(const DCB& Dcb);
  bool Line;  // byte size and parity, which a pseudo-terminal ignores
};

constexpr tcflag_t RawInput = IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY;
constexpr tcflag_t RawLocal = ECHO | ECHONL | ICANON | ISIG | IEXTEN;
constexpr tcflag_t ParityMask = PARENB | PARODD | CMSPAR;

bool CtsRtsHandshake(const DCB& Dcb) {
  return Dcb.fOutxCtsFlow && Dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
}

using TValue = std::optional<tcflag_t>;

constexpr TFlagRule FlagRules[] = {
    {kControl, CSIZE,
     [](const DCB& D) -> TValue {
       constexpr tcflag_t Sizes[] = {CS5, CS6, CS7, CS8};
       return Sizes[D.ByteSize - 5];
     },
     true},
    {kControl, ParityMask,
     [](const DCB& D) -> TValue {
       constexpr tcflag_t Parities[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD,
                                        PARENB | CMSPAR};
       return Parities[D.Parity];
     },
     true},
    {kControl, CSTOPB, [](const DCB& D) -> TValue { return D.StopBits == ONESTOPBIT ? 0 : CSTOPB; },
     false},
    {kControl, CRTSCTS, [](const DCB& D) -> TValue { return CtsRtsHandshake(D) ? CRTSCTS : 0; },
     false},
    {kControl, CLOCAL | CREAD, [](const DCB&) -> TValue { return CLOCAL | CREAD; }, false},
    {kInput, IXON, [](const DCB& D) -> TValue { return D.fOutX ? IXON : 0; }, false},
    {kInput, IXOFF, [](const DCB& D) -> TValue { return D.fInX ? IXOFF : 0; }, false},
    {kInput, INPCK, [](const DCB& D) -> TValue { return D.fParity ? INPCK : 0; }, false},
    {kInput, RawInput, [](const DCB& D) -> TValue { return D.fBinary ? TValue{0} : std::nullopt; },
     false},
    {kOutput, OPOST, [](const DCB& D) -> TValue { return D.fBinary ? TValue{0} : std::nullopt; },
     false},
    {kLocal, RawLocal, [](const DCB& D) -> TValue { return D.fBinary ? TValue{0} : std::nullopt; },
     false},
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
    if (const TValue Value = Rule.Value(Dcb)) {
      tcflag_t& Word = T.*Words[Rule.Word];
      Word = (Word & ~Rule.Mask) | *Value;
    }
  }
  // A rate of the standard table goes in as its code, so that every termios reader (and glibc's
  // cfgetospeed) sees it; any other rate as BOTHER with the number itself.
  const tcflag_t Speed = SpeedCode(Dcb.BaudRate);
  T.c_cflag &= ~(CBAUD | CIBAUD);
  T.c_cflag |= Speed | (Speed << IBSHIFT);
  T.c_ospeed = T.c_ispeed = Dcb.BaudRate;
  T.c_cc[VSTART] = static_cast<cc_t>(Dcb.XonChar);
  T.c_cc[VSTOP] = static_cast<cc_t>(Dcb.XoffChar);
  if (Dcb.fBinary) {
    T.c_cc[VMIN] = 0;
    T.c_cc[VTIME] = 0;
  }
  return T;
}

// Whether the driver took what was asked. A rate within 2 % counts as taken: drivers report the
// rate their clock divides to, and the kernel itself treats such rates as the same.
bool Took(const termios2& Asked, const termios2& Got, const DCB& Dcb, bool LineIgnored) {
  for (const TFlagRule& Rule : FlagRules) {
    if (LineIgnored && Rule.Line) continue;
    if (!Rule.Value(Dcb)) continue;
    if (((Got.*Words[Rule.Word] ^ Asked.*Words[Rule.Word]) & Rule.Mask) != 0) return false;
  }
  if ((Got.c_cflag & CBAUD) == B0) return false;
  const std::uint64_t Rate = Dcb.BaudRate, Actual = Got.c_ospeed;
  const std::uint64_t Difference = Actual > Rate ? Actual - Rate : Rate - Actual;
  if (Difference * 50 > Rate) return false;
  if (Got.c_cc[VSTART] != Asked.c_cc[VSTART] || Got.c_cc[VSTOP] != Asked.c_cc[VSTOP]) return false;
  if (Dcb.fBinary && (Got.c_cc[VMIN] != 0 || Got.c_cc[VTIME] != 0)) return false;
  return true;
}

// Sets or clears one modem output line; a device without modem lines (a pseudo-terminal) has
// nothing to set, which is not a failure.
TSysError SetModemLine(int Fd, int Line, bool On) {
  if (::ioctl(Fd, On ? TIOCMBIS : TIOCMBIC, &Line) == 0) return ERROR_SUCCESS;
  if (errno == ENOTTY || errno == EINVAL) return ERROR_SUCCESS;
  return SysErrorFromErrno(errno);
}

TSysError ApplyModemLines(int Fd, const DCB& Dcb) {
  if (TSysError Code = SetModemLine(Fd, TIOCM_DTR, Dcb.fDtrControl != DTR_CONTROL_DISABLE))
    return Code;
  switch (Dcb.fRtsControl) {
    case RTS_CONTROL_ENABLE:
      return SetModemLine(Fd, TIOCM_RTS, true);
    case RTS_CONTROL_HANDSHAKE:
      return CtsRtsHandshake(Dcb) ? ERROR_SUCCESS : SetModemLine(Fd, TIOCM_RTS, true);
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

TSysError ApplyDcb(int Fd, const DCB& Dcb, bool LineIgnored) {
  if (TSysError Code = ValidateDcb(Dcb)) return Code;
  termios2 Previous{};
  if (::ioctl(Fd, TCGETS2, &Previous) != 0) return SysErrorFromErrno(errno);
  // TCSETS2 directly: tcsetattr() refuses rates outside its table, and it reports EINVAL when
  // the driver dropped one flag although it applied the rest.
  const termios2 Asked = Wanted(Previous, Dcb);
  if (::ioctl(Fd, TCSETS2, &Asked) != 0) return SysErrorFromErrno(errno);
  termios2 Got{};
  TSysError Code = ERROR_SUCCESS;
  if (::ioctl(Fd, TCGETS2, &Got) != 0)
    Code = SysErrorFromErrno(errno);
  else if (!Took(Asked, Got, Dcb, LineIgnored))
    Code = ERROR_INVALID_PARAMETER;
  else
    Code = ApplyModemLines(Fd, Dcb);
  if (Code != ERROR_SUCCESS) (void)::ioctl(Fd, TCSETS2, &Previous);
  return Code;
}

}  // namespace platform::posix
