#include "comport/com_thread.h"

#include <thread>

#include "comport/com_port.h"

namespace cport {

using platform::SerialApi;

namespace {

constexpr std::uint32_t MaskBits[] = {
    platform::EV_RXCHAR, platform::EV_TXEMPTY, platform::EV_RXFLAG, platform::EV_RING,
    platform::EV_BREAK,  platform::EV_CTS,     platform::EV_DSR,    platform::EV_ERR,
    platform::EV_RLSD,   platform::EV_RX80FULL};

}  // namespace

std::uint32_t EventMaskBit(TComEvent Event) {
  return MaskBits[Event];
}

std::uint32_t EventMaskFromEvents(TComEvents Events) {
  std::uint32_t Mask = 0;
  for (int E = evRxChar; E <= evRx80Full; ++E)
    if (Events.Contains(TComEvent(E))) Mask |= MaskBits[E];
  return Mask;
}

TComEvents EventsFromEventMask(std::uint32_t Mask) {
  TComEvents Events;
  for (int E = evRxChar; E <= evRx80Full; ++E)
    if ((Mask & MaskBits[E]) != 0) Events.Include(TComEvent(E));
  return Events;
}

TComThread::TComThread(TCustomComPort* AOwnerPort)
    : FOwnerPort(AOwnerPort),
      FHandle(AOwnerPort->DeviceHandle()),
      FSyncMethod(AOwnerPort->SyncMethod()),
      FNotifyWindow(AOwnerPort->NotifyWindow()) {
  // The mask is in place before the first wait; its result is not examined, as a wait without a
  // mask fails and ends the monitor anyway.
  (void)SerialApi().SetCommMask(FHandle, EventMaskFromEvents(AOwnerPort->Events()));
  try {
    Start();
  } catch (...) {
    (void)SerialApi().SetCommMask(FHandle, 0);
    throw;
  }
}

TComThread::~TComThread() {
  StopMonitor();
  WaitFor();
}

void TComThread::StopMonitor() {
  FStopEvent.Set();
  std::this_thread::yield();
}

void TComThread::Execute() {
  // Any outcome but a completed wait ends the loop: the stop event, and equally a failing wait,
  // since a device that fails one wait (unplugged, hung up) fails the next one at once too and
  // waiting again would spin. The port then stays open, unmonitored, until it is closed.
  for (;;) {
    std::uint32_t Mask = 0;
    if (SerialApi().WaitCommEvent(FHandle, FStopEvent, Mask) != platform::ERROR_SUCCESS) break;
    FReceivedEvents = EventsFromEventMask(Mask);
    // A wait ended by a new mask reports nothing; there is nothing to hand over.
    if (!FReceivedEvents.Empty()) DispatchEvents();
  }
  (void)SerialApi().SetCommMask(FHandle, 0);
  (void)SerialApi().PurgeComm(FHandle, platform::PURGE_TXCLEAR | platform::PURGE_RXCLEAR);
}

void TComThread::DispatchEvents() {
  switch (FSyncMethod) {
    case smThreadSync:
      Synchronize([this] { FOwnerPort->ProcessEvents(FReceivedEvents); });
      break;
    case smWindowSync:
      SendEventMessages();
      break;
    case smNone:
      FOwnerPort->ProcessEvents(FReceivedEvents);
      break;
  }
}

void TComThread::SendEventMessages() {
  for (const TComEvent Event : ProcessOrder)
    if (FReceivedEvents.Contains(Event)) FNotifyWindow->Send(PortEventMessage, MaskBits[Event], 0);
}

}  // namespace cport
