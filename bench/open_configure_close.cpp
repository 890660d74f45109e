// One open, configure, close cycle of a port on a pseudo-terminal, with the main window's
// settings (115200 baud, 8 data bits, 1 stop bit, no parity, RTS handshake with CTS output flow,
// DTR handshake, queues of 8192 bytes, timeouts -1/0/0/100/1000) and no event monitor.
//
// TComPort: the component's own path (OpenPort applies queue sizes, line settings and timeouts;
// ClosePort aborts pending transfers and closes). SerialApi: the same device calls made directly,
// which shows what the component adds on top of the device. Other serial libraries are measured
// against the same device and settings, without a monitor.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "comport/CPort.h"
#include "platform/serial_device.h"

namespace {

// A pseudo-terminal mapped as COM7 through a hive of its own (XDG_CONFIG_DIRS), for the
// program's lifetime.
class TBenchPort {
 public:
  TBenchPort() {
    char Name[256];
    if (::openpty(&FMaster, &FSlave, Name, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    std::string Pattern = (std::filesystem::temp_directory_path() / "vyx-bench-XXXXXX").string();
    if (::mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FFolder = Pattern;
    std::filesystem::create_directories(FFolder / "vyx_darodi");
    std::ofstream(FFolder / "vyx_darodi/HKEY_LOCAL_MACHINE.reg")
        << "Windows Registry Editor Version 5.00\n\n"
        << "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n"
        << "\"" << Name << "\"=\"COM7\"\n";
    ::setenv("XDG_CONFIG_DIRS", FFolder.c_str(), 1);
  }
  TBenchPort(const TBenchPort&) = delete;
  TBenchPort& operator=(const TBenchPort&) = delete;
  ~TBenchPort() {
    std::error_code Ignored;
    std::filesystem::remove_all(FFolder, Ignored);
    ::close(FSlave);
    ::close(FMaster);
  }

 private:
  int FMaster = -1;
  int FSlave = -1;
  std::filesystem::path FFolder;
};

TBenchPort& BenchPort() {
  static TBenchPort Port;
  return Port;
}

void BM_TComPortOpenConfigureClose(benchmark::State& State) {
  BenchPort();
  cport::TComPort Port(nullptr);
  Port.SetPort("COM7");
  Port.SetBaudRate(cport::br115200);
  Port.SetDataBits(cport::dbEight);
  Port.SetStopBits(cport::sbOneStopBit);
  Port.Parity().SetBits(cport::prNone);
  Port.FlowControl().SetFlowControl(cport::fcHardware);
  Port.FlowControl().SetControlDTR(cport::dtrHandshake);
  Port.Buffer().SetInputSize(8192);
  Port.Buffer().SetOutputSize(8192);
  Port.Timeouts().SetReadInterval(-1);
  Port.Timeouts().SetReadTotalMultiplier(0);
  Port.Timeouts().SetReadTotalConstant(0);
  Port.Timeouts().SetWriteTotalMultiplier(100);
  Port.Timeouts().SetWriteTotalConstant(1000);
  Port.SetEvents({});
  for (auto _ : State) {
    Port.OpenPort();
    Port.ClosePort();
  }
}
BENCHMARK(BM_TComPortOpenConfigureClose);

void BM_SerialApiOpenConfigureClose(benchmark::State& State) {
  BenchPort();
  platform::TSerialApi& Api = platform::SerialApi();
  platform::DCB Dcb{};
  Dcb.DCBlength = sizeof Dcb;
  Dcb.BaudRate = 115200;
  Dcb.fBinary = 1;
  Dcb.fOutxCtsFlow = 1;
  Dcb.fDtrControl = platform::DTR_CONTROL_HANDSHAKE;
  Dcb.fRtsControl = platform::RTS_CONTROL_HANDSHAKE;
  Dcb.XonLim = Dcb.XoffLim = 2048;
  Dcb.ByteSize = 8;
  Dcb.Parity = platform::NOPARITY;
  Dcb.StopBits = platform::ONESTOPBIT;
  Dcb.XonChar = 17;
  Dcb.XoffChar = 19;
  const platform::COMMTIMEOUTS Timeouts{0xFFFFFFFFu, 0, 0, 100, 1000};
  for (auto _ : State) {
    platform::THandle Handle;
    if (Api.CreateFileA("\\\\.\\COM7", Handle) != platform::ERROR_SUCCESS) {
      State.SkipWithError("COM7 did not open");
      break;
    }
    const bool Configured =
        Api.SetupComm(Handle, 8192, 8192) == platform::ERROR_SUCCESS &&
        Api.SetCommState(Handle, Dcb) == platform::ERROR_SUCCESS &&
        Api.SetCommTimeouts(Handle, Timeouts) == platform::ERROR_SUCCESS &&
        Api.PurgeComm(Handle, platform::PURGE_TXABORT | platform::PURGE_RXABORT) ==
            platform::ERROR_SUCCESS;
    if (Api.CloseHandle(Handle) != platform::ERROR_SUCCESS || !Configured) {
      State.SkipWithError("a device call failed");
      break;
    }
  }
}
BENCHMARK(BM_SerialApiOpenConfigureClose);

}  // namespace

BENCHMARK_MAIN();
