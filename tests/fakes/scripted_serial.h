// A scripted serial device behind the serial layer's seam: it records every call with its
// arguments, fails chosen calls with chosen codes, and delivers injected device events. Any
// "\\.\COMn" name opens unless the script says otherwise; a name can be held only once at a time.
// Thread-safe: the event monitor may call it while the test thread scripts it.
// A pending WaitCommEvent ends, as on Windows, only for an event, a new mask or its stop event;
// PurgeComm does not end it. The wait blocks in TStopEvent::WaitAny on the caller's stop event and
// a wake-up event of the fake's own (an eventfd on POSIX, an event object on Windows): every
// change that a waiter must see replaces the wake-up event and sets the old one, so no change
// between a waiter's look and its wait is lost, and nothing polls.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/serial_device.h"

namespace fakes {

struct TSerialCall {
  std::string Name;  // the call: "CreateFileA", "SetCommState", ...
  platform::THandle Handle = platform::INVALID_HANDLE_VALUE;
  std::string FileName;               // CreateFileA
  platform::DCB Dcb{};                // SetCommState
  platform::COMMTIMEOUTS Timeouts{};  // SetCommTimeouts
  std::uint32_t Arg1 = 0;             // SetupComm input size, PurgeComm flags, SetCommMask mask
  std::uint32_t Arg2 = 0;             // SetupComm output size
};

class TScriptedSerial : public platform::TSerialApi {
 public:
  TScriptedSerial();
  ~TScriptedSerial() override;

  // The next Times calls named Call fail with Code (Times < 0: every call from now on).
  void FailCall(const std::string& Call, platform::TSysError Code, int Times = 1);
  // Device names ("\\.\COM7") that do not exist.
  void RemoveDevice(const std::string& FileName);

  std::vector<TSerialCall> Calls() const;
  std::vector<std::string> CallNames() const;
  void ClearCalls();
  int OpenHandleCount() const;

  // Device state read by ClearCommError and GetCommModemStatus.
  void SetModemStatus(std::uint32_t Status);
  void AddLineErrors(std::uint32_t Errors);
  void SetInputCount(std::uint32_t Count);
  // Events that the next WaitCommEvent reports (masked with the SetCommMask value).
  void InjectEvents(std::uint32_t Events);

  platform::TSysError CreateFileA(const std::string& FileName, platform::THandle& Handle) override;
  platform::TSysError CloseHandle(platform::THandle Handle) override;
  platform::TSysError SetupComm(platform::THandle Handle, std::uint32_t InQueue,
                                std::uint32_t OutQueue) override;
  platform::TSysError SetCommState(platform::THandle Handle, const platform::DCB& Dcb) override;
  platform::TSysError SetCommTimeouts(platform::THandle Handle,
                                      const platform::COMMTIMEOUTS& Timeouts) override;
  platform::TSysError PurgeComm(platform::THandle Handle, std::uint32_t Flags) override;
  platform::TSysError SetCommMask(platform::THandle Handle, std::uint32_t EventMask) override;
  platform::TSysError WaitCommEvent(platform::THandle Handle, const platform::TStopEvent& Stop,
                                    std::uint32_t& EventMask) override;
  platform::TSysError ClearCommError(platform::THandle Handle, std::uint32_t& Errors,
                                     platform::COMSTAT& Stat) override;
  platform::TSysError GetCommModemStatus(platform::THandle Handle,
                                         std::uint32_t& ModemStatus) override;

 private:
  // Records the call and gives the scripted failure for it, or ERROR_SUCCESS.
  platform::TSysError Enter(TSerialCall Call);
  bool IsOpen(platform::THandle Handle) const;
  void Wake();

  mutable std::mutex FLock;
  std::vector<TSerialCall> FCalls;
  std::map<std::string, std::vector<platform::TSysError>> FFailures;  // per call, in order
  std::map<std::string, platform::TSysError> FFailAlways;
  std::set<std::string> FMissing;
  std::map<platform::THandle, std::string> FOpen;
  platform::THandle FNextHandle = 100;
  std::uint32_t FMask = 0;
  std::uint32_t FPendingEvents = 0;
  std::uint32_t FModemStatus = 0;
  std::uint32_t FLineErrors = 0;
  std::uint32_t FInputCount = 0;
  std::uint64_t FMaskGeneration = 0;            // counts masks set: a new mask ends a pending wait
  std::shared_ptr<platform::TStopEvent> FWake;  // set (and replaced) when waiters must look again
};

}  // namespace fakes
