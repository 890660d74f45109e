// TComThread: the event monitor of an open port. It waits on the device for the port's events and
// hands each batch to the port by its delivery method; the actions themselves live in
// com_events.cpp.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "comport/com_types.h"
#include "platform/notify_window.h"
#include "platform/serial_device.h"
#include "platform/thread.h"

namespace cport {

class TCustomComPort;

// The message that carries one event to the port's notify window; its first parameter is the
// event's mask bit.
inline constexpr std::uint32_t PortEventMessage = platform::WM_USER + 1;

// The order in which the actions of one batch run (and its messages are sent).
inline constexpr TComEvent ProcessOrder[] = {evError, evRxChar, evTxEmpty, evBreak, evRing,
                                             evCTS,   evDSR,    evRxFlag,  evRLSD,  evRx80Full};

// The device's event mask bits for a set of events, and back (bits without an event are ignored).
std::uint32_t EventMaskFromEvents(TComEvents Events);
TComEvents EventsFromEventMask(std::uint32_t Mask);
// The mask bit of one event.
std::uint32_t EventMaskBit(TComEvent Event);

class TComThread : public platform::TThread {
 public:
  // Sets the device's event mask from the port's events, then starts the thread. The delivery
  // method, handle and notify window are the port's at this moment and stay fixed.
  explicit TComThread(TCustomComPort* AOwnerPort);
  // Stops the monitor and returns once the thread has ended. An abandoned monitor closes the
  // device handle here, after its last use of it.
  ~TComThread() override;

  // For a port freed inside one of its own deliveries, which cannot wait for the delivery it runs
  // in: the monitor delivers nothing more to the port, ends once that delivery has returned, then
  // closes the device handle and frees itself.
  static void Abandon(std::unique_ptr<TComThread> Thread);
  bool Abandoned() const { return FAbandoned.load(std::memory_order_acquire); }

  TCustomComPort* OwnerPort() const { return FOwnerPort; }
  // The events of the wait that completed last (read on the delivering thread during a delivery).
  TComEvents ReceivedEvents() const { return FReceivedEvents; }
  // Sets the stop event; the body ends at its next look at it.
  void StopMonitor();

 protected:
  void Execute() override;

 private:
  void DispatchEvents();
  void SendEventMessages();

  TCustomComPort* const FOwnerPort;
  platform::TStopEvent FStopEvent;
  TComEvents FReceivedEvents;
  const platform::THandle FHandle;
  const TSyncMethod FSyncMethod;
  platform::TNotifyWindow* const FNotifyWindow;
  std::atomic<bool> FAbandoned{false};
};

}  // namespace cport
