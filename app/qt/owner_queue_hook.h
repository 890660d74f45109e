// Wires the user-interface thread's owner-thread queue (platform/owner_thread.h) into Qt's event
// loop: every call another thread hands over posts a queued call to the application object, and
// the loop then services the queue. Event deliveries of ports under smThreadSync and smWindowSync
// reach their handlers this way.
//
// Ownership: the hook is in force while the object lives; create it on the user-interface thread
// after the QApplication and destroy it before. Errors: none.
#pragma once

#include <memory>

#include "platform/owner_thread.h"

namespace app {

class TOwnerQueueHook {
 public:
  TOwnerQueueHook();
  TOwnerQueueHook(const TOwnerQueueHook&) = delete;
  TOwnerQueueHook& operator=(const TOwnerQueueHook&) = delete;
  ~TOwnerQueueHook();

 private:
  std::shared_ptr<platform::TOwnerQueue> FQueue;
};

}  // namespace app
