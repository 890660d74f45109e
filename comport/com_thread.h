/// @file
/// @brief TComThread, the event monitor of an open port, and the mapping between events and the
/// device's event mask.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "comport/com_types.h"
#include "platform/export.h"
#include "platform/notify_window.h"
#include "platform/serial_device.h"
#include "platform/thread.h"

namespace cport {

class TCustomComPort;

/// The message that carries one event to the port's notify window; its first parameter is the
/// event's mask bit.
inline constexpr std::uint32_t PortEventMessage = platform::WM_USER + 1;

/// The order in which the actions of one batch run (and its messages are sent).
inline constexpr TComEvent ProcessOrder[] = {evError, evRxChar, evTxEmpty, evBreak, evRing,
                                             evCTS,   evDSR,    evRxFlag,  evRLSD,  evRx80Full};

/// The device's event mask bits (platform::EV_RXCHAR and the others) for a set of events.
VYX_COMPORT_API std::uint32_t EventMaskFromEvents(TComEvents Events);
/// The events of a device's event mask; bits without an event are ignored.
VYX_COMPORT_API TComEvents EventsFromEventMask(std::uint32_t Mask);
/// The mask bit of one event.
VYX_COMPORT_API std::uint32_t EventMaskBit(TComEvent Event);

/// The event monitor of an open port: a thread that waits on the device for the port's events and
/// hands each batch to the port by its delivery method (TSyncMethod).
///
/// A port makes, owns and ends its monitor itself while it is open with events to watch
/// (TCustomComPort::MonitorThread()); a program only looks at it. Under smThreadSync a batch is
/// handed to the port's thread through its owner-thread queue, under smWindowSync as one message
/// per event to the port's notify window, and under smNone the actions run on this thread. The
/// monitor waits until its batch has been handled before it waits on the device again. A wait
/// that fails (a device that has gone) ends the monitor; it never spins.
class VYX_COMPORT_API TComThread : public platform::TThread {
 public:
  /// Sets the device's event mask from the port's events, then starts the thread. The delivery
  /// method, handle and notify window are the port's at this moment and stay fixed.
  /// @throws std::system_error when the system cannot make the thread.
  explicit TComThread(TCustomComPort* AOwnerPort);
  /// Stops the monitor and returns once the thread has ended. An abandoned monitor closes the
  /// device handle here, after its last use of it.
  ~TComThread() override;

  /// For a port freed inside one of its own deliveries, which cannot wait for the delivery it runs
  /// in: the monitor delivers nothing more to the port, ends once that delivery has returned, then
  /// closes the device handle and frees itself.
  static void Abandon(std::unique_ptr<TComThread> Thread);
  /// Whether Abandon has been called.
  bool Abandoned() const { return FAbandoned.load(std::memory_order_acquire); }

  /// The port the monitor serves (not owned).
  TCustomComPort* OwnerPort() const { return FOwnerPort; }
  /// The events of the wait that completed last (read on the delivering thread during a delivery).
  TComEvents ReceivedEvents() const { return FReceivedEvents; }
  /// Sets the stop event; the body ends at its next look at it. Any thread.
  void StopMonitor();

 protected:
  /// The body: waits for events and delivers them until stopped or the wait fails.
  void Execute() override;

 private:
  VYX_COMPORT_HIDDEN void DispatchEvents();
  VYX_COMPORT_HIDDEN void SendEventMessages();

  TCustomComPort* const FOwnerPort;
  platform::TStopEvent FStopEvent;
  TComEvents FReceivedEvents;
  const platform::THandle FHandle;
  const TSyncMethod FSyncMethod;
  platform::TNotifyWindow* const FNotifyWindow;
  std::atomic<bool> FAbandoned{false};
};

}  // namespace cport
