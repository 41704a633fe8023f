// Processor time of the calling thread, for the micro-benchmarks: on a
// shared machine, waiting for a core does not count against what is timed.
#pragma once

#include <ctime>

inline double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}
