#include "progress.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>


namespace pellum {
namespace {

constexpr double kSecondsPerDay = 86400.0;
// Beyond this many days a span is invalid, as the date-time span type keeps it.
constexpr double kMaxSpanDays = 3615897.0;

// Whole seconds of a span, rounded half away from zero, held within int64.
int64_t RoundedSeconds(const TimeSpan& span) {
  const double half = (span.days >= 0 ? 0.5 : -0.5) / kSecondsPerDay;
  const double seconds = std::trunc((span.days + half) * kSecondsPerDay);
  constexpr double kLimit = 9.0e18;
  if (!(seconds == seconds)) return 0;  // NaN
  if (seconds >= kLimit) return static_cast<int64_t>(kLimit);
  if (seconds <= -kLimit) return -static_cast<int64_t>(kLimit);
  return static_cast<int64_t>(seconds);
}

}  // namespace

TimeSpan TimeSpan::FromSeconds(double seconds) {
  TimeSpan span;
  span.days = seconds / kSecondsPerDay;
  span.status = std::fabs(span.days) > kMaxSpanDays ? Invalid : Valid;
  return span;
}

uint8_t ProgressPercent(uint64_t done, uint64_t total) {
  if (total == 0) return 10;
  const double percent = static_cast<double>(done) / static_cast<double>(total) * 90.0 + 10.0;
  // Files that grew after measuring can make done exceed total: never above 100.
  return percent >= 100.0 ? 100 : static_cast<uint8_t>(percent);
}

TimeSpan EstimateRemainingTime(const TimeSpan& elapsed, uint64_t done, uint64_t total) {
  const double seconds = static_cast<double>(RoundedSeconds(elapsed));
  if (done == 0) return TimeSpan::FromSeconds(0);
  double remaining = std::trunc(seconds * static_cast<double>(total) / static_cast<double>(done) - seconds);
  // The estimate is a signed 32-bit count of seconds: show anything beyond it
  // capped, and never a negative time when done has overtaken total.
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  if (!(remaining == remaining) || remaining < 0) remaining = 0;
  if (remaining > kMax) remaining = kMax;
  return TimeSpan::FromSeconds(remaining);
}

WString FormatTimeSpan(const TimeSpan& span) {
  if (span.status == TimeSpan::Null) return WString();
  int64_t seconds = RoundedSeconds(span);
  const bool negative = seconds < 0;
  if (negative) seconds = -seconds;
  const long long days = seconds / 86400;
  const int hours = static_cast<int>(seconds % 86400 / 3600);
  const int minutes = static_cast<int>(seconds % 3600 / 60);
  char text[96];
  std::snprintf(text, sizeof text, "%s%lld day(s) %02d hour(s) %02d minute(s)", negative ? "-" : "", days, hours,
                minutes);
  WString wide;
  for (const char* p = text; *p; ++p) wide.push_back(static_cast<char16_t>(*p));
  return wide;
}

namespace {
int64_t NowSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

// Whole-second clock readings at both ends, so that many short items still
// add up to the real elapsed time on average.
void CWorkTimer::Start() { m_start = NowSeconds(); }

void CWorkTimer::Stop() { m_seconds += NowSeconds() - m_start; }

}  // namespace pellum
