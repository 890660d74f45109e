// The event benchmarks of event_monitor.cpp done by the serial libraries people would use instead
// of TComPort, measured the same way (bench_measure.h), on a pseudo-terminal of their own or the
// real port named by VYX_BENCH_DEVICE. Only for the side-by-side table (scripts/bench_table.sh).
//
// Latency: one byte written on the far end until the library's notification ran, on a thread of
// its own as the monitor's: QSerialPort's readyRead in a QThread's event loop, Boost.Asio's
// async_read_some handler on a thread running the io_context. Both read the byte before they
// report, as the monitor's handler does; the receivers run on one CPU, the writer on another. Idle:
// the same ports open and waiting, counted over ten seconds. Close: QSerialPort::close with a
// readyRead connection (its notifier on); Boost.Asio's close with a read pending, until the aborted
// read's handler ran.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/serial_port.hpp>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QtCore/QThread>
#include <QtSerialPort/QSerialPort>

#include "bench/bench_measure.h"

namespace {

namespace asio = boost::asio;
using bench::Clock;

// The port under test: a pseudo-terminal (both ends open for the program's lifetime) or the real
// port named by VYX_BENCH_DEVICE, which has no far end (Master -1).
struct TPeerPort {
  std::string Path;
  int Master = -1;
};

const TPeerPort& PeerPort() {
  static const TPeerPort Port = [] {
    if (const char* Given = std::getenv("VYX_BENCH_DEVICE"); Given && *Given)
      return TPeerPort{Given, -1};
    int Master, Slave;
    char Name[256];
    if (::openpty(&Master, &Slave, Name, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
    return TPeerPort{Name, Master};
  }();
  return Port;
}

bool ConfigureQt(QSerialPort& Port) {
  return Port.setBaudRate(QSerialPort::Baud115200) && Port.setDataBits(QSerialPort::Data8) &&
         Port.setParity(QSerialPort::NoParity) && Port.setStopBits(QSerialPort::OneStop) &&
         Port.setFlowControl(QSerialPort::HardwareControl);
}

void ConfigureAsio(asio::serial_port& Port) {
  Port.set_option(asio::serial_port::baud_rate(115200));
  Port.set_option(asio::serial_port::character_size(8));
  Port.set_option(asio::serial_port::parity(asio::serial_port::parity::none));
  Port.set_option(asio::serial_port::stop_bits(asio::serial_port::stop_bits::one));
  Port.set_option(asio::serial_port::flow_control(asio::serial_port::flow_control::hardware));
}

// A QSerialPort living in a QThread of its own, open, with readyRead connected to Received.
class TQtReceiver {
 public:
  explicit TQtReceiver(std::function<void(QSerialPort&)> Received) {
    FWorker.start();
    FPort = new QSerialPort;
    FPort->setPortName(QString::fromStdString(PeerPort().Path));
    FPort->moveToThread(&FWorker);
    QMetaObject::invokeMethod(
        FPort,
        [this, Received] {
          FOpened = FPort->open(QIODevice::ReadWrite) && ConfigureQt(*FPort);
          if (!FOpened) FError = FPort->errorString().toStdString();
          QObject::connect(FPort, &QSerialPort::readyRead, FPort,
                           [this, Received] { Received(*FPort); });
        },
        Qt::BlockingQueuedConnection);
  }
  TQtReceiver(const TQtReceiver&) = delete;
  TQtReceiver& operator=(const TQtReceiver&) = delete;
  ~TQtReceiver() {
    QMetaObject::invokeMethod(
        FPort,
        [this] {
          FPort->close();
          delete FPort;
        },
        Qt::BlockingQueuedConnection);
    FWorker.quit();
    FWorker.wait();
  }
  bool Opened() const { return FOpened; }
  const std::string& Error() const { return FError; }

 private:
  QThread FWorker;
  QSerialPort* FPort = nullptr;
  bool FOpened = false;
  std::string FError;
};

// A Boost.Asio serial port with a read always pending, on a thread running its io_context.
class TAsioReceiver {
 public:
  explicit TAsioReceiver(std::function<void()> Received) : FReceived(std::move(Received)) {
    FPort.open(PeerPort().Path);
    ConfigureAsio(FPort);
    Arm();
    FRunner = std::thread([this] { FContext.run(); });
  }
  TAsioReceiver(const TAsioReceiver&) = delete;
  TAsioReceiver& operator=(const TAsioReceiver&) = delete;
  ~TAsioReceiver() {
    asio::post(FContext, [this] { FPort.close(); });
    FRunner.join();
  }

 private:
  void Arm() {
    FPort.async_read_some(asio::buffer(FBytes), [this](boost::system::error_code Error, size_t) {
      if (Error) return;  // closed
      FReceived();
      Arm();
    });
  }
  asio::io_context FContext;
  asio::serial_port FPort{FContext};
  char FBytes[64];
  std::function<void()> FReceived;
  std::thread FRunner;
};

bool NoFarEnd(benchmark::State& State) {
  if (PeerPort().Master >= 0) return false;
  State.SkipWithError("a real port has no far end to write from");
  return true;
}

void WriteOneByte() {
  (void)!::write(PeerPort().Master, "x", 1);
}

void BM_QSerialPortReadyReadLatency(benchmark::State& State) {
  if (NoFarEnd(State)) return;
  bench::TPinning Pinning;
  Pinning.Receivers();
  bench::TBarePoll Floor;
  bench::TRound Round;
  TQtReceiver Receiver([&](QSerialPort& Port) {
    Port.readAll();
    Round.Seen();
  });
  Pinning.Writer();
  if (!Receiver.Opened()) {
    State.SkipWithError(Receiver.Error().c_str());
    return;
  }
  bench::TLatency Latency;
  for (auto _ : State) {
    Latency.Round(Round, Floor, WriteOneByte);
    State.SetIterationTime(Latency.Receiver.back() / 1e6);
  }
  Latency.Report(State.counters);
}
BENCHMARK(BM_QSerialPortReadyReadLatency)->UseManualTime()->Iterations(5000);

void BM_BoostAsioAsyncReadLatency(benchmark::State& State) {
  if (NoFarEnd(State)) return;
  bench::TPinning Pinning;
  Pinning.Receivers();
  bench::TBarePoll Floor;
  bench::TRound Round;
  TAsioReceiver Receiver([&] { Round.Seen(); });
  Pinning.Writer();
  bench::TLatency Latency;
  for (auto _ : State) {
    Latency.Round(Round, Floor, WriteOneByte);
    State.SetIterationTime(Latency.Receiver.back() / 1e6);
  }
  Latency.Report(State.counters);
}
BENCHMARK(BM_BoostAsioAsyncReadLatency)->UseManualTime()->Iterations(5000);

void BM_QSerialPortIdleWakeups(benchmark::State& State) {
  for (auto _ : State) {
    TQtReceiver Receiver([](QSerialPort& Port) { Port.readAll(); });
    if (!Receiver.Opened()) {
      State.SkipWithError(Receiver.Error().c_str());
      break;
    }
    bench::CountIdle(State.counters);
  }
}
BENCHMARK(BM_QSerialPortIdleWakeups)->Iterations(1)->Unit(benchmark::kSecond);

void BM_BoostAsioIdleWakeups(benchmark::State& State) {
  for (auto _ : State) {
    TAsioReceiver Receiver([] {});
    bench::CountIdle(State.counters);
  }
}
BENCHMARK(BM_BoostAsioIdleWakeups)->Iterations(1)->Unit(benchmark::kSecond);

void BM_QSerialPortClose(benchmark::State& State) {
  QSerialPort Port;
  Port.setPortName(QString::fromStdString(PeerPort().Path));
  QObject::connect(&Port, &QSerialPort::readyRead, &Port, [&] { Port.readAll(); });
  std::vector<double> Samples;
  for (auto _ : State) {
    if (!Port.open(QIODevice::ReadWrite) || !ConfigureQt(Port)) {
      State.SkipWithError(Port.errorString().toStdString().c_str());
      break;
    }
    const Clock::time_point Start = Clock::now();
    Port.close();
    const double Us = std::chrono::duration<double, std::micro>(Clock::now() - Start).count();
    Samples.push_back(Us);
    State.SetIterationTime(Us / 1e6);
  }
  State.counters["median_us"] = bench::Quantile(Samples, 0.5);
  State.counters["p99_us"] = bench::Quantile(Samples, 0.99);
}
BENCHMARK(BM_QSerialPortClose)->UseManualTime()->Iterations(500);

void BM_BoostAsioClose(benchmark::State& State) {
  std::vector<double> Samples;
  bench::TPinning Pinning;
  for (auto _ : State) {
    asio::io_context Context;
    asio::serial_port Port(Context, PeerPort().Path);
    ConfigureAsio(Port);
    std::atomic<bool> Aborted{false};
    char Bytes[64];
    Port.async_read_some(asio::buffer(Bytes), [&](boost::system::error_code, size_t) {
      Aborted.store(true);
      Aborted.notify_one();
    });
    Pinning.Receivers();  // the thread running the io_context starts there
    std::thread Runner([&] { Context.run(); });
    Pinning.Writer();
    // The reader thread is in its wait before the clock starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Clock::time_point Start = Clock::now();
    asio::post(Context, [&] { Port.close(); });
    Aborted.wait(false);
    const double Us = std::chrono::duration<double, std::micro>(Clock::now() - Start).count();
    Runner.join();
    Samples.push_back(Us);
    State.SetIterationTime(Us / 1e6);
  }
  State.counters["median_us"] = bench::Quantile(Samples, 0.5);
  State.counters["p99_us"] = bench::Quantile(Samples, 0.99);
}
BENCHMARK(BM_BoostAsioClose)->UseManualTime()->Iterations(500);

}  // namespace
