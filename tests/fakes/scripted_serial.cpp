/*
 * Fakes the serial API for tests. Each call takes FLock, goes through Enter, which logs it and
 * returns any scripted failure, and then checks its handle against FOpen. WaitCommEvent is the
 * only call that blocks. It drops the lock between looks and sleeps on the current FWake event.
 * Wake replaces that event and sets the old one, and InjectEvents and SetCommMask call it.
 */
#include "tests/fakes/scripted_serial.h"

#include <utility>

namespace fakes {

using platform::ERROR_ACCESS_DENIED;
using platform::ERROR_FILE_NOT_FOUND;
using platform::ERROR_INVALID_HANDLE;
using platform::ERROR_OPERATION_ABORTED;
using platform::ERROR_SUCCESS;
using platform::THandle;
using platform::TSysError;

namespace {

TSerialCall NewCall(const char* Name, THandle Handle) {
  TSerialCall Call;
  Call.Name = Name;
  Call.Handle = Handle;
  return Call;
}

}  // namespace

TScriptedSerial::TScriptedSerial() : FWake(std::make_shared<platform::TStopEvent>()) {}

TScriptedSerial::~TScriptedSerial() = default;

void TScriptedSerial::FailCall(const std::string& Call, TSysError Code, int Times) {
  std::lock_guard Guard(FLock);
  // FFailAlways is checked in Enter before the counted queue, so a standing failure shadows any
  // queued ones. A Times of 0 adds nothing.
  if (Times < 0) {
    FFailAlways[Call] = Code;
    return;
  }
  // Failures are queued one per call. FailCall("SetupComm", Code, 2) makes the next two SetupComm
  // calls fail, and the third succeeds.
  for (int I = 0; I < Times; ++I) FFailures[Call].push_back(Code);
}

void TScriptedSerial::RemoveDevice(const std::string& FileName) {
  std::lock_guard Guard(FLock);
  FMissing.insert(FileName);
}

std::vector<TSerialCall> TScriptedSerial::Calls() const {
  std::lock_guard Guard(FLock);
  return FCalls;
}

std::vector<std::string> TScriptedSerial::CallNames() const {
  std::lock_guard Guard(FLock);
  std::vector<std::string> Names;
  for (const auto& C : FCalls) Names.push_back(C.Name);
  return Names;
}

void TScriptedSerial::ClearCalls() {
  std::lock_guard Guard(FLock);
  FCalls.clear();
}

int TScriptedSerial::OpenHandleCount() const {
  std::lock_guard Guard(FLock);
  return static_cast<int>(FOpen.size());
}

void TScriptedSerial::SetModemStatus(std::uint32_t Status) {
  std::lock_guard Guard(FLock);
  FModemStatus = Status;
}

void TScriptedSerial::AddLineErrors(std::uint32_t Errors) {
  std::lock_guard Guard(FLock);
  // Errors build up by OR until ClearCommError reads and zeroes them: 0x1 and then 0x4 read back
  // as 0x5.
  FLineErrors |= Errors;
}

void TScriptedSerial::SetInputCount(std::uint32_t Count) {
  std::lock_guard Guard(FLock);
  FInputCount = Count;
}

void TScriptedSerial::InjectEvents(std::uint32_t Events) {
  {
    std::lock_guard Guard(FLock);
    FPendingEvents |= Events;
  }
  // Wake takes FLock itself, and std::mutex is not recursive, so Wake must run after the guard
  // above has ended.
  Wake();
}

void TScriptedSerial::Wake() {
  std::shared_ptr<platform::TStopEvent> Woken;
  {
    std::lock_guard Guard(FLock);
    // The swap happens under the lock and the set happens after it. A waiter that copied the old
    // event before this change is woken. A waiter that looks after the change sees the new state
    // before it copies the new event. The shared_ptr keeps the old event alive while a waiter
    // still holds it.
    Woken = std::exchange(FWake, std::make_shared<platform::TStopEvent>());
  }
  Woken->Set();
}

TSysError TScriptedSerial::Enter(TSerialCall Call) {
  // Name is copied before Call is moved into FCalls. Every call is logged, including calls that
  // then fail.
  const std::string Name = Call.Name;
  FCalls.push_back(std::move(Call));
  if (auto Always = FFailAlways.find(Name); Always != FFailAlways.end()) return Always->second;
  auto Scripted = FFailures.find(Name);
  // A call with no queue, or with an emptied queue, succeeds.
  if (Scripted == FFailures.end() || Scripted->second.empty()) return ERROR_SUCCESS;
  const TSysError Code = Scripted->second.front();
  // Removing the front code means queued failures come out in the order they were added.
  Scripted->second.erase(Scripted->second.begin());
  return Code;
}

bool TScriptedSerial::IsOpen(THandle Handle) const {
  // Callers already hold FLock.
  return FOpen.count(Handle) != 0;
}

TSysError TScriptedSerial::CreateFileA(const std::string& FileName, THandle& Handle) {
  std::lock_guard Guard(FLock);
  // Handle stays invalid on every failure path.
  Handle = platform::INVALID_HANDLE_VALUE;
  TSerialCall Call = NewCall("CreateFileA", platform::INVALID_HANDLE_VALUE);
  Call.FileName = FileName;
  // A scripted failure fires before the name checks, so it applies even to a name that would open.
  if (TSysError Code = Enter(std::move(Call))) return Code;
  // rfind at position 0 is a prefix test, so only names starting with \\.\COM and not removed can
  // open.
  if (FMissing.count(FileName) != 0 || FileName.rfind("\\\\.\\COM", 0) != 0)
    return ERROR_FILE_NOT_FOUND;
  // A name already held by an open handle is refused, so a port can be held only once at a time.
  for (const auto& [Open, Name] : FOpen)
    if (Name == FileName) return ERROR_ACCESS_DENIED;
  // Handle numbers only grow, so a closed handle's number is never handed out again.
  Handle = FNextHandle++;
  FOpen.emplace(Handle, FileName);
  return ERROR_SUCCESS;
}

TSysError TScriptedSerial::CloseHandle(THandle Handle) {
  std::lock_guard Guard(FLock);
  TSerialCall Call = NewCall("CloseHandle", Handle);
  if (TSysError Code = Enter(std::move(Call))) return Code;
  // Closing an unknown or already closed handle gives ERROR_INVALID_HANDLE.
  return FOpen.erase(Handle) != 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

TSysError TScriptedSerial::SetupComm(THandle Handle, std::uint32_t InQueue,
                                     std::uint32_t OutQueue) {
  std::lock_guard Guard(FLock);
  TSerialCall Call = NewCall("SetupComm", Handle);
  Call.Arg1 = InQueue;
  Call.Arg2 = OutQueue;
  if (TSysError Code = Enter(std::move(Call))) return Code;
  return IsOpen(Handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

TSysError TScriptedSerial::SetCommState(THandle Handle, const platform::DCB& Dcb) {
  std::lock_guard Guard(FLock);
  TSerialCall Call = NewCall("SetCommState", Handle);
  Call.Dcb = Dcb;
  if (TSysError Code = Enter(std::move(Call))) return Code;
  return IsOpen(Handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

TSysError TScriptedSerial::SetCommTimeouts(THandle Handle, const platform::COMMTIMEOUTS& Timeouts) {
  std::lock_guard Guard(FLock);
  TSerialCall Call = NewCall("SetCommTimeouts", Handle);
  Call.Timeouts = Timeouts;
  if (TSysError Code = Enter(std::move(Call))) return Code;
  return IsOpen(Handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

TSysError TScriptedSerial::PurgeComm(THandle Handle, std::uint32_t Flags) {
  std::lock_guard Guard(FLock);
  TSerialCall Call = NewCall("PurgeComm", Handle);
  Call.Arg1 = Flags;
  if (TSysError Code = Enter(std::move(Call))) return Code;
  return IsOpen(Handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

TSysError TScriptedSerial::SetCommMask(THandle Handle, std::uint32_t EventMask) {
  TSysError Result;
  {
    std::lock_guard Guard(FLock);
    TSerialCall Call = NewCall("SetCommMask", Handle);
    Call.Arg1 = EventMask;
    Result = Enter(std::move(Call));
    // The mask is taken only when the call succeeds on an open handle.
    if (Result == ERROR_SUCCESS && !IsOpen(Handle)) Result = ERROR_INVALID_HANDLE;
    if (Result == ERROR_SUCCESS) {
      FMask = EventMask;
      ++FMaskGeneration;  // a new mask ends a pending wait, as on Windows
    }
  }
  // Wake runs after the lock is released, even on failure; a waiter then simply looks again.
  Wake();
  return Result;
}

TSysError TScriptedSerial::WaitCommEvent(THandle Handle, const platform::TStopEvent& Stop,
                                         std::uint32_t& EventMask) {
  // EventMask stays 0 on every return except a delivered event, including the success caused by a
  // new mask.
  EventMask = 0;
  std::uint64_t Generation;
  {
    std::lock_guard Guard(FLock);
    if (TSysError Code = Enter(NewCall("WaitCommEvent", Handle))) return Code;
    if (!IsOpen(Handle)) return ERROR_INVALID_HANDLE;
    // The generation is captured here, so a SetCommMask from now on ends this wait with success
    // and an empty mask.
    Generation = FMaskGeneration;
  }
  for (;;) {
    // Stop is checked before each look, so a set stop wins over events that are already pending.
    if (Stop.IsSet()) return ERROR_OPERATION_ABORTED;
    std::shared_ptr<platform::TStopEvent> Woken;
    {
      std::lock_guard Guard(FLock);
      if (FMaskGeneration != Generation) return ERROR_SUCCESS;
      // Only bits inside the mask are taken. With 0x5 pending and mask 0x4, the call reports 0x4
      // and leaves 0x1 pending.
      if (const std::uint32_t Ready = FPendingEvents & FMask) {
        FPendingEvents &= ~Ready;
        EventMask = Ready;
        return ERROR_SUCCESS;
      }
      // The event is copied under the same lock as the look. Any later change replaces FWake and
      // sets this copy, so the wait below cannot miss it.
      Woken = FWake;
    }
    (void)platform::TStopEvent::WaitAny(Stop, *Woken, -1);
  }
}

TSysError TScriptedSerial::ClearCommError(THandle Handle, std::uint32_t& Errors,
                                          platform::COMSTAT& Stat) {
  std::lock_guard Guard(FLock);
  if (TSysError Code = Enter(NewCall("ClearCommError", Handle))) return Code;
  if (!IsOpen(Handle)) return ERROR_INVALID_HANDLE;
  // Line errors are read and cleared. The input count stays as set, so every call reports it
  // again.
  Errors = FLineErrors;
  FLineErrors = 0;
  Stat = platform::COMSTAT{0, FInputCount, 0};
  return ERROR_SUCCESS;
}

TSysError TScriptedSerial::GetCommModemStatus(THandle Handle, std::uint32_t& ModemStatus) {
  std::lock_guard Guard(FLock);
  if (TSysError Code = Enter(NewCall("GetCommModemStatus", Handle))) return Code;
  if (!IsOpen(Handle)) return ERROR_INVALID_HANDLE;
  // The modem status is returned as set and is not cleared.
  ModemStatus = FModemStatus;
  return ERROR_SUCCESS;
}

}  // namespace fakes
