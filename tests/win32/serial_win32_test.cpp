// The Win32 serial layer through its TSerialApi calls, and TComPort on it. The cases on a real
// port run where the test script has mapped COM ports to pseudo-terminals: VYX_TEST_COM_PORT names
// the port under test and VYX_TEST_COM_PEER the port at the other end of its line; without them
// they are skipped. Under Wine a pseudo-terminal has modem lines only through the test script's
// preloaded double (tests/wine/modem_lines_preload.c); without it the cases that need them are
// skipped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "comport/CPort.h"
#include "platform/serial_os.h"
#include "tests/fakes/test_support.h"
#include "tests/win32/win32_test_support.h"

// Our constants by other names: <windows.h> turns the usual ones into its own macros. Below it,
// the Windows macros (NOPARITY, EV_RXCHAR, ...) stand for ours of the same name and value.
namespace {

using cport::TComPort;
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
constexpr TSysError NotSupported = platform::ERROR_NOT_SUPPORTED;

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

// Wine reads a port's modem lines with TIOCMGET, which Linux refuses on a pseudo-terminal: it then
// fails GetCommModemStatus with code 50 and ends every comm-event wait at once, cancelled.
constexpr const char* WhyNoModemLines =
    "Wine has no modem lines on a pseudo-terminal (GetCommModemStatus fails with 50) and so ends "
    "every comm-event wait at once: run under scripts/windows_test.sh, which preloads the "
    "modem-line double";

// Whether the open port has no modem lines to read because Wine cannot read them; on Windows a
// failure is the port's own and is not excused.
bool NoModemLinesUnderWine(THandle Handle) {
  std::uint32_t Lines = 0;
  return win32_test::UnderWine() && Api().GetCommModemStatus(Handle, Lines) == NotSupported;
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

// The COM port that the test script maps (under Wine to a pseudo-terminal), and its peer.
class MappedPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FPort = win32_test::Environment("VYX_TEST_COM_PORT");
    FPeer = win32_test::Environment("VYX_TEST_COM_PEER");
    if (FPort.empty()) GTEST_SKIP() << "VYX_TEST_COM_PORT is not set: no COM port is mapped";
  }

  std::string FPort, FPeer;
};

// The mapped port, opened by the fixture.
class SerialWin32PortTest : public MappedPortTest {
 protected:
  void SetUp() override {
    MappedPortTest::SetUp();
    if (IsSkipped()) return;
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

  if (NoModemLinesUnderWine(FHandle)) {
    std::printf("[  SKIPPED ] modem status: %s\n", WhyNoModemLines);
  } else {
    std::uint32_t Lines = ~0u;
    EXPECT_EQ(Api().GetCommModemStatus(FHandle, Lines), Success);
    EXPECT_EQ(Lines & ~0xF0u, 0u);
    // The double's line is wired with CTS, DSR and carrier on and no ring.
    if (win32_test::UnderWine()) {
      EXPECT_EQ(Lines, MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);
    }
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

// A wait that is still pending after a while, as the monitor's wait on an idle line is.
void ExpectPending(std::future<TSysError>& Wait) {
  EXPECT_EQ(Wait.wait_for(200ms), std::future_status::timeout) << "the wait ended by itself";
}

TEST_F(SerialWin32PortTest, StopEventEndsAPendingWaitAndThePortCloses) {
  if (NoModemLinesUnderWine(FHandle)) GTEST_SKIP() << WhyNoModemLines;
  ASSERT_EQ(Api().SetCommMask(FHandle, EV_RXCHAR), Success);
  std::uint32_t Events = ~0u;
  std::future<TSysError> Wait = StartWait(Events);
  ExpectPending(Wait);
  {
    test_support::TWatchdog Guard("the stop event did not end a pending comm-event wait");
    FStop.Set();
    EXPECT_EQ(Wait.get(), Aborted);
  }
  EXPECT_EQ(Events, 0u);
  // What the monitor's owner does next: close, and the port is free again.
  ASSERT_EQ(Api().CloseHandle(FHandle), Success);
  FHandle = InvalidHandle;
  ASSERT_EQ(Api().CreateFileA(DeviceName(FPort), FHandle), Success);
}

TEST_F(SerialWin32PortTest, NewMaskEndsAPendingWait) {
  if (NoModemLinesUnderWine(FHandle)) GTEST_SKIP() << WhyNoModemLines;
  ASSERT_EQ(Api().SetCommMask(FHandle, EV_RXCHAR), Success);
  std::uint32_t Events = ~0u;
  std::future<TSysError> Wait = StartWait(Events);
  ExpectPending(Wait);
  TSysError Result;
  {
    test_support::TWatchdog Guard("a new mask did not end a pending comm-event wait");
    EXPECT_EQ(Api().SetCommMask(FHandle, EV_RXCHAR | EV_CTS), Success);
    Result = Wait.get();
  }
  EXPECT_EQ(Events, 0u);
  if (win32_test::UnderWine() && Result == Aborted) {
    // Windows completes the wait with no events; Wine reports it cancelled.
    std::printf("[  SKIPPED ] result of the ended wait: Wine reports it cancelled (code %u)\n",
                static_cast<unsigned>(Result));
    return;
  }
  EXPECT_EQ(Result, Success);
}

TEST_F(SerialWin32PortTest, WaitWithoutAMaskIsRefused) {
  if (win32_test::UnderWine())
    GTEST_SKIP() << "Wine lets a comm-event wait with an empty mask pend instead of refusing it";
  ASSERT_EQ(Api().SetCommMask(FHandle, 0), Success);
  std::uint32_t Events = ~0u;
  std::future<TSysError> Wait = StartWait(Events);
  test_support::TWatchdog Guard("a wait with an empty mask did not end");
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

// TComPort on the mapped port: the component's own opening, monitor and closing on the Win32 layer.
class SerialWin32ComPortTest : public MappedPortTest {
 protected:
  void SetUp() override {
    MappedPortTest::SetUp();
    if (IsSkipped()) return;
    THandle Probe = InvalidHandle;
    ASSERT_EQ(Api().CreateFileA(DeviceName(FPort), Probe), Success) << FPort;
    const bool NoModemLines = NoModemLinesUnderWine(Probe);
    ASSERT_EQ(Api().CloseHandle(Probe), Success);
    // Opening reads the modem lines for its signal report.
    if (NoModemLines) GTEST_SKIP() << WhyNoModemLines;
    FComPort.SetPort(FPort);
  }

  TComPort FComPort{nullptr};
};

TEST_F(SerialWin32ComPortTest, ClosePortEndsTheMonitorsPendingWait) {
  const struct {
    const char* Why;
    cport::TSyncMethod Sync;
  } Cases[] = {
      {"smThreadSync", cport::smThreadSync},
      {"smWindowSync", cport::smWindowSync},
      {"smNone", cport::smNone},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    FComPort.SetSyncMethod(Case.Sync);
    ASSERT_NO_THROW(FComPort.OpenPort());
    ASSERT_NE(FComPort.MonitorThread(), nullptr);
    // An idle line: the monitor sits in its comm-event wait.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(FComPort.MonitorThread()->Finished()) << "the monitor's wait ended by itself";
    {
      test_support::TWatchdog Guard(
          "ClosePort with the monitor in a comm-event wait did not return");
      FComPort.ClosePort();
    }
    EXPECT_FALSE(FComPort.Connected());
    // The device is given back: it opens again, exclusively on Windows.
    THandle Handle = InvalidHandle;
    ASSERT_EQ(Api().CreateFileA(DeviceName(FPort), Handle), Success);
    EXPECT_EQ(Api().CloseHandle(Handle), Success);
  }
}

TEST_F(SerialWin32ComPortTest, DataFromThePeerReachesOnRxCharAndClosingEndsTheMonitor) {
  if (FPeer.empty()) GTEST_SKIP() << "VYX_TEST_COM_PEER is not set: no peer port is mapped";
  std::atomic<std::int32_t> Count{0};
  FComPort.SetSyncMethod(cport::smNone);
  FComPort.SetOnRxChar([&Count](cport::TCustomComPort*, std::int32_t N) { Count = N; });
  ASSERT_NO_THROW(FComPort.OpenPort());

  const HANDLE Peer = ::CreateFileA(DeviceName(FPeer).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(Peer, INVALID_HANDLE_VALUE) << FPeer << ": " << ::GetLastError();
  DWORD Written = 0;
  EXPECT_TRUE(::WriteFile(Peer, "ab", 2, &Written, nullptr));
  ::CloseHandle(Peer);
  // The handler is told how many bytes wait; the component reads none of them.
  const auto Deadline = std::chrono::steady_clock::now() + 10s;
  while (Count != 2 && std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(Count, 2);

  test_support::TWatchdog Guard("ClosePort with received data waiting did not return");
  FComPort.ClosePort();
  EXPECT_FALSE(FComPort.Connected());
}

}  // namespace
