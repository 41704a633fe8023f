// FILETIME <-> Unix time, the clock, local time and setting a path's times.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix_internal.h"

namespace pellum::platform {
namespace {

// 100-nanosecond units from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpoch = 116444736000000000LL;
constexpr int64_t kUnitsPerSecond = 10000000;

}  // namespace

namespace posix {

FileTime ToFileTime(int64_t seconds, int64_t nanoseconds) {
  // Times before 1601 do not exist in a FILETIME; they become 0.
  if (seconds < -kUnixEpoch / kUnitsPerSecond) return 0;
  if (seconds > (INT64_MAX - kUnixEpoch) / kUnitsPerSecond - 1) return INT64_MAX;
  const int64_t units = seconds * kUnitsPerSecond + nanoseconds / 100 + kUnixEpoch;
  return units < 0 ? 0 : static_cast<FileTime>(units);
}

timespec ToTimespec(FileTime time) {
  // Unsigned arithmetic first: FILETIMEs beyond INT64_MAX still convert.
  const int64_t units = static_cast<int64_t>(time - static_cast<FileTime>(kUnixEpoch));
  int64_t seconds = units / kUnitsPerSecond;
  int64_t rest = units % kUnitsPerSecond;
  if (rest < 0) {
    rest += kUnitsPerSecond;
    --seconds;
  }
  timespec out{};
  out.tv_sec = static_cast<time_t>(seconds);
  out.tv_nsec = static_cast<long>(rest * 100);
  return out;
}

void ToTimespecPair(const FileTimes& times, timespec out[2]) {
  const FileTime pair[2] = {times.lastAccess, times.lastWrite};
  for (int i = 0; i < 2; ++i) {
    if (pair[i] == 0) {
      out[i].tv_sec = 0;
      out[i].tv_nsec = UTIME_OMIT;
    } else {
      out[i] = ToTimespec(pair[i]);
    }
  }
}

}  // namespace posix

FileTime CurrentFileTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return posix::ToFileTime(now.tv_sec, now.tv_nsec);
}

bool ToLocalTime(FileTime time, LocalTime& out) {
  const time_t seconds = posix::ToTimespec(time).tv_sec;
  tm local{};
  if (!localtime_r(&seconds, &local)) return false;
  out.year = local.tm_year + 1900;
  out.month = local.tm_mon + 1;
  out.day = local.tm_mday;
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  out.second = local.tm_sec;
  return true;
}

bool SetTimes(const WString& path, const FileTimes& times) {
  std::string native;
  if (!posix::NativePath(path, native)) return false;
  timespec pair[2];
  posix::ToTimespecPair(times, pair);
  // Not following links: a restored link keeps pointing where it pointed.
  return utimensat(AT_FDCWD, native.c_str(), pair, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace pellum::platform
