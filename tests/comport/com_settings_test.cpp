// Copying the settings objects: Assign takes over every field, one table per class, so that a
// field that AssignTo forgets shows up by name.
#include "comport/com_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace cport {
namespace {

// One field: how to give it a value other than its default, and whether an object holds that.
template <typename TSettings>
struct TFieldCase {
  // Streamed into every failure message, so a field that Assign does not carry over is reported by
  // this label.
  const char* Name;
  // Must move the field to a value a default-constructed object does not hold; otherwise the first
  // check in ExpectAssignCopiesEveryField fails for this field.
  std::function<void(TSettings&)> SetOther;
  // Looks at this one field only, so each table entry passes or fails on its own.
  std::function<bool(const TSettings&)> HoldsOther;
};

// Sets every field of a source away from its default, assigns it to a fresh object and checks
// each field arrived; a fresh object must not hold the value already.
template <typename TSettings>
void ExpectAssignCopiesEveryField(const std::vector<TFieldCase<TSettings>>& Fields) {
  // Both start default-constructed, and Target is left untouched until Assign, so during the first
  // loop it still shows every default.
  TSettings Source, Target;
  for (const auto& Field : Fields) {
    // Proves the chosen value differs from the default; without this check, a field Assign never
    // copies would still pass the final loop.
    EXPECT_FALSE(Field.HoldsOther(Target)) << Field.Name << " already holds the value";
    Field.SetOther(Source);
    // Checked right after the setter so that a later failure on Target points at Assign and not at
    // the setter.
    EXPECT_TRUE(Field.HoldsOther(Source)) << Field.Name << " was not set";
  }
  // The only call between the two loops, so any field Target holds afterwards came through Assign
  // from Source.
  Target.Assign(&Source);
  // Every field is reported, not just the first one missing, because EXPECT keeps going after a
  // failure.
  for (const auto& Field : Fields) EXPECT_TRUE(Field.HoldsOther(Target)) << Field.Name;
}

// prMark, true, true and '?' are each assumed to differ from the defaults; the first loop of the
// helper checks that assumption.
TEST(AssignTo, ParityCopiesEveryField) {
  ExpectAssignCopiesEveryField<TComParity>({
      {"Bits", [](TComParity& S) { S.SetBits(prMark); },
       [](const TComParity& S) { return S.Bits() == prMark; }},
      {"Check", [](TComParity& S) { S.SetCheck(true); },
       [](const TComParity& S) { return S.Check(); }},
      {"Replace", [](TComParity& S) { S.SetReplace(true); },
       [](const TComParity& S) { return S.Replace(); }},
      {"ReplaceChar", [](TComParity& S) { S.SetReplaceChar('?'); },
       [](const TComParity& S) { return S.ReplaceChar() == '?'; }},
  });
}

// All ten fields get a value; XonChar 'Q' and XoffChar 'S' are distinct, so copying one into the
// other's slot would fail a check.
TEST(AssignTo, FlowControlCopiesEveryField) {
  ExpectAssignCopiesEveryField<TComFlowControl>({
      {"OutCTSFlow", [](TComFlowControl& S) { S.SetOutCTSFlow(true); },
       [](const TComFlowControl& S) { return S.OutCTSFlow(); }},
      {"OutDSRFlow", [](TComFlowControl& S) { S.SetOutDSRFlow(true); },
       [](const TComFlowControl& S) { return S.OutDSRFlow(); }},
      {"ControlDTR", [](TComFlowControl& S) { S.SetControlDTR(dtrHandshake); },
       [](const TComFlowControl& S) { return S.ControlDTR() == dtrHandshake; }},
      {"ControlRTS", [](TComFlowControl& S) { S.SetControlRTS(rtsToggle); },
       [](const TComFlowControl& S) { return S.ControlRTS() == rtsToggle; }},
      {"XonXoffOut", [](TComFlowControl& S) { S.SetXonXoffOut(true); },
       [](const TComFlowControl& S) { return S.XonXoffOut(); }},
      {"XonXoffIn", [](TComFlowControl& S) { S.SetXonXoffIn(true); },
       [](const TComFlowControl& S) { return S.XonXoffIn(); }},
      {"DSRSensitivity", [](TComFlowControl& S) { S.SetDSRSensitivity(true); },
       [](const TComFlowControl& S) { return S.DSRSensitivity(); }},
      {"TxContinueOnXoff", [](TComFlowControl& S) { S.SetTxContinueOnXoff(true); },
       [](const TComFlowControl& S) { return S.TxContinueOnXoff(); }},
      {"XonChar", [](TComFlowControl& S) { S.SetXonChar('Q'); },
       [](const TComFlowControl& S) { return S.XonChar() == 'Q'; }},
      {"XoffChar", [](TComFlowControl& S) { S.SetXoffChar('S'); },
       [](const TComFlowControl& S) { return S.XoffChar() == 'S'; }},
  });
}

// Values 11 to 15 are all different, so a field copied into a neighbour's slot makes that
// neighbour's check fail.
TEST(AssignTo, TimeoutsCopyEveryField) {
  ExpectAssignCopiesEveryField<TComTimeouts>({
      {"ReadInterval", [](TComTimeouts& S) { S.SetReadInterval(11); },
       [](const TComTimeouts& S) { return S.ReadInterval() == 11; }},
      {"ReadTotalMultiplier", [](TComTimeouts& S) { S.SetReadTotalMultiplier(12); },
       [](const TComTimeouts& S) { return S.ReadTotalMultiplier() == 12; }},
      {"ReadTotalConstant", [](TComTimeouts& S) { S.SetReadTotalConstant(13); },
       [](const TComTimeouts& S) { return S.ReadTotalConstant() == 13; }},
      {"WriteTotalMultiplier", [](TComTimeouts& S) { S.SetWriteTotalMultiplier(14); },
       [](const TComTimeouts& S) { return S.WriteTotalMultiplier() == 14; }},
      {"WriteTotalConstant", [](TComTimeouts& S) { S.SetWriteTotalConstant(15); },
       [](const TComTimeouts& S) { return S.WriteTotalConstant() == 15; }},
  });
}

// 4096 and 2048 differ, so swapping input and output sizes during the copy is caught.
TEST(AssignTo, BufferCopiesEveryField) {
  ExpectAssignCopiesEveryField<TComBuffer>({
      {"InputSize", [](TComBuffer& S) { S.SetInputSize(4096); },
       [](const TComBuffer& S) { return S.InputSize() == 4096; }},
      {"OutputSize", [](TComBuffer& S) { S.SetOutputSize(2048); },
       [](const TComBuffer& S) { return S.OutputSize() == 2048; }},
  });
}

}  // namespace
}  // namespace cport
