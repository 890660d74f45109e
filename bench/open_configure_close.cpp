// One open, configure, close cycle of a port on a pseudo-terminal, with the main window's
// settings (115200 baud, 8 data bits, 1 stop bit, no parity, RTS handshake with CTS output flow,
// DTR handshake, queues of 8192 bytes, timeouts -1/0/0/100/1000), without an event monitor
// (monitor:0) or with one watching all ten events, delivering on its own thread (monitor:1).
//
// TComPort: the component's own path (OpenPort applies queue sizes, line settings and timeouts;
// ClosePort aborts pending transfers and closes). SerialApi: the same device calls made directly,
// which shows what the component adds on top of the device. BareCalls: the least any exclusive
// open can do, written out as system calls: the same three claims (UUCP lock file, flock,
// TIOCEXCL) and the same termios calls, released in reverse order; the floor for the other two.
// With monitor:1 it adds the least a monitored port needs: a thread waiting in epoll on the line
// and a stop event, stopped and joined before the release.
// Other serial libraries are measured against the same device and settings, without a monitor.
//
// The bare calls set the line through the kernel's termios2 (any baud rate).
#include <asm/termbits.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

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
  // Without a monitor, or with one watching all ten events as the main window does.
  if (State.range(0) == 0) Port.SetEvents({});
  Port.SetSyncMethod(cport::smNone);
  for (auto _ : State) {
    Port.OpenPort();
    Port.ClosePort();
  }
}
BENCHMARK(BM_TComPortOpenConfigureClose)->ArgName("monitor")->Arg(0)->Arg(1);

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

void BM_BareCallsOpenConfigureClose(benchmark::State& State) {
  const std::string Device = BenchPort().SlavePath();
  std::string LockName = Device.substr(5);  // after /dev/
  for (char& C : LockName)
    if (C == '/') C = '_';
  const std::string Lock = "/run/lock/LCK.." + LockName;
  const std::string Temporary = "/run/lock/LTMP.bare." + std::to_string(::getpid());
  char Owner[16];
  const int OwnerLength =
      std::snprintf(Owner, sizeof Owner, "%10d\n", static_cast<int>(::getpid()));
  for (auto _ : State) {
    // Claim: nobody's lock file, then the device with flock and TIOCEXCL, then our lock file.
    if (const int Existing = ::open(Lock.c_str(), O_RDONLY | O_CLOEXEC); Existing >= 0) {
      ::close(Existing);
      State.SkipWithError("the port is locked");
      break;
    }
    const int Fd = ::open(Device.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Fd < 0 || ::flock(Fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(Fd, TIOCEXCL) != 0) {
      State.SkipWithError("the device did not open");
      break;
    }
    const int LockFd = ::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    const bool Locked = LockFd >= 0 && ::write(LockFd, Owner, OwnerLength) == OwnerLength &&
                        ::close(LockFd) == 0 && ::link(Temporary.c_str(), Lock.c_str()) == 0;
    ::unlink(Temporary.c_str());
    // Configure: the line settings read, set and read back, then DTR on.
    termios2 Line{};
    bool Configured = ::ioctl(Fd, TCGETS2, &Line) == 0;
    Line.c_iflag = Line.c_oflag = Line.c_lflag = 0;
    Line.c_cflag = BOTHER | (BOTHER << IBSHIFT) | CS8 | CREAD | CLOCAL | HUPCL | CRTSCTS;
    Line.c_ispeed = Line.c_ospeed = 115200;
    Line.c_cc[VSTART] = 17;
    Line.c_cc[VSTOP] = 19;
    Line.c_cc[VMIN] = Line.c_cc[VTIME] = 0;
    termios2 Got{};
    Configured = Configured && ::ioctl(Fd, TCSETS2, &Line) == 0 && ::ioctl(Fd, TCGETS2, &Got) == 0;
    const int Dtr = TIOCM_DTR;
    (void)::ioctl(Fd, TIOCMBIS, &Dtr);  // a pseudo-terminal has no modem lines
    // The monitor: a thread waiting for the line or a stop event, stopped and joined.
    if (State.range(0) == 1) {
      const int Stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      const int Epoll = ::epoll_create1(EPOLL_CLOEXEC);
      epoll_event Line{}, Stopping{};
      Line.events = EPOLLIN | EPOLLET;
      Stopping.events = EPOLLIN;
      Stopping.data.fd = Stop;
      ::epoll_ctl(Epoll, EPOLL_CTL_ADD, Fd, &Line);
      ::epoll_ctl(Epoll, EPOLL_CTL_ADD, Stop, &Stopping);
      std::thread Monitor([Epoll, Stop] {
        for (;;) {
          epoll_event Ready[2];
          const int Count = ::epoll_wait(Epoll, Ready, 2, -1);
          for (int I = 0; I < Count; ++I)
            if (Ready[I].data.fd == Stop) return;
        }
      });
      const std::uint64_t One = 1;
      (void)!::write(Stop, &One, sizeof One);
      Monitor.join();
      ::close(Epoll);
      ::close(Stop);
    }
    // Release in reverse order.
    ::unlink(Lock.c_str());
    ::ioctl(Fd, TIOCNXCL);
    ::flock(Fd, LOCK_UN);
    ::close(Fd);
    if (!Locked || !Configured) {
      State.SkipWithError("a call failed");
      break;
    }
  }
}
BENCHMARK(BM_BareCallsOpenConfigureClose)->ArgName("monitor")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
