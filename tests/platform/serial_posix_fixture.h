// The fixture of the Linux serial layer's suites: a real pseudo-terminal named COM7 that each test
// opens itself, and the port's handle, closed again after the test; and waits for port events that
// fail the test instead of hanging it. The kernel's termios2 is read back on the port side, so the
// suites use <asm/termbits.h> and never <termios.h>.
#pragma once

#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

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
