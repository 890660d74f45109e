// Line status of the open device: the input count, the line errors and the modem signals.
#include "comport/com_errors.h"
#include "comport/com_port.h"

namespace cport {
namespace {

// Pairs one ClearCommError flag bit with the line error it reports.
struct TFlagMember {
  std::uint32_t Flag;
  TComLineError Member;
};
// LineErrors walks this table in order, so a flags word with several bits set yields every
// matching member.
constexpr TFlagMember ErrorFlags[] = {
    {platform::CE_FRAME, leFrame},     {platform::CE_RXPARITY, leRxParity},
    {platform::CE_OVERRUN, leOverrun}, {platform::CE_RXOVER, leRxOver},
    {platform::CE_TXFULL, leTxFull},   {platform::CE_BREAK, leBreak},
    {platform::CE_IOE, leIO},          {platform::CE_MODE, leMode},
};

// ClearCommError on Handle; a closed port is refused before the device is asked.
void ReadCommErrors(platform::THandle Handle, std::uint32_t& Errors, platform::COMSTAT& Stat) {
  // Starts as a failure, so a closed port raises peClearCommError with ERROR_INVALID_HANDLE and
  // the device is never called.
  platform::TSysError Code = platform::ERROR_INVALID_HANDLE;
  if (Handle != platform::INVALID_HANDLE_VALUE)
    Code = platform::SerialApi().ClearCommError(Handle, Errors, Stat);
  if (Code != platform::ERROR_SUCCESS)
    throw EComPort(peClearCommError, static_cast<std::int32_t>(Code));
}

}  // namespace

// Uses the same device call as LineErrors and keeps only the input count; the error flags read
// with it are dropped.
std::int32_t TCustomComPort::InputQueueCount() {
  std::uint32_t Errors = 0;
  platform::COMSTAT Stat{};
  ReadCommErrors(FDeviceHandle, Errors, Stat);
  return static_cast<std::int32_t>(Stat.cbInQue);
}

TComErrors TCustomComPort::LineErrors() {
  std::uint32_t Flags = 0;
  platform::COMSTAT Stat{};
  ReadCommErrors(FDeviceHandle, Flags, Stat);
  TComErrors Errors;
  // A parity flag counts only while Parity.Check is on, and every other flag always counts. For
  // example, CE_FRAME|CE_RXPARITY with Check off gives {leFrame}.
  for (const TFlagMember& E : ErrorFlags)
    if ((Flags & E.Flag) != 0 && (E.Member != leRxParity || FParity->Check()))
      Errors.Include(E.Member);
  return Errors;
}

TComLineSignals TCustomComPort::ModemSignals() {
  std::uint32_t Status = 0;
  platform::TSysError Code = platform::ERROR_INVALID_HANDLE;
  // Same closed-port refusal as ReadCommErrors, but raised with peModemStatus.
  if (FDeviceHandle != platform::INVALID_HANDLE_VALUE)
    Code = platform::SerialApi().GetCommModemStatus(FDeviceHandle, Status);
  if (Code != platform::ERROR_SUCCESS)
    throw EComPort(peModemStatus, static_cast<std::int32_t>(Code));
  TComLineSignals Signals;
  // Each status bit maps to one signal, and bits outside these four are ignored.
  if ((Status & platform::MS_CTS_ON) != 0) Signals.Include(lsCTS);
  if ((Status & platform::MS_DSR_ON) != 0) Signals.Include(lsDSR);
  if ((Status & platform::MS_RING_ON) != 0) Signals.Include(lsRing);
  if ((Status & platform::MS_RLSD_ON) != 0) Signals.Include(lsRLSD);
  return Signals;
}

}  // namespace cport
