#include "comport/com_thread.h"

#include <exception>
#include <thread>
#include <utility>

#include "comport/com_port.h"
#include "platform/app_exception.h"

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
  if (Abandoned()) (void)SerialApi().CloseHandle(FHandle);
}

void TComThread::Abandon(std::unique_ptr<TComThread> Thread) {
  Thread->FAbandoned.store(true, std::memory_order_release);
  Thread->StopMonitor();
  FreeOnTerminate(std::move(Thread));
}

void TComThread::StopMonitor() {
  FStopEvent.Set();
  std::this_thread::yield();
}

void TComThread::Execute() {
  // Any outcome but a completed wait ends the loop: the stop event, and equally a failing wait,
  // since a device that fails one wait (unplugged, hung up) fails the next one at once too and
  // waiting again would spin. The port then stays open, unmonitored, until it is closed.
  try {
    for (;;) {
      std::uint32_t Mask = 0;
      if (SerialApi().WaitCommEvent(FHandle, FStopEvent, Mask) != platform::ERROR_SUCCESS) break;
      FReceivedEvents = EventsFromEventMask(Mask);
      // A wait ended by a new mask reports nothing; there is nothing to hand over.
      if (!FReceivedEvents.Empty()) DispatchEvents();
    }
  } catch (...) {
    // A hand-over to an owner thread that has ended; the device is left tidy all the same.
    platform::HandleApplicationException(std::current_exception());
  }
  (void)SerialApi().SetCommMask(FHandle, 0);
  (void)SerialApi().PurgeComm(FHandle, platform::PURGE_TXCLEAR | platform::PURGE_RXCLEAR);
}

void TComThread::DispatchEvents() {
  switch (FSyncMethod) {
    case smThreadSync:
      // Asked on the owner thread, where the port is freed: a batch that waited in the queue
      // meanwhile finds it gone.
      Synchronize([this] {
        if (!Abandoned()) FOwnerPort->ProcessEvents(FReceivedEvents);
      });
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
  // Each message is sent on the owner thread, which owns the window and frees it with the port:
  // this thread never touches a window that may be gone.
  for (const TComEvent Event : ProcessOrder) {
    if (!FReceivedEvents.Contains(Event)) continue;
    Synchronize([this, Event] {
      if (!Abandoned()) FNotifyWindow->Send(PortEventMessage, MaskBits[Event], 0);
    });
    if (Abandoned()) return;
  }
}

}  // namespace cport
