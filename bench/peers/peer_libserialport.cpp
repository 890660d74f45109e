// libserialport's open, configure (115200 8N1, RTS/CTS), close cycle and its idle wait, on the
// port named by VYX_BENCH_DEVICE or else on a pseudo-terminal of its own. libserialport looks ports
// up in sysfs and refuses pseudo-terminals, so without a real port each benchmark is skipped with
// the error libserialport gives.
// Only for the side-by-side table (scripts/bench_table.sh).
#include <benchmark/benchmark.h>
#include <libserialport.h>
#include <pty.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/bench_measure.h"

namespace {

const std::string& DevicePath() {
  static const std::string Path = []() -> std::string {
    if (const char* Given = std::getenv("VYX_BENCH_DEVICE"); Given && *Given) return Given;
    int Master, Slave;
    char Name[256];
    if (::openpty(&Master, &Slave, Name, nullptr, nullptr) != 0) return "";
    return Name;  // both ends stay open for the program's lifetime
  }();
  return Path;
}

// The port, looked up by name; nullptr (and the reason in State) when libserialport refuses it.
sp_port* FindPort(benchmark::State& State) {
  sp_port* Port = nullptr;
  if (sp_get_port_by_name(DevicePath().c_str(), &Port) != SP_OK) {
    char* Message = sp_last_error_message();
    State.SkipWithError(("libserialport refuses " + DevicePath() + ": " + Message).c_str());
    sp_free_error_message(Message);
    return nullptr;
  }
  return Port;
}

bool OpenAndConfigure(sp_port* Port) {
  return sp_open(Port, SP_MODE_READ_WRITE) == SP_OK && sp_set_baudrate(Port, 115200) == SP_OK &&
         sp_set_bits(Port, 8) == SP_OK && sp_set_parity(Port, SP_PARITY_NONE) == SP_OK &&
         sp_set_stopbits(Port, 1) == SP_OK &&
         sp_set_flowcontrol(Port, SP_FLOWCONTROL_RTSCTS) == SP_OK;
}

void BM_LibserialportOpenConfigureClose(benchmark::State& State) {
  sp_port* Port = FindPort(State);
  if (Port == nullptr) return;
  for (auto _ : State) {
    const bool Configured = OpenAndConfigure(Port);
    sp_close(Port);
    if (!Configured) {
      State.SkipWithError("opening or a setting failed");
      break;
    }
  }
  sp_free_port(Port);
}
BENCHMARK(BM_LibserialportOpenConfigureClose);

// A thread blocked in sp_wait for received data, with no time limit. libserialport has no way to
// end that wait from outside, so the port is left open to the end of the program.
void BM_LibserialportIdleWakeups(benchmark::State& State) {
  sp_port* Port = FindPort(State);
  if (Port == nullptr) return;
  if (!OpenAndConfigure(Port)) {
    State.SkipWithError("opening or a setting failed");
    return;
  }
  sp_event_set* Events = nullptr;
  sp_new_event_set(&Events);
  sp_add_port_events(Events, Port, SP_EVENT_RX_READY);
  std::thread([Events] { sp_wait(Events, 0); }).detach();
  for (auto _ : State) bench::CountIdle(State.counters);
}
BENCHMARK(BM_LibserialportIdleWakeups)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
