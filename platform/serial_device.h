/// @file
/// @brief Serial device layer: the records, constants and calls of the Windows communications
/// interface, so that the component code is the same on Windows, on Linux and on a test's
/// scripted device.
///
/// A program uses the component (TComPort) rather than this layer; it sees THandle
/// (TCustomComPort::DeviceHandle()) and may put a layer of its own in place for tests.
///
/// Ownership: a handle returned by CreateFileA belongs to the caller until CloseHandle.
/// Threads: calls on one handle may come from two threads at once (the owner and the event
/// monitor); every implementation must allow that. SetSerialApi is for tests and start-up only.
/// Errors: no call throws; each returns ERROR_SUCCESS or a Windows-style system code
/// (platform/sys_error.h).
///
/// Windows sources must include this header before <windows.h>, whose macros share these names.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/sys_error.h"

namespace platform {

/// An open device's handle: the Windows file handle on Windows, an index of the layer's table of
/// open devices elsewhere.
using THandle = std::uintptr_t;
/// The handle of no device.
inline constexpr THandle INVALID_HANDLE_VALUE = ~THandle{0};

/// The device control block, laid out as the Windows record (28 bytes; the flag word's bit fields
/// are allocated from bit 0 upwards by every compiler this code targets). The fields mean what
/// the Windows record's fields mean.
struct DCB {
  std::uint32_t DCBlength;              ///< sizeof(DCB).
  std::uint32_t BaudRate;               ///< Bits per second.
  std::uint32_t fBinary : 1;            ///< Binary mode (always 1).
  std::uint32_t fParity : 1;            ///< Parity checking.
  std::uint32_t fOutxCtsFlow : 1;       ///< Output waits for CTS.
  std::uint32_t fOutxDsrFlow : 1;       ///< Output waits for DSR.
  std::uint32_t fDtrControl : 2;        ///< DTR_CONTROL_DISABLE and the others.
  std::uint32_t fDsrSensitivity : 1;    ///< Input ignored while DSR is off.
  std::uint32_t fTXContinueOnXoff : 1;  ///< Output goes on after Xoff was sent.
  std::uint32_t fOutX : 1;              ///< Output obeys Xon/Xoff.
  std::uint32_t fInX : 1;               ///< Input throttled by Xon/Xoff.
  std::uint32_t fErrorChar : 1;         ///< Bytes with parity errors replaced by ErrorChar.
  std::uint32_t fNull : 1;              ///< Null bytes discarded.
  std::uint32_t fRtsControl : 2;        ///< RTS_CONTROL_DISABLE and the others.
  std::uint32_t fAbortOnError : 1;      ///< Transfers end on an error (always 0).
  std::uint32_t fDummy2 : 17;           ///< Unused.
  std::uint16_t wReserved;              ///< Unused.
  std::uint16_t XonLim;                 ///< Input count below which Xon is sent.
  std::uint16_t XoffLim;                ///< Free room below which Xoff is sent.
  std::uint8_t ByteSize;                ///< Data bits, 5 to 8.
  std::uint8_t Parity;                  ///< NOPARITY and the others.
  std::uint8_t StopBits;                ///< ONESTOPBIT and the others.
  char XonChar;                         ///< The Xon character.
  char XoffChar;                        ///< The Xoff character.
  char ErrorChar;                       ///< Replaces bytes with parity errors.
  char EofChar;                         ///< End-of-input character (unused).
  char EvtChar;                         ///< The character of EV_RXFLAG.
  std::uint16_t wReserved1;             ///< Unused.
};
static_assert(sizeof(DCB) == 28, "DCB must keep the Windows layout");

/// The flag word of a DCB as one 32-bit number (bit 0 is fBinary).
VYX_COMPORT_API std::uint32_t DcbFlagWord(const DCB& Dcb);

/// The timeouts of reads and writes in milliseconds, laid out as the Windows record.
struct COMMTIMEOUTS {
  std::uint32_t ReadIntervalTimeout;          ///< Longest gap between two bytes of a read.
  std::uint32_t ReadTotalTimeoutMultiplier;   ///< Per byte of a read's time limit.
  std::uint32_t ReadTotalTimeoutConstant;     ///< Fixed part of a read's time limit.
  std::uint32_t WriteTotalTimeoutMultiplier;  ///< Per byte of a write's time limit.
  std::uint32_t WriteTotalTimeoutConstant;    ///< Fixed part of a write's time limit.
};
static_assert(sizeof(COMMTIMEOUTS) == 20);

/// The device's status as ClearCommError gives it, laid out as the Windows record.
struct COMSTAT {
  std::uint32_t Flags;     ///< fCtsHold .. fTxim bit fields; not used by the component.
  std::uint32_t cbInQue;   ///< Bytes in the input queue.
  std::uint32_t cbOutQue;  ///< Bytes in the output queue.
};
static_assert(sizeof(COMSTAT) == 12);

/** @name DCB values */
///@{
/// A value of a DCB field, as Windows defines it.
inline constexpr std::uint8_t NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3,
                              SPACEPARITY = 4;
inline constexpr std::uint8_t ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2;
inline constexpr std::uint32_t DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1,
                               DTR_CONTROL_HANDSHAKE = 2;
inline constexpr std::uint32_t RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1,
                               RTS_CONTROL_HANDSHAKE = 2, RTS_CONTROL_TOGGLE = 3;
///@}

/** @name Event mask bits */
///@{
/// An event of SetCommMask and WaitCommEvent, as Windows defines it.
inline constexpr std::uint32_t EV_RXCHAR = 0x0001, EV_RXFLAG = 0x0002, EV_TXEMPTY = 0x0004,
                               EV_CTS = 0x0008, EV_DSR = 0x0010, EV_RLSD = 0x0020,
                               EV_BREAK = 0x0040, EV_ERR = 0x0080, EV_RING = 0x0100,
                               EV_RX80FULL = 0x0400;
///@}

/** @name Line error flags */
///@{
/// A line error of ClearCommError, as Windows defines it.
inline constexpr std::uint32_t CE_RXOVER = 0x0001, CE_OVERRUN = 0x0002, CE_RXPARITY = 0x0004,
                               CE_FRAME = 0x0008, CE_BREAK = 0x0010, CE_TXFULL = 0x0100,
                               CE_IOE = 0x0400, CE_MODE = 0x8000;
///@}

/** @name Modem status bits */
///@{
/// A modem line that is on, in GetCommModemStatus's result, as Windows defines it.
inline constexpr std::uint32_t MS_CTS_ON = 0x0010, MS_DSR_ON = 0x0020, MS_RING_ON = 0x0040,
                               MS_RLSD_ON = 0x0080;
///@}

/** @name PurgeComm flags */
///@{
/// What PurgeComm ends or empties, as Windows defines it.
inline constexpr std::uint32_t PURGE_TXABORT = 0x0001, PURGE_RXABORT = 0x0002,
                               PURGE_TXCLEAR = 0x0004, PURGE_RXCLEAR = 0x0008;
///@}

/// A manual-reset event that ends a WaitCommEvent from another thread.
///
/// Created not signalled; Set may be called from any thread and stays in force until the object
/// is destroyed. The creator owns it.
class VYX_COMPORT_API TStopEvent {
 public:
  /// An event not set.
  /// @throws std::system_error when the system has no event to give: a stop that could never be
  ///   signalled would leave its waiter unstoppable.
  TStopEvent();
  TStopEvent(const TStopEvent&) = delete;
  TStopEvent& operator=(const TStopEvent&) = delete;
  ~TStopEvent();

  /// Sets the event, for good. Any thread.
  void Set() noexcept;
  /// Whether the event is set.
  bool IsSet() const noexcept;
  /// Blocks until the event is set (true) or TimeoutMs milliseconds have passed (false); -1 waits
  /// with no limit.
  bool Wait(std::int32_t TimeoutMs) const noexcept;
  /// Blocks until A or B is set: 0 for A (A wins when both are), 1 for B, -1 after TimeoutMs.
  static int WaitAny(const TStopEvent& A, const TStopEvent& B, std::int32_t TimeoutMs) noexcept;
  /// The operating system's waitable object (an event HANDLE, or a file descriptor that polls
  /// readable once set).
  std::intptr_t NativeHandle() const noexcept { return FNative; }

 private:
  std::intptr_t FNative;
};

/// The calls of the Windows communications interface that the component makes, each shaped like
/// the Win32 function of the same name and returning ERROR_SUCCESS or a system code.
class VYX_COMPORT_API TSerialApi {
 public:
  virtual ~TSerialApi() = default;

  /// Opens a device by its Windows name ("\\.\COM3") for reading and writing, exclusively
  /// (share mode 0), existing only, in overlapped mode. A device held elsewhere gives
  /// ERROR_ACCESS_DENIED, a missing one ERROR_FILE_NOT_FOUND.
  virtual TSysError CreateFileA(const std::string& FileName, THandle& Handle) = 0;
  /// Closes the handle; a pending wait on it ends.
  virtual TSysError CloseHandle(THandle Handle) = 0;
  /// Sets the sizes of the input and output queues.
  virtual TSysError SetupComm(THandle Handle, std::uint32_t InQueue, std::uint32_t OutQueue) = 0;
  /// Applies a device control block.
  virtual TSysError SetCommState(THandle Handle, const DCB& Dcb) = 0;
  /// Sets the read and write timeouts.
  virtual TSysError SetCommTimeouts(THandle Handle, const COMMTIMEOUTS& Timeouts) = 0;
  /// Ends pending transfers or empties the queues (PURGE_ flags).
  virtual TSysError PurgeComm(THandle Handle, std::uint32_t Flags) = 0;
  /// Sets the events that WaitCommEvent waits for (EV_ bits); ends a pending wait.
  virtual TSysError SetCommMask(THandle Handle, std::uint32_t EventMask) = 0;
  /// Waits, with no time limit, until an event of the mask set by SetCommMask occurs (EventMask
  /// receives the events) or Stop is set (ERROR_OPERATION_ABORTED). Stop wins when both hold.
  /// SetCommMask also ends a pending wait (success, EventMask 0); PurgeComm does not, as on
  /// Windows, so a caller that must end a wait sets Stop or a new mask.
  /// An event is reported once: data still unread from an earlier EV_RXCHAR is no new event. A
  /// device that has hung up fails every wait at once (ERROR_IO_DEVICE); a wait with an empty
  /// mask, or while another wait on the handle is pending, is refused (ERROR_INVALID_PARAMETER).
  virtual TSysError WaitCommEvent(THandle Handle, const TStopEvent& Stop,
                                  std::uint32_t& EventMask) = 0;
  /// Reads and clears the device's line error flags (CE_) and fills Stat.
  virtual TSysError ClearCommError(THandle Handle, std::uint32_t& Errors, COMSTAT& Stat) = 0;
  /// The modem lines that are on (MS_ bits).
  virtual TSysError GetCommModemStatus(THandle Handle, std::uint32_t& ModemStatus) = 0;
  /// Reads at most Count bytes of the input queue into Buffer; Read receives how many. It takes
  /// what has arrived and never waits for more, whatever the timeouts say. A layer without reads
  /// refuses (ERROR_INVALID_FUNCTION).
  virtual TSysError ReadFile(THandle Handle, void* Buffer, std::uint32_t Count,
                             std::uint32_t& Read);
};

/// The serial layer in use: the operating system's own unless a test has put another in place.
VYX_COMPORT_API TSerialApi& SerialApi();
/// Puts Api in place (nullptr restores the operating system's) and returns the one it replaces.
/// Api is not owned and must outlive its use. For tests and start-up only.
VYX_COMPORT_API TSerialApi* SetSerialApi(TSerialApi* Api);

/// Replaces the serial layer for the lifetime of the object (tests).
class TScopedSerialApi {
 public:
  /// Puts Api in place; Api must outlive the object.
  explicit TScopedSerialApi(TSerialApi& Api) : FPrevious(SetSerialApi(&Api)) {}
  TScopedSerialApi(const TScopedSerialApi&) = delete;
  TScopedSerialApi& operator=(const TScopedSerialApi&) = delete;
  /// Puts back the layer it replaced.
  ~TScopedSerialApi() { SetSerialApi(FPrevious); }

 private:
  TSerialApi* FPrevious;
};

}  // namespace platform
