// The event monitor on a pseudo-terminal.
//
// RxCharLatency: one byte written on the master end until OnRxChar runs on the monitor thread
// (smNone), beside the same byte on a second terminal until a thread blocked in a bare poll()
// wakes: the floor any monitor stands on. Rounds alternate, both sides read the byte before they
// report; medians and 99th percentiles of both are given. The monitor and the floor's thread run
// on one CPU, the writer on another (bench_measure.h). rxchar_only:0 watches all ten events
// (the 80 % mark then costs one more look at the input count per wake), 1 received data alone.
// ClosePort: closing a port whose monitor is waiting (stopping and joining it included).
// IdleWakeups: the context switches and CPU time of the threads of an open, monitored, idle port
// over ten seconds; anything but 0 wake-ups is a periodic wake-up.
// The peer libraries' counterparts are in peers/peer_event_monitor.cpp, measured the same way
// (bench_measure.h).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "bench/bench_measure.h"
#include "bench/bench_port.h"
#include "comport/CPort.h"

namespace {

using bench::Clock;

void ConfigurePort(cport::TComPort& Port) {
  Port.SetPort("COM7");
  Port.SetBaudRate(cport::br115200);
  Port.Buffer().SetInputSize(8192);
  Port.Buffer().SetOutputSize(8192);
  Port.SetSyncMethod(cport::smNone);
}

void BM_RxCharLatency(benchmark::State& State) {
  TBenchPort& Line = BenchPort();
  if (Line.Master() < 0) {
    State.SkipWithError("a real port has no far end to write from");
    return;
  }
  bench::TPinning Pinning;
  Pinning.Receivers();
  bench::TBarePoll Floor;
  bench::TRound Round;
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
  Pinning.Writer();
  bench::TLatency Latency;
  for (auto _ : State) {
    Latency.Round(Round, Floor, [&] { (void)!::write(Line.Master(), "x", 1); });
    State.SetIterationTime(Latency.Receiver.back() / 1e6);
  }
  Port.ClosePort();
  Latency.Report(State.counters);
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
  bench::TPinning Pinning;
  for (auto _ : State) {
    Pinning.Receivers();  // the monitor thread starts there
    Port.OpenPort();
    Pinning.Writer();
    // The monitor is in its wait before the clock starts, as the peers' readers are.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Clock::time_point Start = Clock::now();
    Port.ClosePort();
    const double Us = std::chrono::duration<double, std::micro>(Clock::now() - Start).count();
    Samples.push_back(Us);
    State.SetIterationTime(Us / 1e6);
  }
  State.counters["median_us"] = bench::Quantile(Samples, 0.5);
  State.counters["p99_us"] = bench::Quantile(Samples, 0.99);
}
BENCHMARK(BM_ClosePort)->UseManualTime()->Iterations(500);

void BM_IdleWakeups(benchmark::State& State) {
  BenchPort();
  cport::TComPort Port(nullptr);
  ConfigurePort(Port);
  for (auto _ : State) {
    Port.OpenPort();
    bench::CountIdle(State.counters);
    Port.ClosePort();
  }
}
BENCHMARK(BM_IdleWakeups)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
