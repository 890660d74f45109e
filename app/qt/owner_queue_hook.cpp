#include "app/qt/owner_queue_hook.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "app/qt/error_box.h"

namespace app {

TOwnerQueueHook::TOwnerQueueHook() : FQueue(platform::TOwnerQueue::Current()) {
  std::weak_ptr<platform::TOwnerQueue> Queue = FQueue;
  // Runs on the handing thread; the queued call runs on the application object's thread.
  FQueue->SetWakeHook([Queue] {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [Queue] {
          if (const auto Owner = Queue.lock()) RunGuarded([&] { Owner->Service(); });
        },
        Qt::QueuedConnection);
  });
}

TOwnerQueueHook::~TOwnerQueueHook() {
  FQueue->SetWakeHook(nullptr);
}

}  // namespace app
