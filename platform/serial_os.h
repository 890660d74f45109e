// Internal: the operating system's serial layer, defined by the per-OS sources.
#pragma once

#include "platform/serial_device.h"

namespace platform {

TSerialApi& OperatingSystemSerialApi();

}  // namespace platform
