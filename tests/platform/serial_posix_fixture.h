// The fixture of the Linux serial layer's suites: a real pseudo-terminal named COM7 that each test
// opens itself, and the port's handle, closed again after the test; waits for port events that
// fail the test instead of hanging it; and scripted answers to the ioctls with which the layer
// watches a device, for what a pseudo-terminal cannot show. The kernel's termios2 is read back on
// the port side, so the suites use <asm/termbits.h> and never <termios.h>.
#pragma once

#include <asm/termbits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/posix/serial_ioctls.h"
#include "platform/serial_os.h"
#include "tests/fakes/pty_pair.h"

namespace serial_posix_test {

using namespace platform;
using namespace std::chrono_literals;

// How long a test waits for something that should come at once before it fails.
inline constexpr std::chrono::milliseconds WaitLimit = 5s;

// Repeats Done until it holds, for at most WaitLimit.
inline bool Eventually(const std::function<bool()>& Done) {
  const auto Deadline = std::chrono::steady_clock::now() + WaitLimit;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > Deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct TWaitResult {
  TSysError Code;
  std::uint32_t Events;
};

// A WaitCommEvent running in a thread of its own, with a stop event of its own. A wait that does
// not return in time fails the test and is ended through its stop event, so that no thread stays
// blocked; one that does not end even then stops the suite (a hang would stop it for good).
class TPendingWait {
 public:
  TPendingWait(TSerialApi& Api, THandle Handle) : FStop(std::make_shared<TStopEvent>()) {
    FResult = std::async(std::launch::async, [&Api, Handle, Stop = FStop] {
      std::uint32_t Events = 0xDEAD;
      const TSysError Code = Api.WaitCommEvent(Handle, *Stop, Events);
      return TWaitResult{Code, Events};
    });
  }
  TPendingWait(TPendingWait&&) = default;
  ~TPendingWait() {
    if (FResult.valid()) End();
  }

  bool Returned() { return FResult.wait_for(0ms) == std::future_status::ready; }
  bool ReturnsWithin(std::chrono::milliseconds Time) {
    return FResult.wait_for(Time) == std::future_status::ready;
  }
  // The wait's result; ERROR_OPERATION_ABORTED after a failure for a wait that did not return.
  TWaitResult Get() {
    if (!ReturnsWithin(WaitLimit)) {
      ADD_FAILURE() << "WaitCommEvent did not return";
      return End();
    }
    return FResult.get();
  }

 private:
  TWaitResult End() {
    FStop->Set();
    if (!ReturnsWithin(WaitLimit)) {
      ADD_FAILURE() << "WaitCommEvent did not end on its stop event either";
      std::fflush(nullptr);
      std::_Exit(1);
    }
    return FResult.get();
  }

  std::shared_ptr<TStopEvent> FStop;
  std::future<TWaitResult> FResult;
};

// Scripted answers to the layer's device ioctls (serial_ioctls.h) for one pseudo-terminal: its
// driver's counters, its modem lines and, when set, its input count; every other device gets the
// system's. In place while the object lives, which covers the port's opening to its closing.
class TScriptedIoctls {
 public:
  struct TState {
    serial_icounter_struct Counts{};
    int Lines = 0;              // TIOCM_CTS ..
    bool HasCounters = true;    // else TIOCGICOUNT fails, as on a driver without counters
    bool HasModemLines = true;  // else TIOCMGET and TIOCMIWAIT fail, as on a pseudo-terminal
    std::optional<int> Queued;  // FIONREAD; unset: the terminal's own count
  };

  // Device: any descriptor of the pseudo-terminal; the port's own is known by its device number.
  explicit TScriptedIoctls(int Device) : FWake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    struct stat Info {};
    EXPECT_EQ(::fstat(Device, &Info), 0);
    FDevice = Info.st_rdev;
    Instance = this;
    FPrevious = posix::SetSerialIoctls(&Table);
  }
  TScriptedIoctls(const TScriptedIoctls&) = delete;
  TScriptedIoctls& operator=(const TScriptedIoctls&) = delete;
  ~TScriptedIoctls() {
    posix::SetSerialIoctls(FPrevious);
    Instance = nullptr;
    ::close(FWake);
  }

  // Changes what the driver reports; a pending TIOCMIWAIT returns once a counter it waits on
  // has moved.
  void Change(const std::function<void(TState&)>& Edit) {
    {
      std::lock_guard Guard(FLock);
      Edit(FState);
    }
    const std::uint64_t One = 1;
    (void)!::write(FWake, &One, sizeof One);
  }
  // Whether a TIOCMIWAIT is blocked now, waiting at most WaitLimit for one.
  bool ModemWaitPending() {
    std::unique_lock Guard(FLock);
    return FWaitersChanged.wait_for(Guard, WaitLimit, [&] { return FModemWaiters > 0; });
  }

 private:
  // The script when Fd is its device, else nullptr.
  static TScriptedIoctls* For(int Fd) {
    TScriptedIoctls* Self = Instance.load();
    struct stat Info {};
    if (Self == nullptr || ::fstat(Fd, &Info) != 0 || !S_ISCHR(Info.st_mode)) return nullptr;
    return Info.st_rdev == Self->FDevice ? Self : nullptr;
  }
  static int Fail(int Errno) {
    errno = Errno;
    return -1;
  }
  static const posix::TSerialIoctls& System() { return posix::SystemSerialIoctls(); }

  static int InputCount(int Fd, int* Count) {
    if (TScriptedIoctls* Self = For(Fd)) {
      std::lock_guard Guard(Self->FLock);
      if (Self->FState.Queued) {
        *Count = *Self->FState.Queued;
        return 0;
      }
    }
    return System().InputCount(Fd, Count);
  }
  static int Counters(int Fd, serial_icounter_struct* Counts) {
    TScriptedIoctls* Self = For(Fd);
    if (Self == nullptr) return System().Counters(Fd, Counts);
    std::lock_guard Guard(Self->FLock);
    if (!Self->FState.HasCounters) return Fail(EINVAL);
    *Counts = Self->FState.Counts;
    return 0;
  }
  static int ModemLines(int Fd, int* Lines) {
    TScriptedIoctls* Self = For(Fd);
    if (Self == nullptr) return System().ModemLines(Fd, Lines);
    std::lock_guard Guard(Self->FLock);
    if (!Self->FState.HasModemLines) return Fail(ENOTTY);
    *Lines = Self->FState.Lines;
    return 0;
  }
  // As the kernel's: returns when a change counter of one of Lines has moved since the call.
  // It blocks in poll(), so that the layer's wake signal interrupts it as it does the real wait.
  static int WaitModemLines(int Fd, int Lines) {
    TScriptedIoctls* Script = For(Fd);
    if (Script == nullptr) return System().WaitModemLines(Fd, Lines);
    TScriptedIoctls& Self = *Script;
    std::unique_lock Guard(Self.FLock);
    if (!Self.FState.HasModemLines) return Fail(ENOTTY);
    const serial_icounter_struct Start = Self.FState.Counts;
    const auto Moved = [&] {
      const serial_icounter_struct& Now = Self.FState.Counts;
      return ((Lines & TIOCM_CTS) != 0 && Now.cts != Start.cts) ||
             ((Lines & TIOCM_DSR) != 0 && Now.dsr != Start.dsr) ||
             ((Lines & TIOCM_RNG) != 0 && Now.rng != Start.rng) ||
             ((Lines & TIOCM_CD) != 0 && Now.dcd != Start.dcd);
    };
    ++Self.FModemWaiters;
    Self.FWaitersChanged.notify_all();
    int Result = 0;
    while (!Moved()) {
      Guard.unlock();
      pollfd Wake{Self.FWake, POLLIN, 0};
      const int Ready = ::poll(&Wake, 1, -1);
      const int Errno = errno;
      std::uint64_t Count;
      (void)!::read(Self.FWake, &Count, sizeof Count);
      Guard.lock();
      if (Ready < 0) {
        Result = Fail(Errno);
        break;
      }
    }
    --Self.FModemWaiters;
    return Result;
  }

  static inline std::atomic<TScriptedIoctls*> Instance{nullptr};
  static constexpr posix::TSerialIoctls Table = {InputCount, Counters, ModemLines, WaitModemLines};

  dev_t FDevice = 0;
  int FWake;
  const posix::TSerialIoctls* FPrevious = nullptr;
  std::mutex FLock;
  std::condition_variable FWaitersChanged;
  TState FState;
  int FModemWaiters = 0;
};

// The line settings of the main window's port.
inline DCB DesignDcb() {
  DCB Dcb{};
  Dcb.DCBlength = sizeof Dcb;
  Dcb.BaudRate = 115200;
  Dcb.fBinary = 1;
  Dcb.fOutxCtsFlow = 1;
  Dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  Dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  Dcb.XonLim = Dcb.XoffLim = 2048;
  Dcb.ByteSize = 8;
  Dcb.Parity = NOPARITY;
  Dcb.StopBits = ONESTOPBIT;
  Dcb.XonChar = 17;
  Dcb.XoffChar = 19;
  return Dcb;
}

inline termios2 ReadTermios(int Fd) {
  termios2 T{};
  EXPECT_EQ(::ioctl(Fd, TCGETS2, &T), 0) << std::strerror(errno);
  return T;
}

class SerialPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FPort = std::make_unique<fakes::TPtyPort>("COM7");
    FOriginal = ReadTermios(Slave());
  }
  void TearDown() override {
    if (FHandle != INVALID_HANDLE_VALUE) Api().CloseHandle(FHandle);
  }

  static TSerialApi& Api() { return OperatingSystemSerialApi(); }
  const std::string& FileName() const { return FPort->FileName(); }
  int Master() { return FPort->Pty().Master(); }
  int Slave() { return FPort->Pty().Slave(); }
  const std::string& SlavePath() { return FPort->Pty().SlavePath(); }

  // Opens COM7 into FHandle (closed again by TearDown).
  void Open() {
    ASSERT_EQ(Api().CreateFileA(FileName(), FHandle), ERROR_SUCCESS);
    ASSERT_NE(FHandle, INVALID_HANDLE_VALUE);
  }
  void Close() {
    ASSERT_EQ(Api().CloseHandle(FHandle), ERROR_SUCCESS);
    FHandle = INVALID_HANDLE_VALUE;
  }
  TSysError TryOpen() {
    THandle Handle = 12345;
    const TSysError Code = Api().CreateFileA(FileName(), Handle);
    if (Code == ERROR_SUCCESS) {
      Api().CloseHandle(Handle);
    } else {
      EXPECT_EQ(Handle, INVALID_HANDLE_VALUE);
    }
    return Code;
  }
  void WriteFromFarEnd(const char* Text) {
    ASSERT_EQ(::write(Master(), Text, std::strlen(Text)), static_cast<ssize_t>(std::strlen(Text)));
  }
  // The bytes waiting on the terminal, as the kernel counts them (never scripted).
  int TerminalCount() {
    int Count = -1;
    EXPECT_EQ(::ioctl(Slave(), FIONREAD, &Count), 0);
    return Count;
  }
  // Writes Count bytes from the far end and waits until they have reached the port's queue.
  void ArriveFromFarEnd(std::size_t Count) {
    const int Before = TerminalCount();
    const std::string Bytes(Count, 'x');
    ASSERT_EQ(::write(Master(), Bytes.data(), Count), static_cast<ssize_t>(Count));
    ASSERT_TRUE(Eventually([&] { return TerminalCount() == Before + static_cast<int>(Count); }))
        << TerminalCount();
  }
  // Reads every byte waiting on the port, as another reader of the terminal would.
  void TakeAsAnotherReader() {
    char Bytes[4096];
    for (int Waiting; (Waiting = TerminalCount()) > 0;)
      ASSERT_GT(::read(Slave(), Bytes, std::min<std::size_t>(Waiting, sizeof Bytes)), 0);
  }
  // A WaitCommEvent on the port in another thread.
  TPendingWait WaitInThread() { return TPendingWait(Api(), FHandle); }
  // A WaitCommEvent on the port, bounded.
  TWaitResult WaitNow() { return WaitInThread().Get(); }
  std::uint32_t InputCount() {
    std::uint32_t Errors = 0;
    COMSTAT Stat{};
    EXPECT_EQ(Api().ClearCommError(FHandle, Errors, Stat), ERROR_SUCCESS);
    return Stat.cbInQue;
  }
  bool LockFolderUsable() {
    struct stat Info {};
    return ::stat("/run/lock", &Info) == 0 && S_ISDIR(Info.st_mode) &&
           ::access("/run/lock", W_OK) == 0;
  }

  std::unique_ptr<fakes::TPtyPort> FPort;
  termios2 FOriginal{};
  THandle FHandle = INVALID_HANDLE_VALUE;
};

}  // namespace serial_posix_test
