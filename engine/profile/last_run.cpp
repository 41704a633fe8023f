/*
 * Saves and loads the record of a profile's last run as key=value lines of its ".lastrun" extra
 * file. Times and counts are written as decimal text and the outcome as a word. Each write
 * replaces the whole record.
 */
#include "last_run.h"

#include <cstdlib>

#include "../text.h"
#include "extras.h"

namespace pellum {
namespace {

constexpr char16_t kExtension[] = u".lastrun";

// Any outcome other than Succeeded or Stopped is written as "failed".
const char* OutcomeName(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Succeeded: return "succeeded";
    case RunOutcome::Stopped: return "stopped";
    default: return "failed";
  }
}

// Text without leading digits reads as 0, and an out-of-range number saturates as strtoull does.
uint64_t Number(const WString& text) { return std::strtoull(platform::ToNative(text).c_str(), nullptr, 10); }

}  // namespace

int WriteLastRunRecord(const WString& name, const CLastRun& run, WString& errorText) {
  const WString path = ProfileExtraPath(name, kExtension);
  return WriteExtraFile(path,
                        {{"started", Decimal(run.started)},
                         {"finished", Decimal(run.finished)},
                         {"outcome", Widen(OutcomeName(run.outcome))},
                         {"set", run.setPath},
                         {"bytes", Decimal(run.setBytes)},
                         {"alarms", Decimal(run.alarms)},
                         {"error", run.errorText}},
                        errorText);
}

// The run is reset only after the file has been read. Unknown keys are ignored, a repeated key
// keeps its last value, and an unrecognised outcome word reads as Failed. A record without an
// outcome line returns false, even though run has already been filled from it.
bool ReadLastRunRecord(const WString& name, CLastRun& run) {
  std::vector<std::pair<std::string, WString>> items;
  if (!ReadExtraFile(ProfileExtraPath(name, kExtension), items)) return false;
  run = CLastRun{};
  bool outcomeSeen = false;
  for (const auto& [key, value] : items) {
    if (key == "started") run.started = Number(value);
    else if (key == "finished") run.finished = Number(value);
    else if (key == "set") run.setPath = value;
    else if (key == "bytes") run.setBytes = Number(value);
    else if (key == "alarms") run.alarms = static_cast<uint32_t>(Number(value));
    else if (key == "error") run.errorText = value;
    else if (key == "outcome") {
      outcomeSeen = true;
      run.outcome = value == u"succeeded" ? RunOutcome::Succeeded
                    : value == u"stopped" ? RunOutcome::Stopped
                                          : RunOutcome::Failed;
    }
  }
  return outcomeSeen;
}

}  // namespace pellum
