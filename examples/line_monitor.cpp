// Line monitor: opens a port with the settings of an INI file's section and prints every byte that
// arrives, as OnRxChar announces it.
//
//   line_monitor INI_FILE [--section NAME] [--sync thread|window|none] [--bytes N] [--seconds S]
//
// The section (default "VYX") holds the keys that TComPort::WriteSettings writes (settings_tool
// writes one); Port names the port ("COM3"). --sync chooses how the events reach the handler:
//   thread  smThreadSync: on this thread, when it services its owner-thread queue (the default)
//   window  smWindowSync: through a notify window of this thread, serviced the same way
//   none    smNone: on the monitor thread itself, as soon as the device reports
// The monitor stops after N bytes, after S seconds, or at Ctrl-C, whichever comes first.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "comport/CPort.h"
#include "platform/app_exception.h"
#include "platform/owner_thread.h"

namespace {

std::atomic<bool> Interrupted{false};

extern "C" void OnInterrupt(int) {
  Interrupted = true;
}

struct TOptions {
  std::string IniFile;
  std::string Section = "VYX";
  cport::TSyncMethod Sync = cport::smThreadSync;
  long long Bytes = -1;  // no limit
  double Seconds = -1;   // no limit
};

[[noreturn]] void Usage(const char* Why) {
  std::fprintf(stderr,
               "%s\nusage: line_monitor INI_FILE [--section NAME] [--sync thread|window|none]"
               " [--bytes N] [--seconds S]\n",
               Why);
  std::exit(2);
}

TOptions ReadOptions(int Argc, char** Argv) {
  TOptions Options;
  for (int I = 1; I < Argc; ++I) {
    const std::string_view Arg = Argv[I];
    const auto Value = [&]() -> std::string {
      if (I + 1 >= Argc) Usage("an option lacks its value");
      return Argv[++I];
    };
    if (Arg == "--section") {
      Options.Section = Value();
    } else if (Arg == "--sync") {
      const std::string Method = Value();
      if (Method == "thread")
        Options.Sync = cport::smThreadSync;
      else if (Method == "window")
        Options.Sync = cport::smWindowSync;
      else if (Method == "none")
        Options.Sync = cport::smNone;
      else
        Usage("--sync takes thread, window or none");
    } else if (Arg == "--bytes") {
      Options.Bytes = std::atoll(Value().c_str());
    } else if (Arg == "--seconds") {
      Options.Seconds = std::atof(Value().c_str());
    } else if (!Arg.empty() && Arg[0] != '-' && Options.IniFile.empty()) {
      Options.IniFile = Arg;
    } else {
      Usage("unknown argument");
    }
  }
  if (Options.IniFile.empty()) Usage("no INI file named");
  return Options;
}

const char* SyncName(cport::TSyncMethod Sync) {
  switch (Sync) {
    case cport::smThreadSync:
      return "smThreadSync";
    case cport::smWindowSync:
      return "smWindowSync";
    case cport::smNone:
      return "smNone";
  }
  return "?";
}

// The bytes as text: printable ASCII as it is, anything else as \xNN.
std::string Printable(const unsigned char* Bytes, std::int32_t Count) {
  std::string Text;
  for (std::int32_t I = 0; I < Count; ++I) {
    const unsigned char C = Bytes[I];
    if (C >= 32 && C < 127 && C != '\\') {
      Text += static_cast<char>(C);
    } else {
      char Escape[8];
      std::snprintf(Escape, sizeof Escape, "\\x%02X", C);
      Text += Escape;
    }
  }
  return Text;
}

}  // namespace

int main(int Argc, char** Argv) {
  const TOptions Options = ReadOptions(Argc, Argv);

  // Failures with no caller to return to (a handler that throws during a delivery) come here.
  platform::SetApplicationExceptionHandler([](std::exception_ptr Failure) {
    try {
      std::rethrow_exception(Failure);
    } catch (const std::exception& Error) {
      std::fprintf(stderr, "line_monitor: %s\n", Error.what());
    }
  });

  // The port belongs to this thread, which opens it and, under smThreadSync and smWindowSync,
  // runs its handlers. The section read is the one named after the component.
  auto Port = std::make_unique<cport::TComPort>(nullptr);
  Port->SetName(Options.Section);
  try {
    Port->ReadSettings(cport::ssIniFile, Options.IniFile);
  } catch (const cport::EComPort& Error) {
    std::fprintf(stderr, "line_monitor: %s: %s\n", Options.IniFile.c_str(), Error.what());
    return 1;
  }
  Port->SetSyncMethod(Options.Sync);
  Port->SetEvents({cport::evRxChar});

  // What the handler counts is read by the main loop; under smNone it runs on the monitor thread.
  std::atomic<long long> Received{0};
  std::vector<unsigned char> Buffer;
  Port->SetOnRxChar([&](cport::TCustomComPort* Sender, std::int32_t Count) {
    Buffer.resize(static_cast<std::size_t>(Count));
    // Count bytes are waiting: reading no more than that returns at once.
    const std::int32_t Got = Sender->Read(Buffer.data(), Count);
    std::printf("rx %d: %s\n", Got, Printable(Buffer.data(), Got).c_str());
    std::fflush(stdout);
    Received += Got;
  });

  try {
    Port->OpenPort();
  } catch (const cport::EComPort& Error) {
    std::fprintf(stderr, "line_monitor: cannot open %s: %s\n", Port->Port().c_str(), Error.what());
    return 1;
  }
  std::printf(
      "monitoring %s at %s baud, %s data bits, parity %s, %s stop bits, flow control %s;"
      " events delivered by %s\n",
      Port->Port().c_str(), cport::TextFromBaudRate(Port->BaudRate()).c_str(),
      cport::TextFromDataBits(Port->DataBits()).c_str(),
      cport::TextFromParity(Port->Parity().Bits()).c_str(),
      cport::TextFromStopBits(Port->StopBits()).c_str(),
      cport::TextFromFlowControl(Port->FlowControl().FlowControl()).c_str(),
      SyncName(Options.Sync));
  std::fflush(stdout);

  std::signal(SIGINT, OnInterrupt);
  const auto Start = std::chrono::steady_clock::now();
  const auto Elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  };
  // A program without an event loop services its owner-thread queue itself: that is where the
  // handler runs under smThreadSync and smWindowSync.
  const std::shared_ptr<platform::TOwnerQueue> Queue = platform::TOwnerQueue::Current();
  while (!Interrupted && (Options.Bytes < 0 || Received < Options.Bytes) &&
         (Options.Seconds < 0 || Elapsed() < Options.Seconds))
    Queue->WaitAndService(100);

  // Closing waits for the monitor; never close a port from inside its own handler.
  Port->ClosePort();
  std::printf("received %lld bytes\n", Received.load());
  return 0;
}
