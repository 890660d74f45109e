// The event monitor against the operating system. On a real pseudo-terminal, through the
// system's serial layer: bytes from the far end reach OnRxChar and stay queued, closing while data
// arrives neither hangs nor delivers late, a far end that hangs up makes the monitor stop
// instead of spinning, and a port freed by its own handler leaves neither thread nor descriptor
// behind. On the scripted device with no descriptor left: a monitor that cannot start releases
// what it made.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "comport/CPort.h"
#include "platform/notify_window.h"
#include "platform/owner_thread.h"
#include "tests/fakes/process_threads.h"
#include "tests/fakes/pty_pair.h"
#include "tests/fakes/scripted_serial.h"
#include "tests/fakes/test_support.h"

namespace cport {
namespace {

using namespace std::chrono_literals;

// The operating system's serial layer, counting the waits it is asked for.
class TCountingSerial final : public platform::TSerialApi {
 public:
  std::atomic<int> Waits{0};
  using THandle = platform::THandle;
  using TSysError = platform::TSysError;
  TSysError CreateFileA(const std::string& FileName, THandle& Handle) override {
    return FInner.CreateFileA(FileName, Handle);
  }
  TSysError CloseHandle(THandle Handle) override { return FInner.CloseHandle(Handle); }
  TSysError SetupComm(THandle Handle, std::uint32_t In, std::uint32_t Out) override {
    return FInner.SetupComm(Handle, In, Out);
  }
  TSysError SetCommState(THandle Handle, const platform::DCB& Dcb) override {
    return FInner.SetCommState(Handle, Dcb);
  }
  TSysError SetCommTimeouts(THandle Handle, const platform::COMMTIMEOUTS& T) override {
    return FInner.SetCommTimeouts(Handle, T);
  }
  TSysError PurgeComm(THandle Handle, std::uint32_t Flags) override {
    return FInner.PurgeComm(Handle, Flags);
  }
  TSysError SetCommMask(THandle Handle, std::uint32_t Mask) override {
    return FInner.SetCommMask(Handle, Mask);
  }
  TSysError WaitCommEvent(THandle Handle, const platform::TStopEvent& Stop,
                          std::uint32_t& Mask) override {
    ++Waits;
    return FInner.WaitCommEvent(Handle, Stop, Mask);
  }
  TSysError ClearCommError(THandle Handle, std::uint32_t& Errors,
                           platform::COMSTAT& Stat) override {
    return FInner.ClearCommError(Handle, Errors, Stat);
  }
  TSysError GetCommModemStatus(THandle Handle, std::uint32_t& Status) override {
    return FInner.GetCommModemStatus(Handle, Status);
  }

 private:
  platform::TSerialApi& FInner = platform::SerialApi();
};

using test_support::Until;

int Waiting(int Fd) {
  int Count = -1;
  EXPECT_EQ(::ioctl(Fd, FIONREAD, &Count), 0);
  return Count;
}

int OpenDescriptors() {
  int Count = 0;
  for (int Fd = 0; Fd < 4096; ++Fd) Count += ::fcntl(Fd, F_GETFD) != -1;
  return Count;
}

class MonitorOnPty : public ::testing::Test {
 protected:
  fakes::TPtyPort Line{"COM7"};
  TCountingSerial Counting;
  platform::TScopedSerialApi UseCounting{Counting};
  TComPort Port{nullptr};

  MonitorOnPty() {
    Port.SetPort("COM7");
    Port.SetBaudRate(br115200);
    Port.Buffer().SetInputSize(8192);
  }
  void Write(const std::string& Bytes) {
    ASSERT_EQ(::write(Line.Pty().Master(), Bytes.data(), Bytes.size()),
              static_cast<ssize_t>(Bytes.size()));
  }
};

TEST_F(MonitorOnPty, BytesFromTheFarEndReachOnRxCharAndStayQueued) {
  for (const TSyncMethod Method : {smNone, smThreadSync, smWindowSync}) {
    SCOPED_TRACE(int(Method));
    std::atomic<int> Last{0};
    Port.SetSyncMethod(Method);
    Port.SetOnRxChar([&](TCustomComPort*, std::int32_t Count) { Last = Count; });
    Port.OpenPort();
    Write("hello");
    // The bytes may come in more than one arrival; the last report counts them all.
    ASSERT_TRUE(Until([&] { return Last.load() == 5; }));
    EXPECT_EQ(Port.InputQueueCount(), 5) << "the component reads nothing itself";
    EXPECT_EQ(Waiting(Line.Pty().Slave()), 5);
    Port.ClosePort();
    EXPECT_EQ(Waiting(Line.Pty().Slave()), 0) << "the ended monitor empties the queues";
  }
}

TEST_F(MonitorOnPty, AppliedSettingsAreNoNewData) {
  // Applying settings wakes the terminal's readers as data does: the bytes already reported must
  // not be reported again, whether the settings change or not.
  for (const bool NewRate : {false, true}) {
    SCOPED_TRACE(NewRate ? "a new rate each time" : "unchanged settings");
    std::mutex Lock;
    std::vector<std::int32_t> Counts;
    const auto Last = [&] {
      std::lock_guard Guard(Lock);
      return Counts.empty() ? 0 : Counts.back();
    };
    Port.SetSyncMethod(smNone);
    Port.SetOnRxChar([&](TCustomComPort*, std::int32_t Count) {
      std::lock_guard Guard(Lock);
      Counts.push_back(Count);
    });
    Port.OpenPort();
    Write("abc");
    ASSERT_TRUE(Until([&] { return Last() == 3; }));
    for (int Round = 0; Round < 3; ++Round) {
      Port.BeginSettingsUpdate();
      if (NewRate) Port.SetBaudRate(Round % 2 == 0 ? br57600 : br115200);
      Port.EndSettingsUpdate();
    }
    // Time for a monitor that took the settings for data to say so, then a marker that ends
    // the reports.
    std::this_thread::sleep_for(50ms);
    Write("d");
    ASSERT_TRUE(Until([&] { return Last() == 4; }));
    Port.ClosePort();
    Port.SetBaudRate(br115200);
    // The marker may be reported twice when a look finds it before its own wake-up comes, as
    // on Windows, where a handler may find bytes that came after its event.
    std::lock_guard Guard(Lock);
    EXPECT_EQ(std::count(Counts.begin(), Counts.end(), 3), 1) << ::testing::PrintToString(Counts);
    EXPECT_TRUE(std::is_sorted(Counts.begin(), Counts.end())) << ::testing::PrintToString(Counts);
  }
}

// Bounded wait on a thread that has no owner queue to service (the monitor's).
bool Within(const std::function<bool()>& Done) {
  const auto Deadline = std::chrono::steady_clock::now() + 10s;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > Deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST_F(MonitorOnPty, Rx80FullComesOnceForEachCrossingOfTheMark) {
  // 8192 asked, but a terminal holds 4095 bytes: the mark is 3276 of them.
  const int Slave = Line.Pty().Slave();
  std::atomic<int> Crossings{0};
  std::atomic<std::int32_t> LastCount{0};
  std::atomic<bool> Refilled{false};
  Port.SetSyncMethod(smNone);
  Port.SetOnRxChar([&](TCustomComPort*, std::int32_t Count) { LastCount = Count; });
  Port.SetOnRx80Full([&](TCustomComPort*) {
    if (++Crossings != 1) return;
    // While the monitor delivers, another reader empties the queue and a burst refills it to the
    // mark: the monitor's next look finds it above the mark again, with no look in between.
    if (!Within([&] { return Waiting(Slave) == 3300; })) return;
    char Bytes[3300];
    if (::read(Slave, Bytes, sizeof Bytes) != 3300) return;
    Write(std::string(3276, 'b'));
    Refilled = Within([&] { return Waiting(Slave) == 3276; });
  });
  Port.OpenPort();
  Write(std::string(3300, 'a'));
  ASSERT_TRUE(Until([&] { return Crossings.load() == 2; })) << Crossings.load();
  EXPECT_TRUE(Refilled.load());
  // More bytes while above the mark are no new crossing.
  Write(std::string(100, 'c'));
  ASSERT_TRUE(Until([&] { return LastCount.load() == 3376; })) << LastCount.load();
  EXPECT_EQ(Crossings.load(), 2);
  Port.ClosePort();
}

TEST_F(MonitorOnPty, ClosingWhileDataArrivesNeitherHangsNorDeliversLate) {
  for (const TSyncMethod Method : {smNone, smThreadSync}) {
    SCOPED_TRACE(int(Method));
    std::atomic<bool> Closed{false};
    std::atomic<int> Delivered{0}, Late{0};
    const int Slave = Line.Pty().Slave();
    Port.SetSyncMethod(Method);
    Port.SetOnRxChar([&](TCustomComPort*, std::int32_t Count) {
      ++Delivered;
      if (Closed.load()) ++Late;
      char Bytes[4096];
      (void)!::read(Slave, Bytes, std::min<std::size_t>(Count, sizeof Bytes));  // keep it flowing
    });
    Port.OpenPort();
    const int Master = Line.Pty().Master();
    ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK);
    std::atomic<bool> Writing{true};
    auto Writer = std::async(std::launch::async, [&] {
      while (Writing.load()) (void)!::write(Master, "0123456789", 10);
    });
    ASSERT_TRUE(Until([&] { return Delivered.load() >= 20; }));
    Port.ClosePort();
    Closed = true;
    const int WaitsAtClose = Counting.Waits.load();
    for (int I = 0; I < 100; ++I) platform::TOwnerQueue::Current()->Service();
    Writing = false;
    Writer.get();
    EXPECT_EQ(Late.load(), 0);
    EXPECT_EQ(Counting.Waits.load(), WaitsAtClose);
    EXPECT_FALSE(Port.Connected());
    ::tcflush(Slave, TCIOFLUSH);
  }
}

TEST_F(MonitorOnPty, HangUpStopsTheMonitorAndThePortStillCloses) {
  Port.SetSyncMethod(smNone);
  Port.OpenPort();
  ASSERT_TRUE(Until([&] { return Counting.Waits.load() >= 1; }));
  const int WaitsBefore = Counting.Waits.load();
  Line.Pty().CloseMaster();
  ASSERT_TRUE(Until([&] { return Port.MonitorThread()->Finished(); }));
  // The pending wait ended with the hang-up; no wait was issued after it.
  EXPECT_EQ(Counting.Waits.load(), WaitsBefore);
  EXPECT_TRUE(Port.Connected());
  Port.ClosePort();
  EXPECT_FALSE(Port.Connected());
}

TEST_F(MonitorOnPty, PortFreedByItsOwnHandlerLetsGoOfItsThreadAndTheDevice) {
  for (const TSyncMethod Method : {smNone, smThreadSync, smWindowSync}) {
    SCOPED_TRACE(int(Method));
    test_support::TWatchdog Guard("a port freed by its own handler did not finish");
    const std::set<pid_t> Threads = fakes::ProcessThreads();
    const int Descriptors = OpenDescriptors();
    auto* Own = new TComPort(nullptr);
    Own->SetPort("COM7");
    Own->SetSyncMethod(Method);
    // Opened orders the end of OpenPort before the handler for race checkers, which do not see
    // the order that the pseudo-terminal gives (the byte is written after OpenPort returns).
    std::atomic<bool> Opened{false}, Freed{false};
    Own->SetOnRxChar([&Opened, &Freed](TCustomComPort* Sender, std::int32_t) {
      if (!Opened.load()) return;
      std::atomic<bool>& Done = Freed;  // this closure goes with the port
      delete Sender;
      Done = true;
    });
    Own->OpenPort();
    Opened = true;
    Write("x");
    ASSERT_TRUE(Until([&] { return Freed.load(); }));
    // The monitor ends by itself and closes the device after its last use of it.
    EXPECT_TRUE(Until([&] { return std::ranges::includes(Threads, fakes::ProcessThreads()); }))
        << "the monitor thread outlived the port";
    EXPECT_EQ(OpenDescriptors(), Descriptors);
    Port.OpenPort();
    EXPECT_TRUE(Port.Connected()) << "the device is free for another port";
    Port.ClosePort();
    ::tcflush(Line.Pty().Slave(), TCIOFLUSH);
  }
}

// Fills every free descriptor slot below a lowered limit, so that the next one cannot be made.
class TNoFreeDescriptors {
 public:
  TNoFreeDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &FOld);
    rlimit Low = FOld;
    Low.rlim_cur = 512;
    ::setrlimit(RLIMIT_NOFILE, &Low);
    for (int Fd; (Fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) FFilled.push_back(Fd);
  }
  ~TNoFreeDescriptors() {
    for (const int Fd : FFilled) ::close(Fd);
    ::setrlimit(RLIMIT_NOFILE, &FOld);
  }

 private:
  rlimit FOld{};
  std::vector<int> FFilled;
};

TEST(MonitorStart, MonitorThatCannotStartReleasesWhatItMade) {
  fakes::TScriptedSerial Device;
  platform::TScopedSerialApi UseDevice(Device);
  TComPort Port(nullptr);
  Port.SetSyncMethod(smWindowSync);
  const int Descriptors = OpenDescriptors();
  for (int Round = 0; Round < 3; ++Round) {
    {
      TNoFreeDescriptors Exhausted;
      EXPECT_THROW(Port.OpenPort(), std::system_error);
    }
    // As after any failure past the settings, the port is open, here without a monitor.
    EXPECT_TRUE(Port.Connected());
    EXPECT_FALSE(Port.MonitorActive());
    EXPECT_EQ(Port.NotifyWindow(), nullptr);
    EXPECT_EQ(platform::TNotifyWindow::LiveCount(), 0);
    Port.ClosePort();
    EXPECT_FALSE(Port.Connected());
  }
  EXPECT_EQ(OpenDescriptors(), Descriptors);
  Port.OpenPort();  // and a later opening starts its monitor
  EXPECT_TRUE(Port.MonitorActive());
}

}  // namespace
}  // namespace cport
