/// @file
/// @brief TComProperty: which setting of a port a settings selector serves.
#pragma once

#include <cstdint>

namespace cport {

/// Which setting of a port a settings selector serves, and so which texts it lists.
enum TComProperty : std::uint8_t {
  cpNone = 0,     ///< No setting; the list stays empty.
  cpPort,         ///< Port: the system's COM ports.
  cpBaudRate,     ///< BaudRate: BaudRateTexts.
  cpDataBits,     ///< DataBits: DataBitsTexts.
  cpStopBits,     ///< StopBits: StopBitsTexts.
  cpParity,       ///< Parity.Bits: ParityTexts.
  cpFlowControl,  ///< The FlowControl preset: FlowControlTexts.
};

}  // namespace cport
