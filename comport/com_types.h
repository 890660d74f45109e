// Types of the serial-port component: the enumerations of its settings and the sets built on them.
// Values are stored in 8 bits; the number after each name is its ordinal.
#pragma once

#include <cstdint>

#include "platform/set.h"

namespace cport {

enum TBaudRate : std::uint8_t {
  brCustom = 0,
  br110,
  br300,
  br600,
  br1200,
  br2400,
  br4800,
  br9600,
  br14400,
  br19200,
  br38400,
  br56000,
  br57600,
  br115200,
  br128000,
  br256000
};
enum TStopBits : std::uint8_t { sbOneStopBit = 0, sbOne5StopBits, sbTwoStopBits };
enum TDataBits : std::uint8_t { dbFive = 0, dbSix, dbSeven, dbEight };
enum TParityBits : std::uint8_t { prNone = 0, prOdd, prEven, prMark, prSpace };
enum TDTRFlowControl : std::uint8_t { dtrDisable = 0, dtrEnable, dtrHandshake };
enum TRTSFlowControl : std::uint8_t { rtsDisable = 0, rtsEnable, rtsHandshake, rtsToggle };
enum TFlowControl : std::uint8_t { fcHardware = 0, fcSoftware, fcNone, fcCustom };
enum TComEvent : std::uint8_t {
  evRxChar = 0,
  evTxEmpty,
  evRxFlag,
  evRing,
  evBreak,
  evCTS,
  evDSR,
  evError,
  evRLSD,
  evRx80Full
};
enum TSyncMethod : std::uint8_t { smThreadSync = 0, smWindowSync, smNone };
enum TSettingGroup : std::uint8_t {
  sgBasic = 0,
  sgFlowControl,
  sgBuffer,
  sgTimeouts,
  sgParity,
  sgOthers
};
enum TComLineError : std::uint8_t {
  leFrame = 0,
  leRxParity,
  leOverrun,
  leBreak,
  leIO,
  leMode,
  leRxOver,
  leTxFull
};
enum TComLineSignal : std::uint8_t { lsCTS = 0, lsDSR, lsRing, lsRLSD };
enum TSettingsStore : std::uint8_t { ssRegistry = 0, ssIniFile = 1 };

using TComEvents = platform::TSet<TComEvent, std::uint16_t>;
using TSettingGroups = platform::TSet<TSettingGroup, std::uint8_t>;
using TComErrors = platform::TSet<TComLineError, std::uint8_t>;
using TComLineSignals = platform::TSet<TComLineSignal, std::uint8_t>;

inline constexpr TComEvents AllComEvents{evRxChar, evTxEmpty, evRxFlag, evRing, evBreak,
                                         evCTS,    evDSR,     evError,  evRLSD, evRx80Full};

}  // namespace cport
