// The open, configure (115200 8N1, RTS/CTS), close cycle of the serial libraries people would use
// instead of TComPort, on a pseudo-terminal named by the VYX_BENCH_DEVICE variable or, without it,
// on one of the program's own. Only for the side-by-side table (scripts/bench_table.sh).
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <QtSerialPort/QSerialPort>

namespace {

const std::string& DevicePath() {
  static const std::string Path = [] {
    if (const char* Given = std::getenv("VYX_BENCH_DEVICE"); Given && *Given)
      return std::string(Given);
    int Master, Slave;
    char Name[256];
    if (::openpty(&Master, &Slave, Name, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    return std::string(Name);  // both ends stay open for the program's lifetime
  }();
  return Path;
}

void BM_QSerialPortOpenConfigureClose(benchmark::State& State) {
  QSerialPort Port;
  Port.setPortName(QString::fromStdString(DevicePath()));
  for (auto _ : State) {
    if (!Port.open(QIODevice::ReadWrite)) {
      State.SkipWithError(Port.errorString().toStdString().c_str());
      break;
    }
    const bool Configured =
        Port.setBaudRate(QSerialPort::Baud115200) && Port.setDataBits(QSerialPort::Data8) &&
        Port.setParity(QSerialPort::NoParity) && Port.setStopBits(QSerialPort::OneStop) &&
        Port.setFlowControl(QSerialPort::HardwareControl);
    Port.close();
    if (!Configured) {
      State.SkipWithError("a setting failed");
      break;
    }
  }
}
BENCHMARK(BM_QSerialPortOpenConfigureClose);

void BM_BoostAsioOpenConfigureClose(benchmark::State& State) {
  namespace asio = boost::asio;
  asio::io_context Context;
  asio::serial_port Port(Context);
  for (auto _ : State) {
    boost::system::error_code Error;
    Port.open(DevicePath(), Error);
    if (!Error) Port.set_option(asio::serial_port::baud_rate(115200), Error);
    if (!Error) Port.set_option(asio::serial_port::character_size(8), Error);
    if (!Error) Port.set_option(asio::serial_port::parity(asio::serial_port::parity::none), Error);
    if (!Error)
      Port.set_option(asio::serial_port::stop_bits(asio::serial_port::stop_bits::one), Error);
    if (!Error)
      Port.set_option(asio::serial_port::flow_control(asio::serial_port::flow_control::hardware),
                      Error);
    boost::system::error_code Ignored;
    Port.close(Ignored);
    if (Error) {
      State.SkipWithError(Error.message().c_str());
      break;
    }
  }
}
BENCHMARK(BM_BoostAsioOpenConfigureClose);

}  // namespace
