// The clock and local time on Windows.
#include "platform/win_internal.h"

namespace pellum::platform {

// The precise system time, in UTC like every FILETIME.
FileTime CurrentFileTime() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  return win::FromFiletime(now);
}

// Goes through a UTC SYSTEMTIME, then to local time with the current time zone (nullptr); on
// either failure it returns false and out is left untouched.
bool ToLocalTime(FileTime time, LocalTime& out) {
  const FILETIME utc = win::ToFiletime(time);
  SYSTEMTIME system{}, local{};
  if (!FileTimeToSystemTime(&utc, &system) || !SystemTimeToTzSpecificLocalTime(nullptr, &system, &local)) {
    return false;
  }
  out.year = local.wYear;
  out.month = local.wMonth;
  out.day = local.wDay;
  out.hour = local.wHour;
  out.minute = local.wMinute;
  out.second = local.wSecond;
  return true;
}

}  // namespace pellum::platform
