// The record of a profile's last backup run ("<name>.lastrun" beside the
// profile file): when it ran, how it ended, what it wrote, why it failed.
#pragma once

#include <cstdint>

#include "../platform/platform.h"

namespace pellum {

enum class RunOutcome : int32_t { Succeeded = 1, Failed = 2, Stopped = 3 };

struct CLastRun {
  platform::FileTime started = 0;
  platform::FileTime finished = 0;
  RunOutcome outcome = RunOutcome::Failed;
  uint64_t setBytes = 0;  // size of the set file written (a succeeded run)
  WString setPath;        // the set file written (a succeeded run)
  WString errorText;      // the run's error text (a failed run)
  uint32_t alarms = 0;    // files whose content changed without a new modification time
};

// 1 written, 0 failed with errorText set.
int WriteLastRunRecord(const WString& name, const CLastRun& run, WString& errorText);
// False when none is recorded (or the record cannot be read).
bool ReadLastRunRecord(const WString& name, CLastRun& run);

}  // namespace pellum
