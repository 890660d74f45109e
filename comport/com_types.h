/// @file
/// @brief The enumerations of the port's settings and events, and the sets built on them.
///
/// Values are stored in 8 bits; a value's ordinal is its place in the list, from 0. Plain values:
/// no ownership, and safe to copy between threads.
#pragma once

#include <cstdint>

#include "platform/set.h"

namespace cport {

/// Line speeds; brCustom stands for TCustomComPort::CustomBaudRate().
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
/// Stop bits: one, one and a half, two.
enum TStopBits : std::uint8_t { sbOneStopBit = 0, sbOne5StopBits, sbTwoStopBits };
/// Data bits: five to eight.
enum TDataBits : std::uint8_t { dbFive = 0, dbSix, dbSeven, dbEight };
/// Parity: none, odd, even, mark, space.
enum TParityBits : std::uint8_t { prNone = 0, prOdd, prEven, prMark, prSpace };
/// How the DTR line is driven: off, on, or by the driver's handshake.
enum TDTRFlowControl : std::uint8_t { dtrDisable = 0, dtrEnable, dtrHandshake };
/// How the RTS line is driven: off, on, by the driver's handshake, or on while sending.
enum TRTSFlowControl : std::uint8_t { rtsDisable = 0, rtsEnable, rtsHandshake, rtsToggle };
/// The flow-control presets: hardware (RTS/CTS), software (Xon/Xoff), none, or any other
/// combination (custom).
enum TFlowControl : std::uint8_t { fcHardware = 0, fcSoftware, fcNone, fcCustom };
/// The events the monitor watches; each has its handler (evRxChar: OnRxChar, evCTS: OnCTSChange,
/// evRLSD: OnRLSDChange, evError: OnError, and so on).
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
/// How events reach the handlers: smThreadSync runs them on the port's thread through its
/// owner-thread queue, smWindowSync through a notify window of that thread, smNone on the monitor
/// thread itself.
enum TSyncMethod : std::uint8_t { smThreadSync = 0, smWindowSync, smNone };
/// The groups of settings that WriteSettings and ReadSettings store: basic (port, baud rate, data
/// and stop bits, parity, flow-control preset), flow control, queue sizes, timeouts, parity
/// details, others (event character, null discarding).
enum TSettingGroup : std::uint8_t {
  sgBasic = 0,
  sgFlowControl,
  sgBuffer,
  sgTimeouts,
  sgParity,
  sgOthers
};
/// Line errors: framing, parity, overrun, break, I/O, mode, input overflow, output full.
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
/// The modem lines a port reads: CTS, DSR, ring indicator, carrier detect (RLSD).
enum TComLineSignal : std::uint8_t { lsCTS = 0, lsDSR, lsRing, lsRLSD };
/// Where settings are saved: the registry or an INI file.
enum TSettingsStore : std::uint8_t { ssRegistry = 0, ssIniFile = 1 };

/// A set of events.
using TComEvents = platform::TSet<TComEvent, std::uint16_t>;
/// A set of setting groups.
using TSettingGroups = platform::TSet<TSettingGroup, std::uint8_t>;
/// A set of line errors.
using TComErrors = platform::TSet<TComLineError, std::uint8_t>;
/// A set of modem lines.
using TComLineSignals = platform::TSet<TComLineSignal, std::uint8_t>;

/// Every event: a new port's Events().
inline constexpr TComEvents AllComEvents{evRxChar, evTxEmpty, evRxFlag, evRing, evBreak,
                                         evCTS,    evDSR,     evError,  evRLSD, evRx80Full};

}  // namespace cport
