// Broken-down times of the system's clock: local time with its offset from
// UTC, and UTC back to a time_t. The calls differ by platform
// (local_clock_posix.cpp, local_clock_win.cpp).
#pragma once

#include <ctime>

namespace tarnwell_cli {

// The local time of moment and its offset east of UTC in seconds; false when
// it cannot be converted.
bool LocalTimeOf(std::time_t moment, std::tm& local, long& offsetSeconds);
// The moment a UTC broken-down time names (timegm).
std::time_t TimeFromUtc(std::tm& utc);

}  // namespace tarnwell_cli
