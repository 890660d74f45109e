// The platform layer: what the desktop framework and the operating system provide to the
// component and the program, behind small interfaces of our own with one implementation per
// operating system.
//
// Ownership: components own what they create with themselves as owner (component.h); every other
// object here is owned by its creator.
// Threading: the component framework belongs to one thread; the serial layer, the application
// exception hook and the port list may be used from any thread; threads hand work to their owner
// through its owner-thread queue (owner_thread.h, thread.h, notify_window.h); store objects are
// used from one thread at a time.
// Errors: the framework and the store objects raise exceptions derived from platform::Exception;
// the serial device calls and the port list return Windows-style system codes instead.
#pragma once

#include "platform/app_exception.h"
#include "platform/component.h"
#include "platform/ini_file.h"
#include "platform/notify_window.h"
#include "platform/owner_thread.h"
#include "platform/port_list.h"
#include "platform/registry.h"
#include "platform/serial_device.h"
#include "platform/set.h"
#include "platform/sys_error.h"
#include "platform/text_to_int.h"
#include "platform/thread.h"
