// The Win32 serial layer through its TSerialApi calls. The cases on a real port run where the
// test script has mapped COM ports to pseudo-terminals: VYX_TEST_COM_PORT names the port under
// test and VYX_TEST_COM_PEER the port at the other end of its line; without them they are skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/serial_os.h"
#include "tests/win32/win32_test_support.h"

// Our constants by other names: <windows.h> turns the usual ones into its own macros. Below it,
// the Windows macros (NOPARITY, EV_RXCHAR, ...) stand for ours of the same name and value.
namespace {

using platform::THandle;
using platform::TSerialApi;
using platform::TStopEvent;
using platform::TSysError;

constexpr THandle InvalidHandle = platform::INVALID_HANDLE_VALUE;
constexpr TSysError Success = platform::ERROR_SUCCESS;
constexpr TSysError Aborted = platform::ERROR_OPERATION_ABORTED;
constexpr TSysError NotFound = platform::ERROR_FILE_NOT_FOUND;
constexpr TSysError Denied = platform::ERROR_ACCESS_DENIED;
constexpr TSysError Invalid = platform::ERROR_INVALID_PARAMETER;

}  // namespace

#include "platform/win32/windows_api.h"

namespace {

using namespace std::chrono_literals;

TSerialApi& Api() {
  return platform::OperatingSystemSerialApi();
}

std::string DeviceName(const std::string& Port) {
  return "\\\\.\\" + Port;
}

platform::DCB LineSettings(std::uint32_t Baud, std::uint8_t Bits, std::uint8_t Parity,
                           std::uint8_t Stop, bool Hardware) {
  platform::DCB Dcb{};
  Dcb.DCBlength = sizeof Dcb;
  Dcb.BaudRate = Baud;
  Dcb.fBinary = 1;
  Dcb.fParity = Parity != NOPARITY;
  Dcb.fOutxCtsFlow = Hardware;
  Dcb.fDtrControl = DTR_CONTROL_ENABLE;
  Dcb.fRtsControl = Hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  Dcb.XonLim = 2048;
  Dcb.XoffLim = 512;
  Dcb.ByteSize = Bits;
  Dcb.Parity = Parity;
  Dcb.StopBits = Stop;
  Dcb.XonChar = 17;
  Dcb.XoffChar = 19;
  return Dcb;
}

TEST(SerialWin32Test, MissingPortIsNotFound) {
  THandle Handle = 0;
  EXPECT_EQ(Api().CreateFileA(DeviceName("COM249"), Handle), NotFound);
  EXPECT_EQ(Handle, InvalidHandle);
}

TEST(SerialWin32Test, StopEventStaysSetOnceSet) {
  TStopEvent Stop;
  EXPECT_FALSE(Stop.IsSet());
  Stop.Set();
  EXPECT_TRUE(Stop.IsSet());
  EXPECT_TRUE(Stop.IsSet());
}

// A COM port that Wine maps to a pseudo-terminal, opened by the fixture.
class SerialWin32PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FPort = win32_test::Environment("VYX_TEST_COM_PORT");
    FPeer = win32_test::Environment("VYX_TEST_COM_PEER");
    if (FPort.empty()) GTEST_SKIP() << "VYX_TEST_COM_PORT is not set: no COM port is mapped";
    ASSERT_EQ(Api().CreateFileA(DeviceName(FPort), FHandle), Success) << FPort;
    // Bytes that an earlier case left in the line are no event of this one.
    ASSERT_EQ(Api().PurgeComm(FHandle, PURGE_RXCLEAR | PURGE_TXCLEAR), Success);
  }
  void TearDown() override {
    if (FHandle != InvalidHandle) {
      EXPECT_EQ(Api().CloseHandle(FHandle), Success);
    }
  }

  // Waits on the port in another thread; the stop event always ends it in the end.
  std::future<TSysError> StartWait(std::uint32_t& Events) {
    return std::async(std::launch::async,
                      [this, &Events] { return Api().WaitCommEvent(FHandle, FStop, Events); });
  }

  std::string FPort, FPeer;
  THandle FHandle = InvalidHandle;
  TStopEvent FStop;
};

TEST_F(SerialWin32PortTest, OpensConfiguresAndClosesThePort) {
  EXPECT_EQ(Api().SetupComm(FHandle, 8192, 8192), Success);
  const struct {
    const char* Why;
    platform::DCB Dcb;
  } Cases[] = {
      {"115200 8N1 hardware flow", LineSettings(115200, 8, NOPARITY, ONESTOPBIT, true)},
      {"9600 7E1", LineSettings(9600, 7, EVENPARITY, ONESTOPBIT, false)},
      {"19200 8O2", LineSettings(19200, 8, ODDPARITY, TWOSTOPBITS, false)},
      {"1200 5N1", LineSettings(1200, 5, NOPARITY, ONESTOPBIT, false)},
  };
  for (const auto& Case : Cases) {
    ASSERT_EQ(Api().SetCommState(FHandle, Case.Dcb), Success) << Case.Why;
    // What the device now holds, read back past our layer.
    ::DCB Held{};
    Held.DCBlength = sizeof Held;
    ASSERT_TRUE(::GetCommState(reinterpret_cast<HANDLE>(FHandle), &Held)) << Case.Why;
    EXPECT_EQ(Held.BaudRate, Case.Dcb.BaudRate) << Case.Why;
    EXPECT_EQ(Held.StopBits, Case.Dcb.StopBits) << Case.Why;
    EXPECT_EQ(Held.fOutxCtsFlow, Case.Dcb.fOutxCtsFlow) << Case.Why;
    if (win32_test::UnderWine()) {
      // Wine reads the settings back from the terminal, and Linux keeps a pseudo-terminal at
      // eight data bits without parity whatever it is asked for.
      std::printf("[  SKIPPED ] %s: data bits and parity read back: Linux pseudo-terminal\n",
                  Case.Why);
      continue;
    }
    EXPECT_EQ(Held.ByteSize, Case.Dcb.ByteSize) << Case.Why;
    EXPECT_EQ(Held.Parity, Case.Dcb.Parity) << Case.Why;
  }

  const platform::COMMTIMEOUTS Timeouts{~0u, 0, 0, 0, 1000};
  EXPECT_EQ(Api().SetCommTimeouts(FHandle, Timeouts), Success);
  ::COMMTIMEOUTS HeldTimeouts{};
  ASSERT_TRUE(::GetCommTimeouts(reinterpret_cast<HANDLE>(FHandle), &HeldTimeouts));
  EXPECT_EQ(HeldTimeouts.ReadIntervalTimeout, ~0u);
  EXPECT_EQ(HeldTimeouts.WriteTotalTimeoutConstant, 1000u);

  EXPECT_EQ(Api().PurgeComm(FHandle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR),
            Success);
  EXPECT_EQ(Api().SetCommMask(FHandle, EV_RXCHAR | EV_CTS | EV_DSR), Success);
  std::uint32_t Errors = ~0u;
  platform::COMSTAT Stat{~0u, ~0u, ~0u};
  EXPECT_EQ(Api().ClearCommError(FHandle, Errors, Stat), Success);
  EXPECT_EQ(Errors, 0u);
  EXPECT_EQ(Stat.cbInQue, 0u);

  if (win32_test::UnderWine()) {
    std::uint32_t Lines = ~0u;
    // Wine reads modem lines with TIOCMGET, which a pseudo-terminal does not have.
    std::printf("[  SKIPPED ] modem status: Wine has none on a pseudo-terminal (code %u)\n",
                Api().GetCommModemStatus(FHandle, Lines));
  } else {
    std::uint32_t Lines = ~0u;
    EXPECT_EQ(Api().GetCommModemStatus(FHandle, Lines), Success);
    EXPECT_EQ(Lines & ~0xF0u, 0u);
  }

  // Closing gives the port back at once.
  ASSERT_EQ(Api().CloseHandle(FHandle), Success);
  FHandle = InvalidHandle;
  ASSERT_EQ(Api().CreateFileA(DeviceName(FPort), FHandle), Success);
}

TEST_F(SerialWin32PortTest, PortIsOpenedExclusively) {
  if (win32_test::UnderWine())
    GTEST_SKIP() << "Wine does not refuse a second open of a COM port (share mode 0)";
  THandle Second = 0;
  EXPECT_EQ(Api().CreateFileA(DeviceName(FPort), Second), Denied);
  EXPECT_EQ(Second, InvalidHandle);
}

// Wine waits for comm events in a thread that reads the modem lines first; on a pseudo-terminal,
// which has none, it ends every wait that would block at once (STATUS_CANCELLED).
constexpr const char* NoPendingWaitUnderWine =
    "Wine cancels a pending comm-event wait on a pseudo-terminal: it cannot read its modem lines";

TEST_F(SerialWin32PortTest, StopEventEndsAPendingWait) {
  if (win32_test::UnderWine()) GTEST_SKIP() << NoPendingWaitUnderWine;
  ASSERT_EQ(Api().SetCommMask(FHandle, EV_RXCHAR), Success);
  std::uint32_t Events = ~0u;
  std::future<TSysError> Wait = StartWait(Events);
  EXPECT_EQ(Wait.wait_for(200ms), std::future_status::timeout) << "the wait ended by itself";
  FStop.Set();
  EXPECT_EQ(Wait.get(), Aborted);
  EXPECT_EQ(Events, 0u);
}

TEST_F(SerialWin32PortTest, NewMaskEndsAPendingWait) {
  if (win32_test::UnderWine()) GTEST_SKIP() << NoPendingWaitUnderWine;
  ASSERT_EQ(Api().SetCommMask(FHandle, EV_RXCHAR), Success);
  std::uint32_t Events = ~0u;
  std::future<TSysError> Wait = StartWait(Events);
  EXPECT_EQ(Wait.wait_for(200ms), std::future_status::timeout) << "the wait ended by itself";
  ASSERT_EQ(Api().SetCommMask(FHandle, EV_RXCHAR | EV_CTS), Success);
  if (Wait.wait_for(10s) != std::future_status::ready) {
    FStop.Set();
    ADD_FAILURE() << "the new mask did not end the wait";
  }
  EXPECT_EQ(Wait.get(), Success);
  EXPECT_EQ(Events, 0u);
}

TEST_F(SerialWin32PortTest, WaitWithoutAMaskIsRefused) {
  if (win32_test::UnderWine()) GTEST_SKIP() << NoPendingWaitUnderWine;
  ASSERT_EQ(Api().SetCommMask(FHandle, 0), Success);
  std::uint32_t Events = ~0u;
  std::future<TSysError> Wait = StartWait(Events);
  if (Wait.wait_for(10s) != std::future_status::ready) {
    FStop.Set();
    ADD_FAILURE() << "a wait with an empty mask went on";
  }
  EXPECT_EQ(Wait.get(), Invalid);
}

// Polls the input queue until it holds Count bytes; false after ten seconds.
bool InputQueueReaches(THandle Handle, std::uint32_t Count) {
  const auto Deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < Deadline) {
    std::uint32_t Errors = 0;
    platform::COMSTAT Stat{};
    if (Api().ClearCommError(Handle, Errors, Stat) != Success) return false;
    if (Stat.cbInQue >= Count) return Stat.cbInQue == Count;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// The peer writes, as any Windows program would; the event is kept until someone waits.
TEST_F(SerialWin32PortTest, DataFromThePeerIsAnRxCharEventAndStopWinsOverData) {
  if (FPeer.empty()) GTEST_SKIP() << "VYX_TEST_COM_PEER is not set: no peer port is mapped";
  ASSERT_EQ(Api().SetCommMask(FHandle, EV_RXCHAR), Success);
  const HANDLE Peer = ::CreateFileA(DeviceName(FPeer).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(Peer, INVALID_HANDLE_VALUE) << FPeer << ": " << ::GetLastError();
  DWORD Written = 0;
  EXPECT_TRUE(::WriteFile(Peer, "x", 1, &Written, nullptr));
  ASSERT_TRUE(InputQueueReaches(FHandle, 1));

  std::uint32_t Events = 0;
  EXPECT_EQ(Api().WaitCommEvent(FHandle, FStop, Events), Success);
  EXPECT_EQ(Events, EV_RXCHAR);

  // A second byte and the stop event together: the stop wins.
  EXPECT_TRUE(::WriteFile(Peer, "y", 1, &Written, nullptr));
  ::CloseHandle(Peer);
  ASSERT_TRUE(InputQueueReaches(FHandle, 2));
  FStop.Set();
  EXPECT_EQ(Api().WaitCommEvent(FHandle, FStop, Events), Aborted);
  EXPECT_EQ(Events, 0u);
}

}  // namespace
