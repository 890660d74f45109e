// The fixture of the Linux serial layer's suites: a real pseudo-terminal named COM7 that each test
// opens itself, and the port's handle, closed again after the test. The kernel's termios2 is read
// back on the port side, so the suites use <asm/termbits.h> and never <termios.h>.
#pragma once

#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/serial_os.h"
#include "tests/fakes/pty_pair.h"

namespace serial_posix_test {

using namespace platform;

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
