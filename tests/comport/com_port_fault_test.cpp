// The port under strain on real pseudo-terminals: thousands of open and close cycles that must
// leave no descriptor or thread behind, two ports (in one process and in two) racing for one
// device, of which exactly one may hold it, and a far end that hangs up under the monitor.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comport/CPort.h"
#include "platform/owner_thread.h"
#include "tests/fakes/process_threads.h"
#include "tests/fakes/pty_pair.h"
#include "tests/fakes/test_support.h"

namespace cport {
namespace {

std::size_t EntriesIn(const char* Folder) {
  std::size_t Count = 0;
  for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(Folder)) ++Count;
  return Count;
}

// Voluntary and involuntary context switches of one thread of this process; -1 once it is gone.
long SwitchesOf(pid_t Thread) {
  std::ifstream Status("/proc/self/task/" + std::to_string(Thread) + "/status");
  if (!Status) return -1;
  long Total = 0;
  for (std::string Line; std::getline(Status, Line);)
    if (Line.starts_with("voluntary_ctxt_switches:") ||
        Line.starts_with("nonvoluntary_ctxt_switches:"))
      Total += std::stol(Line.substr(Line.find(':') + 1));
  return Total;
}

using test_support::Until;

// True when the port opened; false when another holder made it fail with code 5.
bool TryOpen(TComPort& Port) {
  try {
    Port.OpenPort();
    return true;
  } catch (const EComPort& E) {
    if (E.PortErrorCode() == peOpenPort && E.SystemErrorCode() == 5) return false;
    throw;
  }
}

TEST(ComPortFaults, TenThousandOpenCloseCyclesLeaveNoDescriptorOrThread) {
  fakes::TPtyPort Line("COM7");
  TComPort Port(nullptr);
  Port.SetPort("COM7");
  Port.SetBaudRate(br115200);
  Port.FlowControl().SetFlowControl(fcHardware);
  Port.SetSyncMethod(smNone);
  // One cycle first, so that whatever the process sets up once is counted on both sides.
  Port.OpenPort();
  Port.ClosePort();
  const std::size_t Descriptors = EntriesIn("/proc/self/fd");
  const std::set<pid_t> Threads = fakes::ProcessThreads();
  for (int Cycle = 0; Cycle < 10000; ++Cycle) {
    Port.OpenPort();
    ASSERT_TRUE(Port.Connected()) << "cycle " << Cycle;
    Port.ClosePort();
    ASSERT_FALSE(Port.Connected()) << "cycle " << Cycle;
  }
  EXPECT_EQ(EntriesIn("/proc/self/fd"), Descriptors);
  // The last monitor was joined, but the kernel may still list it for a moment.
  EXPECT_TRUE(Until([&] { return std::ranges::includes(Threads, fakes::ProcessThreads()); }))
      << fakes::ProcessThreads().size() << " threads, " << Threads.size() << " before the cycles";
}

TEST(ComPortFaults, TwoPortsRacingInOneProcessExactlyOneHoldsTheDevice) {
  fakes::TPtyPort Line("COM7");
  TComPort First(nullptr), Second(nullptr);
  for (TComPort* Port : {&First, &Second}) {
    Port->SetPort("COM7");
    Port->SetSyncMethod(smNone);
  }
  for (int Round = 0; Round < 200; ++Round) {
    std::latch Start(2);
    std::atomic<int> Opened{0};
    std::exception_ptr Failure;
    std::thread Other([&] {
      Start.arrive_and_wait();
      try {
        if (TryOpen(Second)) ++Opened;
      } catch (...) {
        Failure = std::current_exception();
      }
    });
    Start.arrive_and_wait();
    if (TryOpen(First)) ++Opened;
    Other.join();
    if (Failure) std::rethrow_exception(Failure);
    ASSERT_EQ(Opened.load(), 1) << "round " << Round;
    ASSERT_NE(First.Connected(), Second.Connected()) << "round " << Round;
    First.ClosePort();
    Second.ClosePort();
  }
}

TEST(ComPortFaults, TwoProcessesRacingExactlyOneHoldsTheDevice) {
  fakes::TPtyPort Line("COM7");
  for (int Round = 0; Round < 30; ++Round) {
    // Each child opens on its go byte, reports, and holds the port until the release pipe closes.
    int Go[2], Report[2], Release[2];
    ASSERT_EQ(::pipe(Go), 0);
    ASSERT_EQ(::pipe(Report), 0);
    ASSERT_EQ(::pipe(Release), 0);
    pid_t Children[2];
    for (pid_t& Child : Children) {
      Child = ::fork();
      ASSERT_NE(Child, -1);
      if (Child == 0) {
        ::close(Go[1]);
        ::close(Report[0]);
        ::close(Release[1]);
        char Byte = 0;
        if (::read(Go[0], &Byte, 1) != 1) ::_exit(3);
        char Verdict = 'e';
        try {
          TComPort Port(nullptr);
          Port.SetPort("COM7");
          Port.SetSyncMethod(smNone);
          Verdict = TryOpen(Port) ? 'o' : 'r';
          if (::write(Report[1], &Verdict, 1) != 1) ::_exit(3);
          while (::read(Release[0], &Byte, 1) > 0) {
          }
        } catch (...) {
          (void)::write(Report[1], &Verdict, 1);
        }
        ::_exit(0);
      }
    }
    ::close(Go[0]);
    ::close(Report[1]);
    ::close(Release[0]);
    const char Both[2] = {'g', 'g'};
    ASSERT_EQ(::write(Go[1], Both, 2), 2);
    std::string Verdicts;
    char Verdict;
    while (Verdicts.size() < 2 && ::read(Report[0], &Verdict, 1) == 1) Verdicts += Verdict;
    ::close(Release[1]);  // both may now let go
    ::close(Go[1]);
    ::close(Report[0]);
    for (pid_t Child : Children) {
      int Status = 0;
      ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
      EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    }
    ASSERT_EQ(Verdicts.size(), 2u) << "round " << Round;
    std::sort(Verdicts.begin(), Verdicts.end());
    ASSERT_EQ(Verdicts, "or") << "round " << Round << ": o opened, r refused with 5, e other";
  }
}

// The far end hangs up while the monitor waits and data has been flowing: the monitor must not
// spin (its context switches from the hang-up until it stops stay few), ClosePort must return,
// and no handler may run once it has.
TEST(ComPortFaults, FarEndVanishingUnderTheMonitorNeitherSpinsNorOutlivesClosePort) {
  for (const TSyncMethod Method : {smNone, smThreadSync, smWindowSync}) {
    SCOPED_TRACE("sync method " + std::to_string(Method));
    fakes::TPtyPort Line("COM7");
    TComPort Port(nullptr);
    Port.SetPort("COM7");
    Port.SetSyncMethod(Method);
    std::atomic<bool> Closed{false};
    std::atomic<int> Calls{0}, Late{0};
    auto Count = [&] {
      ++Calls;
      if (Closed) ++Late;
    };
    Port.SetOnRxChar([&](TCustomComPort*, std::int32_t) { Count(); });
    Port.SetOnTxEmpty([&](TCustomComPort*) { Count(); });
    Port.SetOnBreak([&](TCustomComPort*) { Count(); });
    Port.SetOnRing([&](TCustomComPort*) { Count(); });
    Port.SetOnRxFlag([&](TCustomComPort*) { Count(); });
    Port.SetOnRx80Full([&](TCustomComPort*) { Count(); });
    Port.SetOnCTSChange([&](TCustomComPort*, bool) { Count(); });
    Port.SetOnDSRChange([&](TCustomComPort*, bool) { Count(); });
    Port.SetOnRLSDChange([&](TCustomComPort*, bool) { Count(); });
    Port.SetOnError([&](TCustomComPort*, TComErrors) { Count(); });

    // One cycle first, so that helper threads the process starts once (a sanitizer's) are not
    // taken for the monitor.
    Port.OpenPort();
    Port.ClosePort();
    const std::set<pid_t> Before = fakes::ProcessThreads();
    Port.OpenPort();
    std::vector<pid_t> Started;
    for (pid_t Id : fakes::ProcessThreads())
      if (!Before.contains(Id)) Started.push_back(Id);
    ASSERT_EQ(Started.size(), 1u) << "one monitor thread per open port";
    const pid_t Monitor = Started.front();

    ASSERT_EQ(::write(Line.Pty().Master(), "hello", 5), 5);
    ASSERT_TRUE(Until([&] { return Calls.load() > 0; }));
    const long AtHangUp = SwitchesOf(Monitor);
    ASSERT_GE(AtHangUp, 0);
    Line.Pty().CloseMaster();
    long Last = AtHangUp;
    ASSERT_TRUE(Until([&] {
      const long Now = SwitchesOf(Monitor);
      if (Now >= 0) Last = Now;
      return Now < 0 || Port.MonitorThread() == nullptr || Port.MonitorThread()->Finished();
    })) << "the monitor went on after the hang-up";
    EXPECT_LT(Last - AtHangUp, 50) << "context switches of the monitor after the hang-up";

    {
      test_support::TWatchdog Guard("ClosePort did not return after the far end hung up");
      Port.ClosePort();
    }
    Closed = true;
    EXPECT_FALSE(Port.Connected());
    EXPECT_TRUE(Until([&] { return !fakes::ProcessThreads().contains(Monitor); }))
        << "the monitor thread outlived ClosePort";
    // Whatever was still queued for this thread would run now.
    for (int Turn = 0; Turn < 5; ++Turn) platform::TOwnerQueue::Current()->WaitAndService(10);
    EXPECT_EQ(Late.load(), 0) << "handlers ran after ClosePort";
  }
}

}  // namespace
}  // namespace cport
