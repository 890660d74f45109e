// The main of the peer benchmarks that use QSerialPort, which watches its descriptor through the
// event loop's notifiers: it wants an application object on the thread that uses it.
#include <QtCore/QCoreApplication>

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
  QCoreApplication Application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
