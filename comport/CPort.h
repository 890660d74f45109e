// The serial-port component: TComPort and its settings objects, EComPort, the types of its
// settings, their text forms, and saving and loading them in an INI file or the registry.
//
// Ownership: a port owns its four settings objects and, while open, its device handle; it closes
// the port when destroyed. A port created with an owner component is destroyed by that owner.
// Threading: a port is used from the thread that created it; handlers run on that thread.
// Errors: every failure the component detects raises EComPort with a code from 1 to 22 and, where a
// system call failed, the system's error code; the component keeps no error state. Saving and
// loading settings replace any inner failure by code 16 or 17 without a system code. Failures of a
// port that opens by itself when loading ends go to platform::HandleApplicationException.
#pragma once

#include "comport/com_errors.h"
#include "comport/com_port.h"
#include "comport/com_settings.h"
#include "comport/com_text.h"
#include "comport/com_types.h"
