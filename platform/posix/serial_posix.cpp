// Linux: the serial layer on terminal devices. A handle indexes a table of open devices; each
// device keeps what Windows keeps in its driver (DCB, timeouts, queue sizes, event mask) and is
// claimed against every convention Linux programs use (flock, TIOCEXCL, UUCP lock file).
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/com_name_map.h"
#include "platform/posix/termios_map.h"
#include "platform/posix/uucp_lock.h"
#include "platform/serial_os.h"

namespace platform {
namespace {

constexpr std::string_view DevicePrefix = "\\\\.\\";

// Every event bit a Windows driver accepts in a mask (EV_RXCHAR .. EV_EVENT2).
constexpr std::uint32_t ValidEventMask = 0x1FFF;
constexpr std::uint32_t PurgeFlags = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

// Unix98 pseudo-terminal slaves use majors 136 to 143.
constexpr unsigned PtySlaveMajorFirst = 136, PtySlaveMajorLast = 143;

// The driver's line error counters, where it keeps them (a pseudo-terminal does not).
struct TLineCounters {
  int Frame, Overrun, Parity, Break, BufferOverrun;
};

std::optional<TLineCounters> ReadLineCounters(int Fd) {
  serial_icounter_struct Counts{};
  if (::ioctl(Fd, TIOCGICOUNT, &Counts) != 0) return std::nullopt;
  return TLineCounters{Counts.frame, Counts.overrun, Counts.parity, Counts.brk, Counts.buf_overrun};
}

// One open device. The descriptors are set while opening and released, in reverse order, when
// the handle is closed (or the opening fails half way).
class TDevice {
 public:
  TDevice() = default;
  TDevice(const TDevice&) = delete;
  TDevice& operator=(const TDevice&) = delete;
  ~TDevice() { Release(); }

  TSysError Open(const std::string& MappedPath);
  void Release() noexcept;
  // Makes what WaitCommEvent waits on, once, when a mask first asks for events (caller holds
  // Lock): a port that is only opened and configured never needs it.
  TSysError MakeWaitSources();

  // Ends a pending WaitCommEvent (there is none before the wait sources exist).
  void WakeWaiter() noexcept {
    if (FWake < 0) return;
    const std::uint64_t One = 1;
    (void)!::write(FWake, &One, sizeof One);
  }
  void DrainWake() noexcept {
    std::uint64_t Count;
    (void)!::read(FWake, &Count, sizeof Count);
  }
  // Forgets data arrivals seen so far.
  void DrainArrivals() noexcept {
    if (FEpoll < 0) return;
    epoll_event Event;
    while (::epoll_wait(FEpoll, &Event, 1, 0) > 0) {
    }
  }

  int Fd() const { return FFd; }
  int Epoll() const { return FEpoll; }
  int Wake() const { return FWake; }
  bool PseudoTerminal() const { return FPseudoTerminal; }

  // Guards everything below; FFd and friends do not change while a call uses the device.
  std::mutex Lock;
  std::condition_variable Idle;
  int Users = 0;
  bool Closed = false;
  bool Waiting = false;
  DCB Dcb{};
  COMMTIMEOUTS Timeouts{};
  std::uint32_t InQueue = 0, OutQueue = 0;
  std::uint32_t EventMask = 0;
  bool InputNearlyFull = false;
  std::optional<TLineCounters> ErrorBase, EventBase;
  posix::TRs485Backup Rs485;            // the driver's mode before RTS toggling, put back on close
  posix::TTermiosSnapshot OpenTermios;  // the settings read at opening, until first used

 private:
  std::string FPath;
  int FFd = -1;
  bool FFlocked = false;
  bool FExclusive = false;
  posix::TUucpLock FLockFile;
  int FEpoll = -1;
  int FWake = -1;
  bool FPseudoTerminal = false;
};

// Where each device path led when it was last resolved, so that an open follows the links of a
// path (/dev/serial/by-id/...) only when the device behind it changed.
struct TResolvedDevice {
  std::string Path;
  dev_t Device;
  ino_t Inode;
  std::string Real;
};

std::mutex ResolvedLock;
std::vector<TResolvedDevice> Resolved;  // a few ports per process

// The real path of the device at Path, whose status (following links) is Info.
TSysError RealDevicePath(const std::string& Path, const struct stat& Info, std::string& Real) {
  {
    std::lock_guard Guard(ResolvedLock);
    for (const TResolvedDevice& Known : Resolved) {
      if (Known.Path == Path && Known.Device == Info.st_dev && Known.Inode == Info.st_ino) {
        Real = Known.Real;
        return ERROR_SUCCESS;
      }
    }
  }
  char Buffer[PATH_MAX];
  if (::realpath(Path.c_str(), Buffer) == nullptr) return SysErrorFromErrno(errno);
  Real = Buffer;
  std::lock_guard Guard(ResolvedLock);
  std::erase_if(Resolved, [&](const TResolvedDevice& Known) { return Known.Path == Path; });
  if (Resolved.size() >= 32) Resolved.erase(Resolved.begin());
  Resolved.push_back({Path, Info.st_dev, Info.st_ino, Real});
  return ERROR_SUCCESS;
}

TSysError TDevice::Open(const std::string& MappedPath) {
  struct stat Info {};
  if (::stat(MappedPath.c_str(), &Info) != 0) return SysErrorFromErrno(errno);
  // Only a character device can be a terminal; anything else is not even opened.
  if (!S_ISCHR(Info.st_mode)) return SysErrorFromErrno(ENOTTY);
  // Locks are named after the real device, not after a link to it (/dev/serial/by-id/...).
  if (const TSysError Code = RealDevicePath(MappedPath, Info, FPath)) return Code;
  // Checked before opening: opening a serial port already raises DTR and RTS.
  const std::vector<std::string>& LockFolders = posix::UucpLockFolders();
  if (posix::UucpLockHeld(LockFolders, FPath)) return ERROR_ACCESS_DENIED;

  FFd = ::open(FPath.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // EIO: a port node without hardware behind it (ttyS with no UART), a missing port to Windows.
  if (FFd < 0) return errno == EIO ? ERROR_FILE_NOT_FOUND : SysErrorFromErrno(errno);
  // Only a terminal has settings to read; the first SetCommState starts from them.
  if (!posix::ReadTermiosSnapshot(FFd, OpenTermios)) return SysErrorFromErrno(ENOTTY);
  // flock first, before any setting changes: it holds against root, which TIOCEXCL does not stop.
  if (::flock(FFd, LOCK_EX | LOCK_NB) != 0) return SysErrorFromErrno(errno);
  FFlocked = true;
  if (::ioctl(FFd, TIOCEXCL) != 0) return SysErrorFromErrno(errno);
  FExclusive = true;
  // The lock folders were looked at just before opening; the link into place still fails when a
  // lock has appeared since.
  if (const TSysError Code = posix::TakeUucpLock(LockFolders, FPath, FLockFile, true)) return Code;

  // The device number from the status taken before opening, whose node the path was resolved
  // from.
  const unsigned Major = major(Info.st_rdev);
  FPseudoTerminal =
      (Major >= PtySlaveMajorFirst && Major <= PtySlaveMajorLast) || FPath.starts_with("/dev/pts/");
  // A pseudo-terminal keeps no line error counters.
  if (!FPseudoTerminal) ErrorBase = EventBase = ReadLineCounters(FFd);
  return ERROR_SUCCESS;
}

TSysError TDevice::MakeWaitSources() {
  if (FWake >= 0) return ERROR_SUCCESS;
  // Edge-triggered: each arrival of data is one event, however long the data stays unread.
  const int Epoll = ::epoll_create1(EPOLL_CLOEXEC);
  if (Epoll < 0) return SysErrorFromErrno(errno);
  epoll_event Arrival{};
  Arrival.events = EPOLLIN | EPOLLET;
  const int Wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (::epoll_ctl(Epoll, EPOLL_CTL_ADD, FFd, &Arrival) != 0 || Wake < 0) {
    const TSysError Code = SysErrorFromErrno(errno);
    if (Wake >= 0) ::close(Wake);
    ::close(Epoll);
    return Code;
  }
  FEpoll = Epoll;
  FWake = Wake;
  return ERROR_SUCCESS;
}

void TDevice::Release() noexcept {
  if (FWake >= 0) ::close(FWake);
  if (FEpoll >= 0) ::close(FEpoll);
  if (FFd >= 0) posix::RestoreRs485(FFd, Rs485);
  posix::ReleaseUucpLock(FLockFile);
  if (FExclusive) (void)::ioctl(FFd, TIOCNXCL);
  if (FFlocked) (void)::flock(FFd, LOCK_UN);
  if (FFd >= 0) ::close(FFd);
  FWake = FEpoll = FFd = -1;
  FExclusive = FFlocked = false;
}

// The device behind a handle, kept open for the duration of one call.
class TUse {
 public:
  explicit TUse(std::shared_ptr<TDevice> Device) : FDevice(std::move(Device)) {
    if (!FDevice) return;
    std::lock_guard Guard(FDevice->Lock);
    if (FDevice->Closed)
      FDevice.reset();
    else
      ++FDevice->Users;
  }
  TUse(const TUse&) = delete;
  TUse& operator=(const TUse&) = delete;
  ~TUse() {
    if (!FDevice) return;
    std::lock_guard Guard(FDevice->Lock);
    if (--FDevice->Users == 0) FDevice->Idle.notify_all();
  }
  explicit operator bool() const { return FDevice != nullptr; }
  TDevice* operator->() const { return FDevice.get(); }
  TDevice& operator*() const { return *FDevice; }

 private:
  std::shared_ptr<TDevice> FDevice;
};

// Whether the line has hung up for good (a pseudo-terminal whose master closed, a USB adapter
// unplugged): it then polls ready forever, so waiting on it would spin.
bool HungUp(int Fd) {
  pollfd Line{Fd, POLLIN, 0};
  return ::poll(&Line, 1, 0) == 1 && (Line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

class TPosixSerialApi final : public TSerialApi {
 public:
  TSysError CreateFileA(const std::string& FileName, THandle& Handle) override;
  TSysError CloseHandle(THandle Handle) override;
  TSysError SetupComm(THandle Handle, std::uint32_t InQueue, std::uint32_t OutQueue) override;
  TSysError SetCommState(THandle Handle, const DCB& Dcb) override;
  TSysError SetCommTimeouts(THandle Handle, const COMMTIMEOUTS& Timeouts) override;
  TSysError PurgeComm(THandle Handle, std::uint32_t Flags) override;
  TSysError SetCommMask(THandle Handle, std::uint32_t EventMask) override;
  TSysError WaitCommEvent(THandle Handle, const TStopEvent& Stop,
                          std::uint32_t& EventMask) override;
  TSysError ClearCommError(THandle Handle, std::uint32_t& Errors, COMSTAT& Stat) override;
  TSysError GetCommModemStatus(THandle Handle, std::uint32_t& ModemStatus) override;

 private:
  TUse Find(THandle Handle) {
    std::lock_guard Guard(FTableLock);
    const auto Found = FDevices.find(Handle);
    return TUse(Found != FDevices.end() ? Found->second : nullptr);
  }
  std::uint32_t PendingEvents(TDevice& Device, bool DataArrived);

  std::mutex FTableLock;
  std::map<THandle, std::shared_ptr<TDevice>> FDevices;
  THandle FNextHandle = 1;
};

TSysError TPosixSerialApi::CreateFileA(const std::string& FileName, THandle& Handle) {
  Handle = INVALID_HANDLE_VALUE;
  if (!FileName.starts_with(DevicePrefix)) return ERROR_FILE_NOT_FOUND;
  const std::optional<std::string> Path =
      posix::ComDevicePath(std::string_view(FileName).substr(DevicePrefix.size()));
  if (!Path) return ERROR_FILE_NOT_FOUND;
  auto Device = std::make_shared<TDevice>();
  if (const TSysError Code = Device->Open(*Path)) return Code;
  std::lock_guard Guard(FTableLock);
  Handle = FNextHandle++;
  FDevices.emplace(Handle, std::move(Device));
  return ERROR_SUCCESS;
}

TSysError TPosixSerialApi::CloseHandle(THandle Handle) {
  std::shared_ptr<TDevice> Device;
  {
    std::lock_guard Guard(FTableLock);
    const auto Found = FDevices.find(Handle);
    if (Found == FDevices.end()) return ERROR_INVALID_HANDLE;
    Device = std::move(Found->second);
    FDevices.erase(Found);
  }
  // A wait still pending on the device ends (aborted); the device is released once no call uses
  // it any more, so that it can be opened again as soon as this returns.
  std::unique_lock Guard(Device->Lock);
  Device->Closed = true;
  Device->WakeWaiter();
  Device->Idle.wait(Guard, [&] { return Device->Users == 0; });
  Guard.unlock();
  Device->Release();
  return ERROR_SUCCESS;
}

TSysError TPosixSerialApi::SetupComm(THandle Handle, std::uint32_t InQueue,
                                     std::uint32_t OutQueue) {
  TUse Device = Find(Handle);
  if (!Device) return ERROR_INVALID_HANDLE;
  // Sizes past the signed range are negative sizes of the caller.
  if (InQueue > INT_MAX || OutQueue > INT_MAX) return ERROR_INVALID_PARAMETER;
  std::lock_guard Guard(Device->Lock);
  Device->InQueue = InQueue;
  Device->OutQueue = OutQueue;
  return ERROR_SUCCESS;
}

TSysError TPosixSerialApi::SetCommState(THandle Handle, const DCB& Dcb) {
  TUse Device = Find(Handle);
  if (!Device) return ERROR_INVALID_HANDLE;
  std::lock_guard Guard(Device->Lock);
  if (const TSysError Code = posix::ApplyDcb(Device->Fd(), Dcb, Device->PseudoTerminal(),
                                             &Device->Rs485, &Device->OpenTermios))
    return Code;
  Device->Dcb = Dcb;
  return ERROR_SUCCESS;
}

TSysError TPosixSerialApi::SetCommTimeouts(THandle Handle, const COMMTIMEOUTS& Timeouts) {
  TUse Device = Find(Handle);
  if (!Device) return ERROR_INVALID_HANDLE;
  // The one combination a Windows driver refuses: reads that would both return at once and never.
  constexpr std::uint32_t Maximum = ~std::uint32_t{0};
  if (Timeouts.ReadIntervalTimeout == Maximum && Timeouts.ReadTotalTimeoutMultiplier == Maximum &&
      Timeouts.ReadTotalTimeoutConstant == Maximum)
    return ERROR_INVALID_PARAMETER;
  std::lock_guard Guard(Device->Lock);
  Device->Timeouts = Timeouts;
  return ERROR_SUCCESS;
}

TSysError TPosixSerialApi::PurgeComm(THandle Handle, std::uint32_t Flags) {
  TUse Device = Find(Handle);
  if (!Device) return ERROR_INVALID_HANDLE;
  if ((Flags & ~PurgeFlags) != 0) return ERROR_INVALID_PARAMETER;
  if ((Flags & (PURGE_TXABORT | PURGE_RXABORT)) != 0) {
    std::lock_guard Guard(Device->Lock);
    if (Device->Waiting) Device->WakeWaiter();
  }
  if ((Flags & PURGE_TXCLEAR) != 0 && ::tcflush(Device->Fd(), TCOFLUSH) != 0)
    return SysErrorFromErrno(errno);
  if ((Flags & PURGE_RXCLEAR) != 0 && ::tcflush(Device->Fd(), TCIFLUSH) != 0)
    return SysErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

TSysError TPosixSerialApi::SetCommMask(THandle Handle, std::uint32_t EventMask) {
  TUse Device = Find(Handle);
  if (!Device) return ERROR_INVALID_HANDLE;
  if ((EventMask & ~ValidEventMask) != 0) return ERROR_INVALID_PARAMETER;
  std::lock_guard Guard(Device->Lock);
  if (EventMask != 0)
    if (const TSysError Code = Device->MakeWaitSources()) return Code;
  // A new mask starts a new history, as on Windows.
  Device->EventMask = EventMask;
  Device->EventBase = ReadLineCounters(Device->Fd());
  Device->DrainArrivals();
  if (Device->Waiting) Device->WakeWaiter();
  return ERROR_SUCCESS;
}

// The events of the mask that happened since the last look (caller holds Device.Lock).
std::uint32_t TPosixSerialApi::PendingEvents(TDevice& Device, bool DataArrived) {
  const std::uint32_t Mask = Device.EventMask;
  std::uint32_t Events = 0;
  int Waiting = 0;
  if (::ioctl(Device.Fd(), FIONREAD, &Waiting) != 0) Waiting = 0;
  if (DataArrived && Waiting > 0 && (Mask & EV_RXCHAR) != 0) Events |= EV_RXCHAR;
  const bool NearlyFull = Device.InQueue > 0 && static_cast<std::uint64_t>(Waiting) * 10 >=
                                                    std::uint64_t{Device.InQueue} * 8;
  if (NearlyFull && !Device.InputNearlyFull && (Mask & EV_RX80FULL) != 0) Events |= EV_RX80FULL;
  Device.InputNearlyFull = NearlyFull;
  if ((Mask & (EV_ERR | EV_BREAK)) != 0 && Device.EventBase) {
    if (const std::optional<TLineCounters> Now = ReadLineCounters(Device.Fd())) {
      const TLineCounters& Base = *Device.EventBase;
      if (Now->Frame != Base.Frame || Now->Overrun != Base.Overrun || Now->Parity != Base.Parity ||
          Now->BufferOverrun != Base.BufferOverrun)
        Events |= Mask & EV_ERR;
      if (Now->Break != Base.Break) Events |= Mask & EV_BREAK;
      Device.EventBase = Now;
    }
  }
  return Events;
}

TSysError TPosixSerialApi::WaitCommEvent(THandle Handle, const TStopEvent& Stop,
                                         std::uint32_t& EventMask) {
  EventMask = 0;
  TUse Device = Find(Handle);
  if (!Device) return ERROR_INVALID_HANDLE;
  {
    std::lock_guard Guard(Device->Lock);
    // As on Windows: no wait without a mask, and one wait at a time.
    if (Device->EventMask == 0 || Device->Waiting) return ERROR_INVALID_PARAMETER;
    Device->Waiting = true;
  }
  struct TWaitEnd {
    TDevice& Device;
    ~TWaitEnd() {
      std::lock_guard Guard(Device.Lock);
      Device.Waiting = false;
      Device.DrainWake();
    }
  } WaitEnd{*Device};

  bool DataArrived = false;
  int Timeout = 0;  // the first look does not block: events may have come while nobody waited
  for (;;) {
    pollfd Sources[] = {{static_cast<int>(Stop.NativeHandle()), POLLIN, 0},
                        {Device->Wake(), POLLIN, 0},
                        {Device->Epoll(), POLLIN, 0}};
    if (::poll(Sources, 3, Timeout) < 0) {
      if (errno == EINTR) continue;
      return SysErrorFromErrno(errno);
    }
    if ((Sources[0].revents & POLLIN) != 0) return ERROR_OPERATION_ABORTED;
    std::lock_guard Guard(Device->Lock);
    if ((Sources[1].revents & POLLIN) != 0)
      return Device->Closed ? ERROR_OPERATION_ABORTED : ERROR_SUCCESS;
    epoll_event Arrival{};
    if ((Sources[2].revents & POLLIN) != 0 && ::epoll_wait(Device->Epoll(), &Arrival, 1, 0) == 1)
      DataArrived = DataArrived || (Arrival.events & EPOLLIN) != 0;
    if (HungUp(Device->Fd())) return ERROR_IO_DEVICE;
    EventMask = PendingEvents(*Device, DataArrived);
    if (EventMask != 0) return ERROR_SUCCESS;
    DataArrived = false;
    Timeout = -1;
  }
}

TSysError TPosixSerialApi::ClearCommError(THandle Handle, std::uint32_t& Errors, COMSTAT& Stat) {
  Errors = 0;
  Stat = COMSTAT{};
  TUse Device = Find(Handle);
  if (!Device) return ERROR_INVALID_HANDLE;
  int Input = 0, Output = 0;
  if (::ioctl(Device->Fd(), FIONREAD, &Input) != 0) return SysErrorFromErrno(errno);
  if (::ioctl(Device->Fd(), TIOCOUTQ, &Output) != 0) return SysErrorFromErrno(errno);
  Stat.cbInQue = static_cast<std::uint32_t>(Input);
  Stat.cbOutQue = static_cast<std::uint32_t>(Output);
  std::lock_guard Guard(Device->Lock);
  if (!Device->ErrorBase) return ERROR_SUCCESS;
  const std::optional<TLineCounters> Now = ReadLineCounters(Device->Fd());
  if (!Now) return ERROR_SUCCESS;
  const TLineCounters& Base = *Device->ErrorBase;
  if (Now->Frame != Base.Frame) Errors |= CE_FRAME;
  if (Now->Overrun != Base.Overrun) Errors |= CE_OVERRUN;
  if (Now->Parity != Base.Parity) Errors |= CE_RXPARITY;
  if (Now->Break != Base.Break) Errors |= CE_BREAK;
  if (Now->BufferOverrun != Base.BufferOverrun) Errors |= CE_RXOVER;
  Device->ErrorBase = Now;
  return ERROR_SUCCESS;
}

TSysError TPosixSerialApi::GetCommModemStatus(THandle Handle, std::uint32_t& ModemStatus) {
  ModemStatus = 0;
  TUse Device = Find(Handle);
  if (!Device) return ERROR_INVALID_HANDLE;
  int Lines = 0;
  if (::ioctl(Device->Fd(), TIOCMGET, &Lines) != 0) {
    // No modem lines (a pseudo-terminal): nothing is on.
    return errno == ENOTTY || errno == EINVAL ? ERROR_SUCCESS : SysErrorFromErrno(errno);
  }
  if ((Lines & TIOCM_CTS) != 0) ModemStatus |= MS_CTS_ON;
  if ((Lines & TIOCM_DSR) != 0) ModemStatus |= MS_DSR_ON;
  if ((Lines & TIOCM_RI) != 0) ModemStatus |= MS_RING_ON;
  if ((Lines & TIOCM_CD) != 0) ModemStatus |= MS_RLSD_ON;
  return ERROR_SUCCESS;
}

}  // namespace

TSerialApi& OperatingSystemSerialApi() {
  static TPosixSerialApi Api;
  return Api;
}

}  // namespace platform
