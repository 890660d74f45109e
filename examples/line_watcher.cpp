// Line-status watcher: opens a port, prints its modem lines and line errors as they are, then
// prints every change of a modem line, every ring, break and line error as an event.
//
//   line_watcher PORT [--seconds S]
//
// PORT is a COM name ("COM3"). The watcher stops after S seconds, or at Ctrl-C. The events come
// with smThreadSync: their handlers run on this thread while it services its owner-thread queue.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "comport/CPort.h"
#include "platform/app_exception.h"
#include "platform/owner_thread.h"

namespace {

std::atomic<bool> Interrupted{false};

extern "C" void OnInterrupt(int) {
  Interrupted = true;
}

[[noreturn]] void Usage(const char* Why) {
  std::fprintf(stderr, "%s\nusage: line_watcher PORT [--seconds S]\n", Why);
  std::exit(2);
}

const char* OnOff(bool On) {
  return On ? "on" : "off";
}

void PrintLines(cport::TComLineSignals Lines) {
  std::printf("modem lines: CTS %s, DSR %s, RING %s, RLSD %s\n",
              OnOff(Lines.Contains(cport::lsCTS)), OnOff(Lines.Contains(cport::lsDSR)),
              OnOff(Lines.Contains(cport::lsRing)), OnOff(Lines.Contains(cport::lsRLSD)));
}

std::string ErrorNames(cport::TComErrors Errors) {
  static constexpr struct {
    cport::TComLineError Error;
    const char* Name;
  } Names[] = {{cport::leFrame, "framing"},
               {cport::leRxParity, "parity"},
               {cport::leOverrun, "overrun"},
               {cport::leBreak, "break"},
               {cport::leIO, "I/O"},
               {cport::leMode, "mode"},
               {cport::leRxOver, "input overflow"},
               {cport::leTxFull, "output full"}};
  std::string Text;
  for (const auto& Entry : Names) {
    if (!Errors.Contains(Entry.Error)) continue;
    if (!Text.empty()) Text += ", ";
    Text += Entry.Name;
  }
  return Text.empty() ? "none" : Text;
}

}  // namespace

int main(int Argc, char** Argv) {
  std::string PortName;
  double Seconds = -1;
  for (int I = 1; I < Argc; ++I) {
    const std::string_view Arg = Argv[I];
    if (Arg == "--seconds" && I + 1 < Argc)
      Seconds = std::atof(Argv[++I]);
    else if (!Arg.empty() && Arg[0] != '-' && PortName.empty())
      PortName = Arg;
    else
      Usage("unknown argument");
  }
  if (PortName.empty()) Usage("no port named");

  platform::SetApplicationExceptionHandler([](std::exception_ptr Failure) {
    try {
      std::rethrow_exception(Failure);
    } catch (const std::exception& Error) {
      std::fprintf(stderr, "line_watcher: %s\n", Error.what());
    }
  });

  auto Port = std::make_unique<cport::TComPort>(nullptr);
  Port->SetPort(PortName);
  Port->SetSyncMethod(cport::smThreadSync);
  Port->SetEvents(
      {cport::evCTS, cport::evDSR, cport::evRing, cport::evRLSD, cport::evBreak, cport::evError});
  try {
    Port->OpenPort();
  } catch (const cport::EComPort& Error) {
    std::fprintf(stderr, "line_watcher: cannot open %s: %s\n", Port->Port().c_str(), Error.what());
    return 1;
  }

  // The state now, read from the device.
  try {
    std::printf("watching %s\n", Port->Port().c_str());
    PrintLines(Port->ModemSignals());
    std::printf("line errors: %s\n", ErrorNames(Port->LineErrors()).c_str());
  } catch (const cport::EComPort& Error) {
    std::fprintf(stderr, "line_watcher: %s\n", Error.what());
    return 1;
  }
  std::printf(
      "note: a pseudo-terminal (and a virtual port made of one) has no modem lines: they all read "
      "as off, and it reports no line changes or errors\n");
  std::fflush(stdout);

  // The handlers are set after opening and run on this thread (smThreadSync), so setting them
  // here races with nothing. Opening and closing report the lines too; those reports are left out.
  const auto Signal = [](const char* Line) {
    return [Line](cport::TCustomComPort*, bool On) {
      std::printf("event: %s %s\n", Line, OnOff(On));
      std::fflush(stdout);
    };
  };
  Port->SetOnCTSChange(Signal("CTS"));
  Port->SetOnDSRChange(Signal("DSR"));
  Port->SetOnRLSDChange(Signal("RLSD"));
  Port->SetOnRing([](cport::TCustomComPort*) {
    std::printf("event: RING\n");
    std::fflush(stdout);
  });
  Port->SetOnBreak([](cport::TCustomComPort*) {
    std::printf("event: break\n");
    std::fflush(stdout);
  });
  Port->SetOnError([](cport::TCustomComPort*, cport::TComErrors Errors) {
    std::printf("event: line errors: %s\n", ErrorNames(Errors).c_str());
    std::fflush(stdout);
  });

  std::signal(SIGINT, OnInterrupt);
  const auto Start = std::chrono::steady_clock::now();
  const std::shared_ptr<platform::TOwnerQueue> Queue = platform::TOwnerQueue::Current();
  while (
      !Interrupted &&
      (Seconds < 0 ||
       std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count() < Seconds))
    Queue->WaitAndService(100);

  Port->SetOnCTSChange(nullptr);
  Port->SetOnDSRChange(nullptr);
  Port->SetOnRLSDChange(nullptr);
  Port->ClosePort();
  std::printf("closed %s\n", Port->Port().c_str());
  return 0;
}
