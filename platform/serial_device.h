// Serial device layer: the records, constants and calls of the Windows communications interface,
// so that the component code is the same on Windows, on POSIX and on the scripted test device.
//
// Ownership: a handle returned by CreateFileA belongs to the caller until CloseHandle.
// Threading: calls on one handle may come from two threads at once (the owner and the event
// monitor); every implementation must allow that. SetSerialApi is for tests and start-up only.
// Errors: no call throws; each returns ERROR_SUCCESS or a Windows-style system code
// (platform/sys_error.h).
//
// Windows sources must include this header before <windows.h>, whose macros share these names.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sys_error.h"

namespace platform {

using THandle = std::uintptr_t;
inline constexpr THandle INVALID_HANDLE_VALUE = ~THandle{0};

// The device control block, laid out as the Windows record (28 bytes; the flag word's bit fields
// are allocated from bit 0 upwards by every compiler this code targets).
struct DCB {
  std::uint32_t DCBlength;
  std::uint32_t BaudRate;
  std::uint32_t fBinary : 1;
  std::uint32_t fParity : 1;
  std::uint32_t fOutxCtsFlow : 1;
  std::uint32_t fOutxDsrFlow : 1;
  std::uint32_t fDtrControl : 2;
  std::uint32_t fDsrSensitivity : 1;
  std::uint32_t fTXContinueOnXoff : 1;
  std::uint32_t fOutX : 1;
  std::uint32_t fInX : 1;
  std::uint32_t fErrorChar : 1;
  std::uint32_t fNull : 1;
  std::uint32_t fRtsControl : 2;
  std::uint32_t fAbortOnError : 1;
  std::uint32_t fDummy2 : 17;
  std::uint16_t wReserved;
  std::uint16_t XonLim;
  std::uint16_t XoffLim;
  std::uint8_t ByteSize;
  std::uint8_t Parity;
  std::uint8_t StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  std::uint16_t wReserved1;
};
static_assert(sizeof(DCB) == 28, "DCB must keep the Windows layout");

// The flag word of a DCB as one 32-bit number (bit 0 is fBinary).
std::uint32_t DcbFlagWord(const DCB& Dcb);

struct COMMTIMEOUTS {
  std::uint32_t ReadIntervalTimeout;
  std::uint32_t ReadTotalTimeoutMultiplier;
  std::uint32_t ReadTotalTimeoutConstant;
  std::uint32_t WriteTotalTimeoutMultiplier;
  std::uint32_t WriteTotalTimeoutConstant;
};
static_assert(sizeof(COMMTIMEOUTS) == 20);

struct COMSTAT {
  std::uint32_t Flags;  // fCtsHold .. fTxim bit fields; not used by the component
  std::uint32_t cbInQue;
  std::uint32_t cbOutQue;
};
static_assert(sizeof(COMSTAT) == 12);

// DCB values.
inline constexpr std::uint8_t NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3,
                              SPACEPARITY = 4;
inline constexpr std::uint8_t ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2;
inline constexpr std::uint32_t DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1,
                               DTR_CONTROL_HANDSHAKE = 2;
inline constexpr std::uint32_t RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1,
                               RTS_CONTROL_HANDSHAKE = 2, RTS_CONTROL_TOGGLE = 3;

// Event mask bits (SetCommMask, WaitCommEvent).
inline constexpr std::uint32_t EV_RXCHAR = 0x0001, EV_RXFLAG = 0x0002, EV_TXEMPTY = 0x0004,
                               EV_CTS = 0x0008, EV_DSR = 0x0010, EV_RLSD = 0x0020,
                               EV_BREAK = 0x0040, EV_ERR = 0x0080, EV_RING = 0x0100,
                               EV_RX80FULL = 0x0400;

// Line error flags (ClearCommError).
inline constexpr std::uint32_t CE_RXOVER = 0x0001, CE_OVERRUN = 0x0002, CE_RXPARITY = 0x0004,
                               CE_FRAME = 0x0008, CE_BREAK = 0x0010, CE_TXFULL = 0x0100,
                               CE_IOE = 0x0400, CE_MODE = 0x8000;

// Modem status bits (GetCommModemStatus).
inline constexpr std::uint32_t MS_CTS_ON = 0x0010, MS_DSR_ON = 0x0020, MS_RING_ON = 0x0040,
                               MS_RLSD_ON = 0x0080;

// PurgeComm flags.
inline constexpr std::uint32_t PURGE_TXABORT = 0x0001, PURGE_RXABORT = 0x0002,
                               PURGE_TXCLEAR = 0x0004, PURGE_RXCLEAR = 0x0008;

// A manual-reset event that ends a WaitCommEvent from another thread. Created not signalled;
// Set may be called from any thread and stays in force until the object is destroyed. Creating
// one raises std::system_error when the system has no event to give: a stop that could never be
// signalled would leave its waiter unstoppable.
class TStopEvent {
 public:
  TStopEvent();
  TStopEvent(const TStopEvent&) = delete;
  TStopEvent& operator=(const TStopEvent&) = delete;
  ~TStopEvent();

  void Set() noexcept;
  bool IsSet() const noexcept;
  // Blocks until the event is set (true) or TimeoutMs milliseconds have passed (false); -1 waits
  // with no limit.
  bool Wait(std::int32_t TimeoutMs) const noexcept;
  // Blocks until A or B is set: 0 for A (A wins when both are), 1 for B, -1 after TimeoutMs.
  static int WaitAny(const TStopEvent& A, const TStopEvent& B, std::int32_t TimeoutMs) noexcept;
  // The operating system's waitable object (an event HANDLE, or a file descriptor that polls
  // readable once set).
  std::intptr_t NativeHandle() const noexcept { return FNative; }

 private:
  std::intptr_t FNative;
};

// The calls of the Windows communications interface that the component makes.
class TSerialApi {
 public:
  virtual ~TSerialApi() = default;

  // Opens a device by its Windows name ("\\.\COM3") for reading and writing, exclusively (share
  // mode 0), existing only, in overlapped mode. A device held elsewhere gives ERROR_ACCESS_DENIED,
  // a missing one ERROR_FILE_NOT_FOUND.
  virtual TSysError CreateFileA(const std::string& FileName, THandle& Handle) = 0;
  virtual TSysError CloseHandle(THandle Handle) = 0;
  virtual TSysError SetupComm(THandle Handle, std::uint32_t InQueue, std::uint32_t OutQueue) = 0;
  virtual TSysError SetCommState(THandle Handle, const DCB& Dcb) = 0;
  virtual TSysError SetCommTimeouts(THandle Handle, const COMMTIMEOUTS& Timeouts) = 0;
  virtual TSysError PurgeComm(THandle Handle, std::uint32_t Flags) = 0;
  virtual TSysError SetCommMask(THandle Handle, std::uint32_t EventMask) = 0;
  // Waits, with no time limit, until an event of the mask set by SetCommMask occurs (EventMask
  // receives the events) or Stop is set (ERROR_OPERATION_ABORTED). Stop wins when both hold.
  // SetCommMask also ends a pending wait (success, EventMask 0); PurgeComm does not, as on Windows,
  // so a caller that must end a wait sets Stop or a new mask.
  // An event is reported once: data still unread from an earlier EV_RXCHAR is no new event. A
  // device that has hung up fails every wait at once (ERROR_IO_DEVICE); a wait with an empty mask,
  // or while another wait on the handle is pending, is refused (ERROR_INVALID_PARAMETER).
  virtual TSysError WaitCommEvent(THandle Handle, const TStopEvent& Stop,
                                  std::uint32_t& EventMask) = 0;
  // Reads and clears the device's line error flags (CE_) and fills Stat.
  virtual TSysError ClearCommError(THandle Handle, std::uint32_t& Errors, COMSTAT& Stat) = 0;
  virtual TSysError GetCommModemStatus(THandle Handle, std::uint32_t& ModemStatus) = 0;
};

// The serial layer in use: the operating system's own unless a test has put another in place.
TSerialApi& SerialApi();
// Puts Api in place (nullptr restores the operating system's) and returns the one it replaces.
TSerialApi* SetSerialApi(TSerialApi* Api);

// Replaces the serial layer for the lifetime of the object.
class TScopedSerialApi {
 public:
  explicit TScopedSerialApi(TSerialApi& Api) : FPrevious(SetSerialApi(&Api)) {}
  TScopedSerialApi(const TScopedSerialApi&) = delete;
  TScopedSerialApi& operator=(const TScopedSerialApi&) = delete;
  ~TScopedSerialApi() { SetSerialApi(FPrevious); }

 private:
  TSerialApi* FPrevious;
};

}  // namespace platform
