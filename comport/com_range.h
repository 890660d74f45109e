// Guards against enumeration values outside their type. Such a value is a caller's programming
// error, not a port failure, so it raises std::invalid_argument rather than EComPort.
#pragma once

#include <stdexcept>
#include <string>

namespace cport {

// Raises std::invalid_argument naming Setting when Value lies past Last, the type's last value.
template <typename TEnum>
void CheckInRange(TEnum Value, TEnum Last, const char* Setting) {
  if (static_cast<unsigned>(Value) <= static_cast<unsigned>(Last)) return;
  throw std::invalid_argument(std::string(Setting) + ": " +
                              std::to_string(static_cast<unsigned>(Value)) +
                              " is not a value of its type");
}

}  // namespace cport
