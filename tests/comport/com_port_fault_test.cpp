// The port under strain on real pseudo-terminals: thousands of open and close cycles that must
// leave no descriptor or thread behind, and two ports (in one process and in two) racing for one
// device, of which exactly one may hold it.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>

#include "comport/CPort.h"
#include "tests/fakes/pty_pair.h"

namespace cport {
namespace {

std::size_t EntriesIn(const char* Folder) {
  std::size_t Count = 0;
  for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(Folder)) ++Count;
  return Count;
}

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
  const std::size_t Threads = EntriesIn("/proc/self/task");
  for (int Cycle = 0; Cycle < 10000; ++Cycle) {
    Port.OpenPort();
    ASSERT_TRUE(Port.Connected()) << "cycle " << Cycle;
    Port.ClosePort();
    ASSERT_FALSE(Port.Connected()) << "cycle " << Cycle;
  }
  EXPECT_EQ(EntriesIn("/proc/self/fd"), Descriptors);
  EXPECT_EQ(EntriesIn("/proc/self/task"), Threads);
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

}  // namespace
}  // namespace cport
