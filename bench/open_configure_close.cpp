// One open, configure, close cycle of a port on a pseudo-terminal, with the main window's
// settings (115200 baud, 8 data bits, 1 stop bit, no parity, RTS handshake with CTS output flow,
// DTR handshake, queues of 8192 bytes, timeouts -1/0/0/100/1000) and no event monitor.
//
// TComPort: the component's own path (OpenPort applies queue sizes, line settings and timeouts;
// ClosePort aborts pending transfers and closes). SerialApi: the same device calls made directly,
// which shows what the component adds on top of the device. Other serial libraries are measured
// against the same device and settings, without a monitor.
#include <benchmark/benchmark.h>

#include "bench/bench_port.h"
#include "comport/CPort.h"
#include "platform/serial_device.h"

namespace {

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
