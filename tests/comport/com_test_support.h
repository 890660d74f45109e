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

// The main window's port: named VYX, 115200 baud, hardware flow control, 8192-byte queues, events
// delivered on the monitor thread.
inline void ApplyDesignSettings(TComPort& Port) {
  Port.SetName("VYX");
  Port.SetBaudRate(br115200);
  Port.Buffer().SetInputSize(8192);
  Port.Buffer().SetOutputSize(8192);
  Port.FlowControl().SetOutCTSFlow(true);
  Port.FlowControl().SetControlDTR(dtrHandshake);
  Port.FlowControl().SetControlRTS(rtsHandshake);
  Port.SetSyncMethod(smNone);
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
