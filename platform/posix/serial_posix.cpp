// Linux: the serial layer on terminal devices. A handle indexes a table of open devices; each
// device keeps what Windows keeps in its driver (DCB, timeouts, queue sizes, event mask) and is
// claimed against every convention Linux programs use (flock, TIOCEXCL, UUCP lock file).
//
// What each event of WaitCommEvent rests on here:
//   EV_RXCHAR    an arrival of data: the terminal in an edge-triggered epoll set, so bytes left
//                unread are no new event (the component reads only when asked; a level-triggered
//                wait for "readable" would wake forever). New settings (TCSETS2) wake the
//                terminal's readers too, so after our own SetCommState a wake counts only when
//                the input count grew; unchanged settings are not written at all
//   EV_RX80FULL  the input count reaching 80 % of the smaller of the queue size given to
//                SetupComm and the 4095 bytes a Linux terminal buffers (with 8192 the mark
//                would otherwise never be reached); looked at on every wake, once per crossing
//                (see ReachedInputMark for when it is armed again)
//   EV_ERR       a change of the frame, overrun, parity or buffer-overrun counters (TIOCGICOUNT),
//   EV_BREAK     or of the break counter, looked at on every wake; a received break or error
//                arrives as data too, which wakes the wait. No counters (a pseudo-terminal): none
//   EV_CTS, EV_DSR, EV_RING, EV_RLSD
//                TIOCMIWAIT in a helper thread, woken for stopping by a real-time signal
//                (signal_wake.h); a driver without modem lines (a pseudo-terminal) gives none
//   EV_TXEMPTY   not delivered: Linux tells no one when the output queue drains, short of a
//                thread blocked in tcdrain, and TIOCOUTQ means nothing on a pseudo-terminal
//   EV_RXFLAG    not delivered: a terminal cannot be peeked, so the event character cannot be
//                seen without consuming input that belongs to the application
// The ioctls that watch the device go through serial_ioctls.h, where tests script them.
// The wait blocks in one poll() with no time limit: no periodic wake-ups. A line that has hung up
// (POLLHUP, POLLERR, POLLNVAL) or a helper that met EIO fails every wait at once with
// ERROR_IO_DEVICE, so a caller stops watching instead of spinning.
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

#include <algorithm>
#include <atomic>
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
#include "platform/posix/serial_ioctls.h"
#include "platform/posix/signal_wake.h"
#include "platform/posix/termios_map.h"
#include "platform/posix/uucp_lock.h"
#include "platform/serial_os.h"

namespace platform {
namespace {

constexpr std::string_view DevicePrefix = "\\\\.\\";

// Every event bit a Windows driver accepts in a mask (EV_RXCHAR .. EV_EVENT2).
constexpr std::uint32_t ValidEventMask = 0x1FFF;
constexpr std::uint32_t PurgeFlags = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr std::uint32_t ModemEventMask = EV_CTS | EV_DSR | EV_RING | EV_RLSD;

// Tags of the entries of a device's epoll set.
constexpr std::uint64_t LineTag = 0, WakeTag = 1, StopTag = std::uint64_t{1} << 32;

// What a Linux terminal buffers on input (N_TTY_BUF_SIZE less the byte it keeps free).
constexpr std::uint64_t TerminalInputBuffer = 4095;

// Unix98 pseudo-terminal slaves use majors 136 to 143.
constexpr unsigned PtySlaveMajorFirst = 136, PtySlaveMajorLast = 143;

// The driver's counters of received bytes, line errors and modem-line changes, where it keeps
// them (a pseudo-terminal does not). They only grow, wrapping around; differences are taken
// unsigned.
struct TCounters {
  std::uint32_t Rx, Frame, Overrun, Parity, Break, BufferOverrun, Cts, Dsr, Ring, Rlsd;
};

std::optional<TCounters> ReadCounters(int Fd) {
  serial_icounter_struct C{};
  if (posix::SerialIoctls().Counters(Fd, &C) != 0) return std::nullopt;
  const auto U = [](int Value) { return static_cast<std::uint32_t>(Value); };
  return TCounters{U(C.rx),          U(C.frame), U(C.overrun), U(C.parity), U(C.brk),
                   U(C.buf_overrun), U(C.cts),   U(C.dsr),     U(C.rng),    U(C.dcd)};
}

// Bytes waiting in the input queue; nullopt when the driver cannot tell.
std::optional<std::uint32_t> InputCount(int Fd) {
  int Count = 0;
  if (posix::SerialIoctls().InputCount(Fd, &Count) != 0 || Count < 0) return std::nullopt;
  return static_cast<std::uint32_t>(Count);
}

// One open device. The descriptors are set while opening and released, in reverse order, when
// the handle is closed (or the opening fails half way).
class TDevice {
 public:
  TDevice() = default;
  TDevice(const TDevice&) = delete;
  TDevice& operator=(const TDevice&) = delete;
  ~TDevice() { Release(); }

  // Watches the modem lines of Mask (EV_CTS ..) until StopModemWatch; nothing on a driver
  // without modem lines or without a wake signal.
  void StartModemWatch(std::uint32_t Mask);
  void StopModemWatch() noexcept {
    std::lock_guard Guard(WatchLock);
    FModemWatch.Stop();
  }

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
  // Forgets data arrivals seen so far. One look takes every ready entry of the set at once; the
  // other entries (the wake-up, a waiter's stop event) are level-triggered and stay reported.
  void DrainArrivals() noexcept {
    if (FEpoll < 0) return;
    epoll_event Events[4];
    (void)::epoll_wait(FEpoll, Events, 4, 0);
  }

  int Fd() const { return FFd; }
  int Epoll() const { return FEpoll; }
  int Wake() const { return FWake; }
  bool PseudoTerminal() const { return FPseudoTerminal; }

  // Settings writes, counted as they start and as they end (under Lock): a wake of the line that
  // a wait takes may be one of theirs when a write started before it and had not ended before the
  // previous one.
  std::atomic<std::uint64_t> SettingsStarted{0}, SettingsDone{0};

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
  std::uint64_t MaskGeneration = 0;  // a wait ends when a new mask is set
  std::uint32_t ModemEvents = 0;     // reported by the modem watch, not yet waited for
  bool Vanished = false;             // hung up, or the modem watch met EIO: gone for good
  bool WakeWatched = false;          // the wake-up is in the epoll set
  bool InputNearlyFull = false;      // EV_RX80FULL given, not yet armed again
  std::uint32_t LastQueued = 0;      // the input count at the wait's last look
  // SettingsDone as it was before the wait that last took a wake of the line.
  std::uint64_t DoneBeforeLineWake = 0;
  std::optional<TCounters> ErrorBase, EventBase;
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
  std::mutex WatchLock;  // orders starting and stopping the modem watch
  posix::TSignalWokenThread FModemWatch;
};

void TDevice::StartModemWatch(std::uint32_t Mask) {
  std::lock_guard Guard(WatchLock);
  FModemWatch.Stop();
  if ((Mask & ModemEventMask) == 0) return;
  int Lines = 0;
  // ENOTTY: no modem lines (a pseudo-terminal).
  if (posix::SerialIoctls().ModemLines(FFd, &Lines) != 0) return;
  int Wanted = 0;
  if ((Mask & EV_CTS) != 0) Wanted |= TIOCM_CTS;
  if ((Mask & EV_DSR) != 0) Wanted |= TIOCM_DSR;
  if ((Mask & EV_RING) != 0) Wanted |= TIOCM_RNG;
  if ((Mask & EV_RLSD) != 0) Wanted |= TIOCM_CD;
  FModemWatch.Start([this, Wanted, Mask, Lines](const std::atomic<bool>& Stopping) mutable {
    const posix::TSerialIoctls& Io = posix::SerialIoctls();
    std::optional<TCounters> Counters = ReadCounters(FFd);
    while (!Stopping.load()) {
      if (Io.WaitModemLines(FFd, Wanted) != 0) {
        if (errno == EINTR) continue;
        if (errno == EIO) {  // the adapter was pulled out
          std::lock_guard Guard(Lock);
          Vanished = true;
          WakeWaiter();
        }
        return;  // a driver without the wait reports no modem events
      }
      // The counters catch a line that changed and changed back; the levels serve without them.
      std::uint32_t Changed = 0;
      const std::optional<TCounters> Now = ReadCounters(FFd);
      int NowLines = 0;
      (void)Io.ModemLines(FFd, &NowLines);
      if (Counters && Now) {
        if (Now->Cts != Counters->Cts) Changed |= EV_CTS;
        if (Now->Dsr != Counters->Dsr) Changed |= EV_DSR;
        if (Now->Ring != Counters->Ring) Changed |= EV_RING;
        if (Now->Rlsd != Counters->Rlsd) Changed |= EV_RLSD;
      } else {
        const int Flipped = NowLines ^ Lines;
        if ((Flipped & TIOCM_CTS) != 0) Changed |= EV_CTS;
        if ((Flipped & TIOCM_DSR) != 0) Changed |= EV_DSR;
        if ((Flipped & TIOCM_RNG) != 0) Changed |= EV_RING;
        if ((Flipped & TIOCM_CD) != 0) Changed |= EV_RLSD;
      }
      Counters = Now;
      Lines = NowLines;
      if ((Changed & Mask) == 0) continue;
      std::lock_guard Guard(Lock);
      ModemEvents |= Changed & Mask;
      WakeWaiter();
    }
  });
}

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
  // Errors count from here; a driver without counters (a pseudo-terminal) reports none.
  ErrorBase = EventBase = ReadCounters(FFd);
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
  StopModemWatch();  // before the descriptor it blocks on is closed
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
  TSysError ReadFile(THandle Handle, void* Buffer, std::uint32_t Count,
                     std::uint32_t& Read) override;

 private:
  TUse Find(THandle Handle) {
    std::lock_guard Guard(FTableLock);
    const auto Found = FDevices.find(Handle);
    return TUse(Found != FDevices.end() ? Found->second : nullptr);
  }
  std::uint32_t PendingEvents(TDevice& Device, bool LineWoke, bool SettingsMayHaveWoken);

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
  // Writing the settings wakes the line's readers, which is no arrival of data.
  ++Device->SettingsStarted;
  const TSysError Code = posix::ApplyDcb(Device->Fd(), Dcb, Device->PseudoTerminal(),
                                         &Device->Rs485, &Device->OpenTermios);
  ++Device->SettingsDone;
  if (Code != ERROR_SUCCESS) return Code;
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
  // The abort flags have no transfer to end (every transfer here is synchronous); as on Windows
  // they do not end a pending WaitCommEvent.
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
  {
    std::lock_guard Guard(Device->Lock);
    if (EventMask != 0)
      if (const TSysError Code = Device->MakeWaitSources()) return Code;
    // A new mask starts a new history and ends a pending wait, as on Windows.
    Device->EventMask = EventMask;
    ++Device->MaskGeneration;
    Device->ModemEvents = 0;
    Device->EventBase = ReadCounters(Device->Fd());
    Device->DrainArrivals();
    Device->DoneBeforeLineWake = Device->SettingsDone.load();
    // Arrivals count from what is queued now.
    if (EventMask != 0) Device->LastQueued = InputCount(Device->Fd()).value_or(0);
    if (Device->Waiting) Device->WakeWaiter();
  }
  Device->StartModemWatch(EventMask);
  return ERROR_SUCCESS;
}

// Whether the input queue has reached the 80 % mark since the last look, which found Device's
// LastQueued bytes (caller holds Device.Lock). The event comes once per crossing: it is armed
// again only where the layer can tell that the queue may have dropped below the mark since:
//   - the look finds it below the mark;
//   - with the driver's receive counters: the bytes taken from the queue (the last count, plus
//     those received since, less those queued now) could have taken it below the mark. A full
//     queue is left out: the driver then holds back what it received, which would pass for bytes
//     taken;
//   - without counters (a pseudo-terminal): data arrived and the count did not grow, so another
//     reader took bytes. How many it took cannot be seen: a reader that emptied the queue before
//     a larger burst refilled it goes unnoticed, and one that took a few bytes from a queue that
//     stayed above the mark counts as a crossing.
bool ReachedInputMark(TDevice& Device, std::uint32_t Queued, bool Arrived,
                      const std::optional<TCounters>& Counters) {
  // The mark stands against what the terminal can hold at all, whatever queue size was asked.
  const std::int64_t Capacity = Device.InQueue > 0
                                    ? std::min<std::int64_t>(Device.InQueue, TerminalInputBuffer)
                                    : TerminalInputBuffer;
  const auto Below = [&](std::int64_t Count) { return Count * 10 < Capacity * 8; };
  if (Below(Queued)) {
    Device.InputNearlyFull = false;
    return false;
  }
  // A last look that found the queue below the mark (the one of a new mask, say) armed it again.
  if (Device.InputNearlyFull && !Below(Device.LastQueued)) {
    bool MayHaveDropped = false;
    if (Counters && Device.EventBase) {
      const TCounters& Base = *Device.EventBase;
      // Bytes the driver dropped for want of room were counted as received too.
      const std::uint32_t Rx = Counters->Rx - Base.Rx;
      const std::uint32_t Dropped = Counters->BufferOverrun - Base.BufferOverrun;
      const std::int64_t Taken = std::int64_t{Device.LastQueued} + Rx - Dropped - Queued;
      MayHaveDropped = Queued < TerminalInputBuffer && Below(Device.LastQueued - Taken);
    } else {
      MayHaveDropped = Arrived && Queued <= Device.LastQueued;
    }
    if (!MayHaveDropped) return false;
  }
  Device.InputNearlyFull = true;
  return true;
}

// The events of the mask that happened since the last look (caller holds Device.Lock). LineWoke:
// the line reported data ready since the last look; SettingsMayHaveWoken: our settings may have
// woken it.
std::uint32_t TPosixSerialApi::PendingEvents(TDevice& Device, bool LineWoke,
                                             bool SettingsMayHaveWoken) {
  const std::uint32_t Mask = Device.EventMask;
  std::uint32_t Events = 0;
  std::optional<std::uint32_t> Queued;
  if (LineWoke || (Mask & EV_RX80FULL) != 0) Queued = InputCount(Device.Fd());
  std::optional<TCounters> Counters;
  if (Device.EventBase && (Mask & (EV_ERR | EV_BREAK | EV_RX80FULL)) != 0)
    Counters = ReadCounters(Device.Fd());

  // A character was received: reported on its arrival, as Windows does, whether or not it is
  // still unread. New settings wake the line's readers too: such a wake is an arrival only when
  // the count grew. Any other wake is one, even when another reader kept the count from growing.
  const bool Arrived =
      LineWoke && (!SettingsMayHaveWoken || (Queued && *Queued > Device.LastQueued));
  if (Arrived) Events |= Mask & EV_RXCHAR;
  if ((Mask & EV_RX80FULL) != 0 && Queued && ReachedInputMark(Device, *Queued, Arrived, Counters))
    Events |= EV_RX80FULL;
  if (Counters) {
    const TCounters& Base = *Device.EventBase;
    if (Counters->Frame != Base.Frame || Counters->Overrun != Base.Overrun ||
        Counters->Parity != Base.Parity || Counters->BufferOverrun != Base.BufferOverrun)
      Events |= Mask & EV_ERR;
    if (Counters->Break != Base.Break) Events |= Mask & EV_BREAK;
    Device.EventBase = Counters;
  }
  if (Queued) Device.LastQueued = *Queued;
  Events |= Device.ModemEvents & Mask;
  Device.ModemEvents = 0;
  return Events;
}

TSysError TPosixSerialApi::WaitCommEvent(THandle Handle, const TStopEvent& Stop,
                                         std::uint32_t& EventMask) {
  EventMask = 0;
  TUse Device = Find(Handle);
  if (!Device) return ERROR_INVALID_HANDLE;
  std::uint64_t Generation;
  {
    std::lock_guard Guard(Device->Lock);
    // As on Windows: no wait without a mask, and one wait at a time.
    if (Device->EventMask == 0 || Device->Waiting) return ERROR_INVALID_PARAMETER;
    Device->Waiting = true;
    Generation = Device->MaskGeneration;
  }
  struct TWaitEnd {
    TDevice& Device;
    ~TWaitEnd() {
      std::lock_guard Guard(Device.Lock);
      Device.Waiting = false;
    }
  } WaitEnd{*Device};

  // The wait blocks in the device's epoll set itself, so that an arrival wakes it directly. The
  // set holds the line (edge-triggered), the device's wake-up and the stop events of waits,
  // tagged with their descriptor: the caller's stays registered for its next wait (a monitor
  // passes the same one every time), a closed one leaves the set by itself, and one still open
  // but no longer waited on is removed when it turns up.
  const int StopFd = static_cast<int>(Stop.NativeHandle());
  epoll_event Watch{};
  Watch.events = EPOLLIN;
  Watch.data.u64 = WakeTag;
  if (!Device->WakeWatched) {
    if (::epoll_ctl(Device->Epoll(), EPOLL_CTL_ADD, Device->Wake(), &Watch) != 0 && errno != EEXIST)
      return SysErrorFromErrno(errno);
    Device->WakeWatched = true;
  }
  Watch.data.u64 = StopTag | static_cast<std::uint32_t>(StopFd);
  if (::epoll_ctl(Device->Epoll(), EPOLL_CTL_MOD, StopFd, &Watch) != 0 &&
      (errno != ENOENT || ::epoll_ctl(Device->Epoll(), EPOLL_CTL_ADD, StopFd, &Watch) != 0))
    return SysErrorFromErrno(errno);

  int Timeout = 0;  // the first look does not block: events may have come while nobody waited
  for (;;) {
    const std::uint64_t SettingsDoneBefore = Device->SettingsDone.load();
    epoll_event Ready[3];
    const int Count = ::epoll_wait(Device->Epoll(), Ready, 3, Timeout);
    if (Count < 0) {
      if (errno == EINTR) continue;
      return SysErrorFromErrno(errno);
    }
    bool Woken = false;
    std::uint32_t Line = 0;
    for (int I = 0; I < Count; ++I) {
      const std::uint64_t Tag = Ready[I].data.u64;
      if (Tag == LineTag) Line |= Ready[I].events;
      if (Tag == WakeTag) Woken = true;
      if ((Tag & StopTag) == 0) continue;
      const int Fd = static_cast<int>(Tag & 0xFFFFFFFFu);
      if (Fd == StopFd) return ERROR_OPERATION_ABORTED;  // a stop wins
      (void)::epoll_ctl(Device->Epoll(), EPOLL_CTL_DEL, Fd, nullptr);
    }
    std::lock_guard Guard(Device->Lock);
    // The line's wake covers what happened since the wait that last took one.
    const bool LineWoke = (Line & EPOLLIN) != 0;
    bool SettingsMayHaveWoken = false;
    if (LineWoke) {
      SettingsMayHaveWoken = Device->SettingsStarted.load() > Device->DoneBeforeLineWake;
      Device->DoneBeforeLineWake = SettingsDoneBefore;
    }
    // The wake-up only says "look again"; what happened is in the device's state. A wake-up that
    // comes after this drain stays readable for the next look.
    if (Woken) Device->DrainWake();
    if (Device->Closed) return ERROR_OPERATION_ABORTED;
    if (Device->MaskGeneration != Generation) return ERROR_SUCCESS;
    // A hang-up is reported once, as an edge; it stays recorded for every later wait.
    if ((Line & (EPOLLHUP | EPOLLERR)) != 0) Device->Vanished = true;
    // The line is asked directly only at the first look: a hang-up from before this wait was
    // reported to nobody. Later wakes come through the epoll set, which reports it.
    if (Timeout == 0 && HungUp(Device->Fd())) Device->Vanished = true;
    if (Device->Vanished) return ERROR_IO_DEVICE;
    EventMask = PendingEvents(*Device, LineWoke, SettingsMayHaveWoken);
    if (EventMask != 0) return ERROR_SUCCESS;
    Timeout = -1;
  }
}

TSysError TPosixSerialApi::ClearCommError(THandle Handle, std::uint32_t& Errors, COMSTAT& Stat) {
  Errors = 0;
  Stat = COMSTAT{};
  TUse Device = Find(Handle);
  if (!Device) return ERROR_INVALID_HANDLE;
  int Input = 0, Output = 0;
  if (posix::SerialIoctls().InputCount(Device->Fd(), &Input) != 0) return SysErrorFromErrno(errno);
  // TIOCOUTQ means nothing on a pseudo-terminal; it is not asked there.
  if (!Device->PseudoTerminal() && ::ioctl(Device->Fd(), TIOCOUTQ, &Output) != 0)
    return SysErrorFromErrno(errno);
  Stat.cbInQue = static_cast<std::uint32_t>(Input);
  Stat.cbOutQue = static_cast<std::uint32_t>(Output);
  std::lock_guard Guard(Device->Lock);
  if (!Device->ErrorBase) return ERROR_SUCCESS;
  const std::optional<TCounters> Now = ReadCounters(Device->Fd());
  if (!Now) return ERROR_SUCCESS;
  const TCounters& Base = *Device->ErrorBase;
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
  if (posix::SerialIoctls().ModemLines(Device->Fd(), &Lines) != 0) {
    // No modem lines (a pseudo-terminal): nothing is on.
    return errno == ENOTTY || errno == EINVAL ? ERROR_SUCCESS : SysErrorFromErrno(errno);
  }
  if ((Lines & TIOCM_CTS) != 0) ModemStatus |= MS_CTS_ON;
  if ((Lines & TIOCM_DSR) != 0) ModemStatus |= MS_DSR_ON;
  if ((Lines & TIOCM_RI) != 0) ModemStatus |= MS_RING_ON;
  if ((Lines & TIOCM_CD) != 0) ModemStatus |= MS_RLSD_ON;
  return ERROR_SUCCESS;
}

TSysError TPosixSerialApi::ReadFile(THandle Handle, void* Buffer, std::uint32_t Count,
                                    std::uint32_t& Read) {
  Read = 0;
  TUse Device = Find(Handle);
  if (!Device) return ERROR_INVALID_HANDLE;
  if (Count == 0) return ERROR_SUCCESS;
  // The descriptor does not block: a read takes what has arrived, and nothing when nothing has.
  const std::size_t Wanted = std::min<std::size_t>(Count, SSIZE_MAX);
  for (;;) {
    const ssize_t Got = ::read(Device->Fd(), Buffer, Wanted);
    // Nothing read is no data, or a line that has hung up, which fails as the waits do.
    if (Got == 0 && HungUp(Device->Fd())) return ERROR_IO_DEVICE;
    if (Got >= 0) {
      Read = static_cast<std::uint32_t>(Got);
      return ERROR_SUCCESS;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ERROR_SUCCESS;
    return SysErrorFromErrno(errno);
  }
}

}  // namespace

TSerialApi& OperatingSystemSerialApi() {
  static TPosixSerialApi Api;
  return Api;
}

}  // namespace platform
