// Helpers for the component's tests: an exception check that looks at the code, the system code
// and the message together, and a port that counts the re-applications its setters request.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "comport/CPort.h"

namespace cport::testing {

// Success when Action raises EComPort with exactly this code, system code and message.
template <typename F>
::testing::AssertionResult RaisesComPortError(F&& Action, std::int32_t Code, std::int32_t System,
                                              const std::string& Message) {
  try {
    Action();
  } catch (const EComPort& E) {
    if (E.PortErrorCode() == Code && E.SystemErrorCode() == System && E.Message() == Message)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "raised code " << E.PortErrorCode() << ", system code " << E.SystemErrorCode()
           << ", message \"" << E.Message() << "\"";
  }
  return ::testing::AssertionFailure() << "nothing was raised";
}

// A port that counts every apply request, whether or not it reaches a device.
class TCountingPort : public TComPort {
 public:
  using TComPort::TComPort;
  int LineApplies = 0, TimeoutApplies = 0, QueueApplies = 0;
  int Applies() const { return LineApplies + TimeoutApplies + QueueApplies; }
  void ResetCounts() { LineApplies = TimeoutApplies = QueueApplies = 0; }

 protected:
  void ApplyLineSettings() override {
    ++LineApplies;
    TComPort::ApplyLineSettings();
  }
  void ApplyTimeoutSettings() override {
    ++TimeoutApplies;
    TComPort::ApplyTimeoutSettings();
  }
  void ApplyQueueSizes() override {
    ++QueueApplies;
    TComPort::ApplyQueueSizes();
  }
};

}  // namespace cport::testing
