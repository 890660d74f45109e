// Which setting of a port a settings selector serves. Plain C++, so that the selector widget and
// the toolkit-free selector logic share it.
#pragma once

#include <cstdint>

namespace cport {

enum TComProperty : std::uint8_t {
  cpNone = 0,     // no setting; the list stays empty
  cpPort,         // Port
  cpBaudRate,     // BaudRate
  cpDataBits,     // DataBits
  cpStopBits,     // StopBits
  cpParity,       // Parity.Bits
  cpFlowControl,  // the FlowControl preset
};

}  // namespace cport
