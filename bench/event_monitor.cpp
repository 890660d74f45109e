// The event monitor on a pseudo-terminal.
//
// RxCharLatency: one byte written on the master end until OnRxChar runs on the monitor thread
// (smNone), beside the same byte on a second terminal until a thread blocked in a bare poll()
// wakes: the floor any monitor stands on. Rounds alternate, both sides read the byte before they
// report, and the medians of both and their ratio are given. rxchar_only:0 watches all ten
// events (the 80 % mark then costs one more look at the input count per wake), 1 received data
// alone.
// ClosePort: closing a port whose monitor is waiting (stopping and joining it included).
// IdleWakeups: the context switches of the threads an open, monitored, idle port adds, over ten
// seconds (from /proc/self/task/*/status); anything but 0 is a periodic wake-up.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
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

#include "bench/bench_port.h"
#include "comport/CPort.h"

namespace {

using Clock = std::chrono::steady_clock;

void ConfigurePort(cport::TComPort& Port) {
  Port.SetPort("COM7");
  Port.SetBaudRate(cport::br115200);
  Port.Buffer().SetInputSize(8192);
  Port.Buffer().SetOutputSize(8192);
  Port.SetSyncMethod(cport::smNone);
}

// One round trip: the benchmark thread stamps and writes a byte, the far side of the measurement
// stamps when it sees it; the benchmark thread waits for that stamp.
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

double Median(std::vector<double> Samples) {
  if (Samples.empty()) return 0;
  std::nth_element(Samples.begin(), Samples.begin() + Samples.size() / 2, Samples.end());
  return Samples[Samples.size() / 2];
}

// A second pseudo-terminal, raw, with a thread blocked in poll() on its port side.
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

// Rounds alternate between the monitored port and the bare loop, so that both see the same load.
void BM_RxCharLatency(benchmark::State& State) {
  TBenchPort& Line = BenchPort();
  TBarePoll Floor;
  TRound Round;
  cport::TComPort Port(nullptr);
  ConfigurePort(Port);
  // All ten events as the main window watches them, or received data alone.
  if (State.range(0) == 1) Port.SetEvents({cport::evRxChar});
  Port.SetOnRxChar([&](cport::TCustomComPort*, std::int32_t Count) {
    // Read before telling: the next round's byte must not be taken with this one.
    char Bytes[64];
    (void)!::read(Line.Slave(), Bytes, std::min<std::size_t>(Count, sizeof Bytes));
    Round.Seen();
  });
  Port.OpenPort();
  std::vector<double> Monitor, Bare;
  for (auto _ : State) {
    Round.Start();
    (void)!::write(Line.Master(), "x", 1);
    Monitor.push_back(Round.WaitMicroseconds());
    Floor.Round.Start();
    (void)!::write(Floor.Master(), "x", 1);
    Bare.push_back(Floor.Round.WaitMicroseconds());
    State.SetIterationTime(Monitor.back() / 1e6);
  }
  Port.ClosePort();
  const double MonitorMedian = Median(Monitor), BareMedian = Median(Bare);
  State.counters["monitor_median_us"] = MonitorMedian;
  State.counters["bare_poll_median_us"] = BareMedian;
  State.counters["ratio"] = BareMedian > 0 ? MonitorMedian / BareMedian : 0;
}
BENCHMARK(BM_RxCharLatency)
    ->ArgName("rxchar_only")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5000);

void BM_ClosePort(benchmark::State& State) {
  BenchPort();
  cport::TComPort Port(nullptr);
  ConfigurePort(Port);
  std::vector<double> Samples;
  for (auto _ : State) {
    Port.OpenPort();
    const Clock::time_point Start = Clock::now();
    Port.ClosePort();
    const double Us = std::chrono::duration<double, std::micro>(Clock::now() - Start).count();
    Samples.push_back(Us);
    State.SetIterationTime(Us / 1e6);
  }
  State.counters["median_us"] = Median(Samples);
}
BENCHMARK(BM_ClosePort)->UseManualTime()->Iterations(500);

// Context switches of each thread of the process, by thread id.
std::map<std::string, long> ContextSwitches() {
  std::map<std::string, long> Switches;
  for (const auto& Task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream Status(Task.path() / "status");
    long Total = 0;
    for (std::string Line; std::getline(Status, Line);)
      if (Line.find("ctxt_switches:") != std::string::npos)
        Total += std::stol(Line.substr(Line.find(':') + 1));
    Switches[Task.path().filename().string()] = Total;
  }
  return Switches;
}

void BM_IdleWakeups(benchmark::State& State) {
  BenchPort();
  cport::TComPort Port(nullptr);
  ConfigurePort(Port);
  for (auto _ : State) {
    const auto Before = ContextSwitches();
    Port.OpenPort();
    // Let the monitor reach its wait, then count from there.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::map<std::string, long> Start;
    for (const auto& [Task, Count] : ContextSwitches())
      if (!Before.contains(Task)) Start[Task] = Count;
    std::this_thread::sleep_for(std::chrono::seconds(10));
    long Wakeups = 0;
    for (const auto& [Task, Count] : ContextSwitches())
      if (Start.contains(Task)) Wakeups += Count - Start[Task];
    Port.ClosePort();
    State.counters["added_threads"] = static_cast<double>(Start.size());
    State.counters["wakeups_in_10s"] = static_cast<double>(Wakeups);
  }
}
BENCHMARK(BM_IdleWakeups)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
