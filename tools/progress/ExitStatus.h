// How a run of the tool ends, as its exit status tells the caller: 0 done,
// kFailed after one "mireltio-avi: error:" line, kUsage after the line of a
// wrong command line (an interrupt's status is Interrupt.h's).
#pragma once

namespace tool {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

}  // namespace tool
