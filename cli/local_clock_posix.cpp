/*
 * POSIX versions of the local-clock calls, using localtime_r's tm_gmtoff and timegm directly.
 */
#include "local_clock.h"

namespace tarnwell_cli {

bool LocalTimeOf(std::time_t moment, std::tm& local, long& offsetSeconds) {
  if (!localtime_r(&moment, &local)) return false;
  offsetSeconds = local.tm_gmtoff;
  return true;
}

std::time_t TimeFromUtc(std::tm& utc) { return timegm(&utc); }

}  // namespace tarnwell_cli
