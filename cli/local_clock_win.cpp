#include "local_clock.h"

namespace tarnwell_cli {

bool LocalTimeOf(std::time_t moment, std::tm& local, long& offsetSeconds) {
  if (localtime_s(&local, &moment) != 0) return false;
  // The local broken-down time read as if it were UTC, minus the moment.
  std::tm copy = local;
  offsetSeconds = static_cast<long>(_mkgmtime(&copy) - moment);
  return true;
}

std::time_t TimeFromUtc(std::tm& utc) { return _mkgmtime(&utc); }

}  // namespace tarnwell_cli
