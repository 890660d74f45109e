// Event delivery of the port: starting and stopping its monitor, the actions that react to device
// events, the notify window's procedure and the signal reports at opening and closing.
#include <exception>
#include <stdexcept>
#include <utility>

#include "comport/com_port.h"
#include "comport/com_thread.h"
#include "platform/app_exception.h"
#include "platform/notify_window.h"

namespace cport {
namespace {

// The deliveries running on this thread, innermost first (deliveries nest only through a handler
// that services the queue of another port, or another port's monitor under smNone).
class TDeliveryScope;
thread_local TDeliveryScope* InnermostDelivery = nullptr;

class TDeliveryScope {
 public:
  explicit TDeliveryScope(const TCustomComPort* Port) : FPort(Port), FOuter(InnermostDelivery) {
    InnermostDelivery = this;
  }
  TDeliveryScope(const TDeliveryScope&) = delete;
  TDeliveryScope& operator=(const TDeliveryScope&) = delete;
  ~TDeliveryScope() { InnermostDelivery = FOuter; }

  // The port was freed by an action of this delivery: nothing of it may be touched any more.
  bool PortFreed() const { return FPortFreed; }

  static bool Delivering(const TCustomComPort* Port) {
    for (const TDeliveryScope* Scope = InnermostDelivery; Scope; Scope = Scope->FOuter)
      if (Scope->FPort == Port) return true;
    return false;
  }
  static void PortGoes(const TCustomComPort* Port) noexcept {
    for (TDeliveryScope* Scope = InnermostDelivery; Scope; Scope = Scope->FOuter)
      if (Scope->FPort == Port) Scope->FPortFreed = true;
  }

 private:
  const TCustomComPort* const FPort;
  TDeliveryScope* const FOuter;
  bool FPortFreed = false;
};

}  // namespace

void TCustomComPort::StartMonitor() {
  FMonitorActive = false;
  if (FEvents.Empty()) return;
  if (FSyncMethod == smWindowSync)
    FNotifyWindow = std::make_unique<platform::TNotifyWindow>(
        [this](std::uint32_t Msg, std::uintptr_t WParam, std::intptr_t LParam) {
          return NotifyWindowProc(Msg, WParam, LParam);
        });
  try {
    FMonitorThread = std::make_unique<TComThread>(this);
  } catch (...) {
    FNotifyWindow.reset();
    throw;
  }
  FMonitorActive = true;
}

void TCustomComPort::StopMonitor() {
  if (!FMonitorActive) return;
  if (InsideOwnDelivery()) {
    // The monitor waits for this delivery to return (or, under smNone, runs it): it ends by
    // itself afterwards and closes the handle after its last use of it.
    TComThread::Abandon(std::move(FMonitorThread));
    FDeviceHandle = platform::INVALID_HANDLE_VALUE;
  } else {
    // Destroying the thread stops it and waits for its end, servicing this thread's queue so that
    // a delivery it is blocked in can finish.
    FMonitorThread.reset();
  }
  FMonitorActive = false;
  // On the owner thread, possibly inside the window's own message; nothing touches it afterwards.
  FNotifyWindow.reset();
}

bool TCustomComPort::InsideOwnDelivery() const {
  return TDeliveryScope::Delivering(this);
}

void TCustomComPort::EndOwnDeliveries() const noexcept {
  TDeliveryScope::PortGoes(this);
}

void TCustomComPort::RefuseCloseInsideDelivery() const {
  if (InsideOwnDelivery())
    throw std::logic_error(
        "A port cannot be closed from inside one of its own event handlers: close it after the "
        "handler has returned");
}

void TCustomComPort::ProcessEvents(TComEvents Events) {
  TDeliveryScope Scope(this);
  for (const TComEvent Event : ProcessOrder) {
    if (!Events.Contains(Event)) continue;
    try {
      switch (Event) {
        case evError:
          ProcessError();
          break;
        case evRxChar:
          ProcessRxChar();
          break;
        case evTxEmpty:
          ProcessTxEmpty();
          break;
        case evBreak:
          ProcessBreak();
          break;
        case evRing:
          ProcessRing();
          break;
        case evCTS:
          ProcessCTSChange();
          break;
        case evDSR:
          ProcessDSRChange();
          break;
        case evRxFlag:
          ProcessRxFlag();
          break;
        case evRLSD:
          ProcessRLSDChange();
          break;
        case evRx80Full:
          ProcessRx80Full();
          break;
      }
    } catch (...) {
      // Nobody waits for the outcome of a delivery; the rest of the batch and the monitor go on.
      platform::HandleApplicationException(std::current_exception());
    }
    if (Scope.PortFreed()) return;
  }
}

std::intptr_t TCustomComPort::NotifyWindowProc(std::uint32_t Msg, std::uintptr_t WParam,
                                               std::intptr_t LParam) {
  if (Msg != PortEventMessage) return platform::DefWindowProc(Msg, WParam, LParam);
  TDeliveryScope Scope(this);
  try {
    switch (WParam) {
      case platform::EV_RXCHAR:
        ProcessRxChar();
        break;
      case platform::EV_RXFLAG:
        ProcessRxFlag();
        break;
      case platform::EV_TXEMPTY:
        ProcessTxEmpty();
        break;
      case platform::EV_CTS:
        ProcessCTSChange();
        break;
      case platform::EV_DSR:
        ProcessDSRChange();
        break;
      case platform::EV_RLSD:
        ProcessRLSDChange();
        break;
      case platform::EV_BREAK:
        ProcessBreak();
        break;
      case platform::EV_ERR:
        ProcessError();
        break;
      case platform::EV_RING:
        ProcessRing();
        break;
      case platform::EV_RX80FULL:
        ProcessRx80Full();
        break;
      default:
        break;
    }
  } catch (...) {
    platform::HandleApplicationException(std::current_exception());
  }
  return 0;
}

void TCustomComPort::ProcessError() {
  const TComErrors Errors = LineErrors();
  if (!Errors.Empty()) FireError(Errors);
}

void TCustomComPort::ProcessRxChar() {
  // The bytes stay in the driver's queue for the handler to read.
  const std::int32_t Count = InputQueueCount();
  if (Count > 0) FireRxChar(Count);
}

void TCustomComPort::ProcessTxEmpty() {
  FireTxEmpty();
}
void TCustomComPort::ProcessBreak() {
  FireBreak();
}
void TCustomComPort::ProcessRing() {
  FireRing();
}
void TCustomComPort::ProcessRxFlag() {
  FireRxFlag();
}
void TCustomComPort::ProcessRx80Full() {
  FireRx80Full();
}

// The signal actions report the state read now, not a state carried by the event.
void TCustomComPort::ProcessCTSChange() {
  FireCTSChange(ModemSignals().Contains(lsCTS));
}
void TCustomComPort::ProcessDSRChange() {
  FireDSRChange(ModemSignals().Contains(lsDSR));
}
void TCustomComPort::ProcessRLSDChange() {
  FireRLSDChange(ModemSignals().Contains(lsRLSD));
}

void TCustomComPort::BroadcastSignals(bool Current) {
  if (Current) {
    ProcessCTSChange();
    ProcessDSRChange();
    ProcessRLSDChange();
  } else {
    FireCTSChange(false);
    FireDSRChange(false);
    FireRLSDChange(false);
  }
}

}  // namespace cport
