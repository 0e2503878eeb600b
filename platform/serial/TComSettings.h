#pragma once

// The port's basic settings and the line control behind a flow-control choice.

// clang-format off
enum class TBaudRate {
    brCustom, br110, br300, br600, br1200, br2400, br4800, br7200, br9600, br14400, br19200,
    br38400, br56000, br57600, br115200, br128000, br208250, br230400, br256000, br347000,
    br447500, br460800, br568000, br625000, br781250, br890750, br921000, br921600, br1041000,
    br1228000, br1250000, br1565500, br2080000, br3125000
};
// clang-format on
enum class TDataBits { dbFive, dbSix, dbSeven, dbEight };
enum class TParity { prNone, prOdd, prEven, prMark, prSpace };
enum class TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum class TFlowControl { fcHardware, fcSoftware, fcNone, fcCustom };
enum class TDTRFlowControl { dtrDisable, dtrEnable, dtrHandshake };
enum class TRTSFlowControl { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };

// The line control behind a flow-control choice.
struct TComFlow {
    bool OutCTSFlow = false;
    bool OutDSRFlow = false;
    TDTRFlowControl ControlDTR = TDTRFlowControl::dtrDisable;
    TRTSFlowControl ControlRTS = TRTSFlowControl::rtsDisable;
    bool XonXoffOut = false;
    bool XonXoffIn = false;
    bool operator==(const TComFlow&) const = default;
};
