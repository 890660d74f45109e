// What the event benchmarks of this project and of the peer libraries share, so that every
// figure of the side-by-side table is taken the same way: one byte's round (written on the far
// end, seen by the receiver), the floor of a bare poll() loop on a second pseudo-terminal, the
// median and 99th percentile of samples, and the context switches and CPU time of a process's
// threads (from /proc/self/task/*/status and schedstat).
#pragma once

#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// One round trip: the benchmark thread stamps and writes a byte, the receiver stamps when it
// sees it; the benchmark thread waits for that stamp.
class TRound {
 public:
  void Start() {
    FDone.store(false, std::memory_order_relaxed);
    FStart = Clock::now();
  }
  void Seen() {
    FSeen = Clock::now();
    FDone.store(true, std::memory_order_release);
    FDone.notify_one();
  }
  double WaitMicroseconds() {
    FDone.wait(false, std::memory_order_acquire);
    return std::chrono::duration<double, std::micro>(FSeen - FStart).count();
  }

 private:
  Clock::time_point FStart, FSeen;
  std::atomic<bool> FDone{false};
};

// The sample at fraction Q (0.5 the median, 0.99 the 99th percentile).
inline double Quantile(std::vector<double> Samples, double Q) {
  if (Samples.empty()) return 0;
  const std::size_t At = std::min(Samples.size() - 1, static_cast<std::size_t>(Q * Samples.size()));
  std::nth_element(Samples.begin(), Samples.begin() + static_cast<std::ptrdiff_t>(At),
                   Samples.end());
  return Samples[At];
}

// A second pseudo-terminal, raw, with a thread blocked in poll() on its port side: the floor
// any receiver stands on.
class TBarePoll {
 public:
  TBarePoll() {
    if (::openpty(&FMaster, &FSlave, nullptr, nullptr, nullptr) != 0 || ::pipe(FStopper) != 0)
      throw std::runtime_error("openpty or pipe failed");
    termios Raw{};
    ::tcgetattr(FSlave, &Raw);
    ::cfmakeraw(&Raw);
    ::tcsetattr(FSlave, TCSANOW, &Raw);
    FWaiter = std::thread([this] {
      for (;;) {
        pollfd Fds[2] = {{FSlave, POLLIN, 0}, {FStopper[0], POLLIN, 0}};
        if (::poll(Fds, 2, -1) < 0 || (Fds[1].revents & POLLIN) != 0) return;
        if ((Fds[0].revents & POLLIN) == 0) continue;
        char Bytes[64];
        (void)!::read(FSlave, Bytes, sizeof Bytes);
        Round.Seen();
      }
    });
  }
  TBarePoll(const TBarePoll&) = delete;
  TBarePoll& operator=(const TBarePoll&) = delete;
  ~TBarePoll() {
    (void)!::write(FStopper[1], "s", 1);
    FWaiter.join();
    for (const int Fd : {FStopper[0], FStopper[1], FSlave, FMaster}) ::close(Fd);
  }
  int Master() const { return FMaster; }
  TRound Round;

 private:
  int FMaster = -1, FSlave = -1, FStopper[2] = {-1, -1};
  std::thread FWaiter;
};

// Puts the receiving threads on one CPU and the writing thread on another for the lifetime of the
// object, so that every wake-up crosses between the same two CPUs and neither the receiver nor the
// floor is placed better by chance (on a virtual machine an idle CPU takes long to wake). Threads
// started while Receivers() is in force inherit its CPU. Does nothing with fewer than two CPUs.
class TPinning {
 public:
  TPinning() {
    if (::sched_getaffinity(0, sizeof FOriginal, &FOriginal) != 0) return;
    for (int Cpu = 0; Cpu < CPU_SETSIZE && FCpus[1] < 0; ++Cpu)
      if (CPU_ISSET(Cpu, &FOriginal)) (FCpus[0] < 0 ? FCpus[0] : FCpus[1]) = Cpu;
  }
  TPinning(const TPinning&) = delete;
  TPinning& operator=(const TPinning&) = delete;
  ~TPinning() {
    if (FCpus[1] >= 0) ::sched_setaffinity(0, sizeof FOriginal, &FOriginal);
  }
  void Receivers() { PinTo(FCpus[1]); }
  void Writer() { PinTo(FCpus[0]); }

 private:
  void PinTo(int Cpu) {
    if (FCpus[1] < 0) return;
    cpu_set_t Set;
    CPU_ZERO(&Set);
    CPU_SET(Cpu, &Set);
    ::sched_setaffinity(0, sizeof Set, &Set);
  }
  cpu_set_t FOriginal{};
  int FCpus[2] = {-1, -1};
};

// Latency samples of a receiver and of the floor, taken in alternating rounds so that both see
// the same load; which side goes first alternates, so that each finds the other's tail (its way
// back into its wait) as often.
struct TLatency {
  std::vector<double> Receiver, Floor;
  // One round of each: Write puts one byte on the receiver's far end.
  template <typename TWrite>
  void Round(TRound& Receiving, TBarePoll& Bare, TWrite&& Write) {
    const bool FloorFirst = Receiver.size() % 2 == 1;
    if (FloorFirst) FloorRound(Bare);
    Receiving.Start();
    Write();
    Receiver.push_back(Receiving.WaitMicroseconds());
    if (!FloorFirst) FloorRound(Bare);
  }
  void FloorRound(TBarePoll& Bare) {
    Bare.Round.Start();
    (void)!::write(Bare.Master(), "x", 1);
    Floor.push_back(Bare.Round.WaitMicroseconds());
  }
  // The counters of the table: median and 99th percentile of both.
  template <typename TCounters>
  void Report(TCounters& Counters) const {
    Counters["median_us"] = Quantile(Receiver, 0.5);
    Counters["p99_us"] = Quantile(Receiver, 0.99);
    Counters["floor_median_us"] = Quantile(Floor, 0.5);
    Counters["floor_p99_us"] = Quantile(Floor, 0.99);
  }
};

// What a thread has done so far: its context switches (voluntary and not) and its CPU time.
struct TThreadLoad {
  long Switches = 0;
  double CpuUs = 0;
};

// Every thread of this process, by thread id.
inline std::map<std::string, TThreadLoad> ThreadLoads() {
  std::map<std::string, TThreadLoad> Loads;
  for (const auto& Task : std::filesystem::directory_iterator("/proc/self/task")) {
    TThreadLoad Load;
    std::ifstream Status(Task.path() / "status");
    for (std::string Line; std::getline(Status, Line);)
      if (Line.find("ctxt_switches:") != std::string::npos)
        Load.Switches += std::stol(Line.substr(Line.find(':') + 1));
    // Nanoseconds on a CPU, the first field.
    std::ifstream Schedstat(Task.path() / "schedstat");
    double Ns = 0;
    if (Schedstat >> Ns) Load.CpuUs = Ns / 1000;
    Loads[Task.path().filename().string()] = Load;
  }
  return Loads;
}

// The wake-ups and CPU time, over Seconds, of every thread of this process but the calling one
// (which only sleeps), once whatever was started before has settled for a moment.
template <typename TCounters>
void CountIdle(TCounters& Counters, int Seconds = 10) {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::string Self = std::to_string(::gettid());
  const auto Start = ThreadLoads();
  std::this_thread::sleep_for(std::chrono::seconds(Seconds));
  long Wakeups = 0;
  double CpuUs = 0;
  int Threads = 0;
  for (const auto& [Task, Load] : ThreadLoads()) {
    const auto Before = Start.find(Task);
    if (Task == Self || Before == Start.end()) continue;
    ++Threads;
    Wakeups += Load.Switches - Before->second.Switches;
    CpuUs += Load.CpuUs - Before->second.CpuUs;
  }
  Counters["threads"] = Threads;
  Counters["wakeups"] = static_cast<double>(Wakeups);
  Counters["cpu_us"] = CpuUs;
  Counters["seconds"] = Seconds;
}

}  // namespace bench
