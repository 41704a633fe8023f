// The arithmetic of progress: the percent sent for work done, the remaining
// time estimated from the working time, its text, and the working-time
// clock. What reaches the caller goes through the run's CRunContext.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace pellum {

// A time span in days, with the status of a date-time span type.
struct TimeSpan {
  enum Status { Valid, Invalid, Null };
  double days = 0.0;
  Status status = Valid;

  static TimeSpan FromSeconds(double seconds);
};

TimeSpan EstimateRemainingTime(const TimeSpan& elapsed, uint64_t done, uint64_t total);
// "%D day(s) %H hour(s) %M minute(s)"; empty for a null span.
WString FormatTimeSpan(const TimeSpan& span);
// Percent sent for done/total: 10 + 90 * done / total, 10 for total 0, at most 100.
uint8_t ProgressPercent(uint64_t done, uint64_t total);

// Measures the elapsed working time of a run in whole seconds per item.
class CWorkTimer {
 public:
  void Start();
  // Adds the seconds since Start to the total.
  void Stop();
  TimeSpan Elapsed() const { return TimeSpan::FromSeconds(static_cast<double>(m_seconds)); }

 private:
  int64_t m_start = 0;
  int64_t m_seconds = 0;
};

}  // namespace pellum
