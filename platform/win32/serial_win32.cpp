// Windows: the serial layer on the communications functions themselves. A handle is the device's
// file handle; the records of serial_device.h have the Windows layout and are copied as they are.
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "platform/serial_os.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

using win32::LastError;

static_assert(sizeof(platform::DCB) == sizeof(::DCB));
static_assert(sizeof(platform::COMMTIMEOUTS) == sizeof(::COMMTIMEOUTS));
static_assert(sizeof(platform::COMSTAT) == sizeof(::COMSTAT));

HANDLE Native(THandle Handle) {
  return reinterpret_cast<HANDLE>(Handle);
}

struct TCloseHandle {
  void operator()(HANDLE Handle) const noexcept { ::CloseHandle(Handle); }
};
using TOwnedHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, TCloseHandle>;

// The result of a call that reports failure through GetLastError.
TSysError Result(BOOL Done) {
  return Done ? ERROR_SUCCESS : LastError();
}

class TWin32SerialApi final : public TSerialApi {
 public:
  TSysError CreateFileA(const std::string& FileName, THandle& Handle) override {
    // Exclusive (share mode 0), an existing device only, overlapped so that a comm event can be
    // waited for together with the stop event.
    const HANDLE Device = ::CreateFileA(FileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (Device == INVALID_HANDLE_VALUE) {
      Handle = ~THandle{0};
      return LastError();
    }
    Handle = reinterpret_cast<THandle>(Device);
    return ERROR_SUCCESS;
  }

  TSysError CloseHandle(THandle Handle) override { return Result(::CloseHandle(Native(Handle))); }

  TSysError SetupComm(THandle Handle, std::uint32_t InQueue, std::uint32_t OutQueue) override {
    return Result(::SetupComm(Native(Handle), InQueue, OutQueue));
  }

  TSysError SetCommState(THandle Handle, const platform::DCB& Dcb) override {
    ::DCB Record;
    std::memcpy(&Record, &Dcb, sizeof Record);
    Record.DCBlength = sizeof Record;
    return Result(::SetCommState(Native(Handle), &Record));
  }

  TSysError SetCommTimeouts(THandle Handle, const platform::COMMTIMEOUTS& Timeouts) override {
    ::COMMTIMEOUTS Record;
    std::memcpy(&Record, &Timeouts, sizeof Record);
    return Result(::SetCommTimeouts(Native(Handle), &Record));
  }

  TSysError PurgeComm(THandle Handle, std::uint32_t Flags) override {
    return Result(::PurgeComm(Native(Handle), Flags));
  }

  TSysError SetCommMask(THandle Handle, std::uint32_t EventMask) override {
    return Result(::SetCommMask(Native(Handle), EventMask));
  }

  TSysError WaitCommEvent(THandle Handle, const TStopEvent& Stop,
                          std::uint32_t& EventMask) override;

  TSysError ClearCommError(THandle Handle, std::uint32_t& Errors,
                           platform::COMSTAT& Stat) override {
    Errors = 0;
    Stat = platform::COMSTAT{};
    DWORD Flags = 0;
    ::COMSTAT Record{};
    if (!::ClearCommError(Native(Handle), &Flags, &Record)) return LastError();
    Errors = Flags;
    std::memcpy(&Stat, &Record, sizeof Stat);
    return ERROR_SUCCESS;
  }

  TSysError ReadFile(THandle Handle, void* Buffer, std::uint32_t Count,
                     std::uint32_t& Read) override;

  TSysError GetCommModemStatus(THandle Handle, std::uint32_t& ModemStatus) override {
    ModemStatus = 0;
    DWORD Lines = 0;
    if (!::GetCommModemStatus(Native(Handle), &Lines)) return LastError();
    ModemStatus = Lines;
    return ERROR_SUCCESS;
  }
};

TSysError TWin32SerialApi::WaitCommEvent(THandle Handle, const TStopEvent& Stop,
                                         std::uint32_t& EventMask) {
  EventMask = 0;
  const HANDLE Device = Native(Handle);
  TOwnedHandle Done(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!Done) return LastError();
  OVERLAPPED Pending{};
  Pending.hEvent = Done.get();
  DWORD Events = 0;
  if (!::WaitCommEvent(Device, &Events, &Pending)) {
    const DWORD Error = ::GetLastError();
    if (Error != ERROR_IO_PENDING) return Error;
    const HANDLE Sources[] = {reinterpret_cast<HANDLE>(Stop.NativeHandle()), Done.get()};
    // The stop event comes first: it wins when both are signalled.
    const DWORD Woken = ::WaitForMultipleObjects(2, Sources, FALSE, INFINITE);
    DWORD Ignored = 0;
    if (Woken != WAIT_OBJECT_0 + 1) {
      const TSysError Code = Woken == WAIT_OBJECT_0 ? ERROR_OPERATION_ABORTED : LastError();
      // The driver writes into Pending and Events until the wait is over: end it and let it
      // finish before they go. An empty mask ends a pending wait, as Windows documents; Wine's
      // wait ignores the cancel and ends only by that.
      ::SetCommMask(Device, 0);
      ::CancelIoEx(Device, &Pending);
      ::GetOverlappedResult(Device, &Pending, &Ignored, TRUE);
      return Code;
    }
    if (!::GetOverlappedResult(Device, &Pending, &Ignored, FALSE)) return LastError();
  }
  if (Stop.IsSet()) return ERROR_OPERATION_ABORTED;
  EventMask = Events;
  return ERROR_SUCCESS;
}

TSysError TWin32SerialApi::ReadFile(THandle Handle, void* Buffer, std::uint32_t Count,
                                    std::uint32_t& Read) {
  Read = 0;
  const HANDLE Device = Native(Handle);
  TOwnedHandle Done(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!Done) return LastError();
  OVERLAPPED Pending{};
  Pending.hEvent = Done.get();
  // A read that would wait for data is ended at once, whatever the timeouts say (Wine lets one
  // pend even where they say it must not). An overlapped read tells its count through
  // GetOverlappedResult alone, also when it completes at once or was ended.
  if (!::ReadFile(Device, Buffer, Count, nullptr, &Pending)) {
    if (::GetLastError() != ERROR_IO_PENDING) return LastError();
    if (::WaitForSingleObject(Done.get(), 0) != WAIT_OBJECT_0) ::CancelIoEx(Device, &Pending);
  }
  DWORD Got = 0;
  if (!::GetOverlappedResult(Device, &Pending, &Got, TRUE) &&
      ::GetLastError() != ERROR_OPERATION_ABORTED)
    return LastError();
  Read = Got;
  return ERROR_SUCCESS;
}

}  // namespace

TSerialApi& OperatingSystemSerialApi() {
  static TWin32SerialApi Api;
  return Api;
}

}  // namespace platform
