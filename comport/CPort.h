/// @file
/// @brief The serial-port component, whole: TComPort and its settings objects, EComPort, the
/// types of its settings, their text forms, saving and loading them in an INI file or the
/// registry, its event monitor TComThread, its line status and reading what has arrived.
///
/// Link VyxComPort::comport (CMake) or vyx-comport (pkg-config).
///
/// **Ownership:** a port owns its four settings objects and, while open, its device handle, its
/// monitor thread and (under smWindowSync) its notify window; it closes the port when destroyed.
/// A port created with an owner component is destroyed by that owner.
///
/// **Threads:** a port is used from the thread that opens it. Event handlers run on that thread
/// under smThreadSync and smWindowSync, when it services its owner-thread queue
/// (platform/owner_thread.h), and on the monitor thread under smNone. A port is never closed from
/// inside one of its own event handlers: that raises std::logic_error.
///
/// **Errors:** every failure the component detects raises EComPort with a code from 1 to 22 and,
/// where a system call failed, the system's error code; the component keeps no error state.
/// Saving and loading settings replace any inner failure by code 16 or 17 without a system code.
/// Failures of a port that opens by itself when loading ends, and of event actions during a
/// delivery, go to platform::HandleApplicationException.
#pragma once

#include "comport/com_errors.h"
#include "comport/com_port.h"
#include "comport/com_settings.h"
#include "comport/com_text.h"
#include "comport/com_thread.h"
#include "comport/com_types.h"
