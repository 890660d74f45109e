// Reading what has arrived through the Win32 serial layer: on the port that the test script maps
// (VYX_TEST_COM_PORT, with VYX_TEST_COM_PEER at the other end of its line), a handler of OnRxChar
// takes exactly the bytes the peer wrote, under each delivery method, and a read of more than has
// arrived returns at once with what is there. A closed port raises EComPort 3 everywhere.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "comport/CPort.h"
#include "platform/owner_thread.h"
#include "platform/serial_os.h"
#include "tests/fakes/test_support.h"
#include "tests/win32/win32_test_support.h"

// Our constants by other names: <windows.h> turns the usual ones into its own macros.
namespace {
constexpr platform::THandle InvalidHandle = platform::INVALID_HANDLE_VALUE;
}  // namespace

#include "platform/win32/windows_api.h"

namespace {

using namespace std::chrono_literals;

using test_support::Until;

TEST(ComReadWin32Test, ClosedPortRaisesCode3) {
  cport::TComPort Port(nullptr);
  char Byte = 0;
  try {
    Port.Read(&Byte, 1);
    ADD_FAILURE() << "no failure";
  } catch (const cport::EComPort& Failure) {
    EXPECT_EQ(Failure.PortErrorCode(), cport::peReadFile);
    EXPECT_EQ(Failure.SystemErrorCode(), 6);
  }
}

class ComReadWin32PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FPort = win32_test::Environment("VYX_TEST_COM_PORT");
    FPeer = win32_test::Environment("VYX_TEST_COM_PEER");
    if (FPort.empty() || FPeer.empty())
      GTEST_SKIP() << "VYX_TEST_COM_PORT and VYX_TEST_COM_PEER are not set: no line is mapped";
    // Opening reads the modem lines, which Wine has on a pseudo-terminal only through the test
    // script's preloaded double.
    platform::THandle Probe = InvalidHandle;
    ASSERT_EQ(platform::OperatingSystemSerialApi().CreateFileA("\\\\.\\" + FPort, Probe), 0u);
    std::uint32_t Lines = 0;
    const bool NoLines = platform::OperatingSystemSerialApi().GetCommModemStatus(Probe, Lines) != 0;
    platform::OperatingSystemSerialApi().CloseHandle(Probe);
    if (NoLines && win32_test::UnderWine())
      GTEST_SKIP() << "Wine has no modem lines on this pseudo-terminal without the test double";
    FComPort.SetPort(FPort);
  }

  // Writes Bytes at the peer's end of the line.
  void WriteAtPeer(const std::string& Bytes) {
    const HANDLE Peer = ::CreateFileA(("\\\\.\\" + FPeer).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(Peer, INVALID_HANDLE_VALUE) << FPeer << ": " << ::GetLastError();
    DWORD Written = 0;
    EXPECT_TRUE(
        ::WriteFile(Peer, Bytes.data(), static_cast<DWORD>(Bytes.size()), &Written, nullptr));
    EXPECT_EQ(Written, Bytes.size());
    ::CloseHandle(Peer);
  }

  std::string FPort, FPeer;
  cport::TComPort FComPort{nullptr};
};

TEST_F(ComReadWin32PortTest, HandlerTakesTheBytesThePeerWrote) {
  for (const cport::TSyncMethod Method :
       {cport::smThreadSync, cport::smWindowSync, cport::smNone}) {
    SCOPED_TRACE(int(Method));
    std::mutex Lock;
    std::string Received;
    const auto Got = [&] {
      std::lock_guard Guard(Lock);
      return Received;
    };
    FComPort.SetSyncMethod(Method);
    FComPort.SetEvents({cport::evRxChar});
    FComPort.SetOnRxChar([&](cport::TCustomComPort* Sender, std::int32_t Count) {
      std::string Bytes(static_cast<std::size_t>(Count), '\0');
      Bytes.resize(static_cast<std::size_t>(Sender->Read(Bytes.data(), Count)));
      std::lock_guard Guard(Lock);
      Received += Bytes;
    });
    ASSERT_NO_THROW(FComPort.OpenPort());
    WriteAtPeer(std::string("he\0llo", 6));
    ASSERT_TRUE(Until([&] { return Got() == std::string("he\0llo", 6); })) << Got();
    WriteAtPeer("\xFFworld");
    ASSERT_TRUE(Until([&] { return Got().size() == 12; })) << Got();
    EXPECT_EQ(Got(), std::string("he\0llo\xFFworld", 12));
    test_support::TWatchdog Guard("ClosePort after reading did not return");
    FComPort.ClosePort();
  }
}

TEST_F(ComReadWin32PortTest, ReadOfMoreThanHasArrivedReturnsAtOnceWithWhatIsThere) {
  FComPort.SetEvents({});
  ASSERT_NO_THROW(FComPort.OpenPort());
  char Buffer[16] = {};
  EXPECT_EQ(FComPort.Read(Buffer, sizeof Buffer), 0) << "an empty queue gives nothing at once";
  WriteAtPeer("abc");
  ASSERT_TRUE(Until([&] { return FComPort.InputQueueCount() == 3; }));
  EXPECT_EQ(FComPort.Read(Buffer, 1), 1);
  EXPECT_EQ(Buffer[0], 'a');
  EXPECT_EQ(FComPort.Read(Buffer, sizeof Buffer), 2);
  EXPECT_EQ(std::string(Buffer, 2), "bc");
  FComPort.ClosePort();
}

}  // namespace
