// The exports of a profile's extras: the last-run record (ordinal 22), the
// exclude patterns (23, 24), what a backup would store (28) and retention
// (29).
#include <algorithm>

#include "backup/source_walk.h"
#include "backup/walk_cursor.h"
#include "export_support.h"
#include "exports.h"
#include "messages.h"
#include "offsite/offsite_prune.h"
#include "profile/excludes.h"
#include "profile/last_run.h"
#include "profile/profile.h"
#include "profile/prune.h"
#include "text.h"

namespace pellum {
namespace {

// Zero-fills all capacity units, then copies at most capacity - 1 of them, so the result is always
// terminated and longer text is cut. For example, capacity 4 and "abcdef" give "abc" and a
// terminator. Expects a capacity of at least one unit.
void PutText(char16_t* out, size_t capacity, const WString& text) {
  std::fill(out, out + capacity, u'\0');
  std::copy_n(text.data(), std::min(text.size(), capacity - 1), out);
}

}  // namespace

// Returns 1 with the record filled, or 0 when either pointer is null, no record can be read, or
// anything throws. The record is zeroed before the fields are set, so any member not assigned
// below reads as zero.
int32_t ReadLastRun(const char16_t* name, PellumLastRun* record) {
  try {
    if (!name || !record) return 0;
    CLastRun run;
    if (!ReadLastRunRecord(FromC(name), run)) return 0;
    *record = PellumLastRun{};
    record->started = run.started;
    record->finished = run.finished;
    record->outcome = static_cast<int32_t>(run.outcome);
    // The count is unsigned 32-bit. Clamping keeps the cast from turning large counts negative:
    // 3000000000 becomes 2147483647.
    record->alarms = static_cast<int32_t>(std::min<uint32_t>(run.alarms, INT32_MAX));
    record->setBytes = run.setBytes;
    PutText(record->setPath, PELLUM_SLOT_UNITS, run.setPath);
    PutText(record->errorText, PELLUM_ERROR_UNITS, run.errorText);
    return 1;
  } catch (...) {
    return 0;
  }
}

// Returns the number of slots filled, or -1. At most PELLUM_MAX_SLOTS patterns are copied and any
// beyond that are dropped, so the caller must supply that many slots.
int32_t ReadExcludes(const char16_t* name, PellumSlot* patterns) {
  try {
    if (!name || !patterns) return -1;
    std::vector<WString> read;
    if (!ReadProfileExcludes(FromC(name), read)) return -1;
    const size_t count = std::min<size_t>(read.size(), PELLUM_MAX_SLOTS);
    for (size_t i = 0; i < count; ++i) PellumPutSlot(patterns[i], read[i]);
    return static_cast<int32_t>(count);
  } catch (...) {
    return -1;
  }
}

// Accepts 0 to PELLUM_MAX_SLOTS patterns; patterns may be null only when count is 0, which writes
// an empty list. Bad arguments return 0 without an error text; only a failed write sends one.
int32_t WriteExcludes(const char16_t* name, const PellumSlot* patterns, int32_t count, EngineCallback callback,
                      void* context) {
  try {
    if (!name || count < 0 || count > PELLUM_MAX_SLOTS || (count > 0 && !patterns)) return 0;
    std::vector<WString> list;
    for (int32_t i = 0; i < count; ++i) list.push_back(PellumTakeSlot(patterns[i]));
    WString errorText;
    if (WriteProfileExcludes(FromC(name), list, errorText)) return 1;
    SendErrorText(callback, context, errorText);
    return 0;
  } catch (...) {
    return 0;
  }
}

// Walks the profile's sources in store mode with its exclude patterns applied and hands each item
// to the callback. Returns the item count, or -1 with an error text. A failure step stops the walk
// after earlier items were already reported.
int32_t ListSourceItems(const char16_t* name, PellumSourceItemCallback item, EngineCallback callback,
                        void* context) {
  try {
    if (!name || !item) return -1;
    const WString wideName = FromC(name);
    CBackupProfile profile;
    WString errorText;
    if (!IsValidProfileName(wideName)) {
      SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
      SendErrorText(callback, context, errorText);
      return -1;
    }
    if (!ReadProfileFile(GetProfilePath(wideName), errorText, profile) ||
        !ReadProfileExcludes(wideName, profile.excludes)) {
      // ReadProfileExcludes takes no error text, so a failure there leaves errorText empty and
      // this fixed message is sent instead.
      SendErrorText(callback, context, errorText.empty() ? Widen("The exclude patterns cannot be read.") : errorText);
      return -1;
    }
    const CWalkExclusions exclusions(profile);
    CWalkCursor walk(profile.sources, CWalkCursor::Mode::Store, &exclusions);
    WalkStep step;
    int32_t count = 0;
    while (walk.Next(step)) {
      if (step.kind == WalkStep::Kind::Failure) {
        SendErrorText(callback, context, step.failure);
        return -1;
      }
      const bool folder = step.kind == WalkStep::Kind::Folder;
      // Folders are always reported with size 0.
      item(step.path.c_str(), folder ? 1 : 0, folder ? 0 : step.data.size, context);
      // The count saturates at INT32_MAX instead of overflowing the signed return value.
      if (count < INT32_MAX) ++count;
    }
    return count;
  } catch (...) {
    return -1;
  }
}

// Rejects keepChains below 1 with a message and passes through RemoveOldChains' result. The
// offsite copy is pruned only when that result is positive, the run was not a dry run, and the
// profile could be read both before and after.
int32_t PruneChains(const char16_t* name, int32_t keepChains, int32_t dryRun, PellumPrunedFileCallback removed,
                    EngineCallback callback, void* context) {
  try {
    if (!name) return -1;
    WString errorText;
    if (keepChains < 1) {
      SetMessage(errorText, IDS_R50_PRUNE_KEEP);
      SendErrorText(callback, context, errorText);
      return -1;
    }
    const auto tell = [&](const WString& path, uint32_t chain) {
      if (removed) removed(path.c_str(), static_cast<int32_t>(chain), context);
    };
    CBackupProfile before, after;
    const WString path = GetProfilePath(FromC(name));
    // The profile is read before the removal so that its old chains can be given to PruneOffsite
    // together with the profile as it stands afterwards.
    const bool known = !dryRun && ReadProfileFile(path, errorText, before);
    const int32_t result = RemoveOldChains(FromC(name), static_cast<uint32_t>(keepChains), dryRun != 0, tell, errorText);
    if (result < 0) SendErrorText(callback, context, errorText);
    // The offsite copy loses the same chains.
    if (result > 0 && known && ReadProfileFile(path, errorText, after))
      PruneOffsite(FromC(name), before.versionChains, after, tell);
    return result;
  } catch (...) {
    return -1;
  }
}

}  // namespace pellum
