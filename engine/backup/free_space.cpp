/*
 * Checks that the destination can hold a backup before the backup starts. The first overload sums
 * each source's estimated size, clamping the total at the maximum, and passes it to the second
 * overload. The second rejects an empty destination or an empty source and converts the profile's
 * margin to bytes without overflow. It then hands both values to CheckFreeSpace along with the
 * backup's message ids.
 */
#include "backup/free_space.h"

#include <limits>

#include "backup/source_walk.h"
#include "backup/walk_exclusions.h"
#include "messages.h"

namespace pellum {

namespace {

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  // With a = max - 5 and b = 10 the sum would wrap, so max is returned instead.
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

}  // namespace

bool CheckDestinationFreeSpace(const CBackupProfile& profile, const CRunContext& run, WString& errorText) {
  if (profile.destination.empty()) {
    SetMessage(errorText, IDS_R35_BACKUP_PATH_EMPTY);
    return false;
  }
  uint64_t sum = 0;
  const CWalkExclusions exclusions(profile);
  for (const WString& source : profile.sources) {
    uint64_t size = 0;
    // The first source that cannot be estimated ends the check, and its text is left in errorText.
    if (!EstimateSourceSize(source, size, errorText, &exclusions)) return false;
    sum = SaturatingAdd(sum, size);
  }
  return CheckDestinationFreeSpace(profile, sum, run, errorText);
}

bool CheckDestinationFreeSpace(const CBackupProfile& profile, uint64_t sourceBytes, const CRunContext& run,
                               WString& errorText) {
  if (profile.destination.empty()) {
    SetMessage(errorText, IDS_R35_BACKUP_PATH_EMPTY);
    return false;
  }
  for (const WString& source : profile.sources) {
    if (source.empty()) {
      SetMessage(errorText, IDS_R27_SOURCE_EMPTY);
      return false;
    }
  }
  // A margin whose byte count would exceed 64 bits becomes max, which can only make the check
  // stricter.
  const uint64_t margin =
      profile.freeSpaceMargin > std::numeric_limits<uint64_t>::max() / kBytesPerMarginUnit
          ? std::numeric_limits<uint64_t>::max()
          : profile.freeSpaceMargin * kBytesPerMarginUnit;
  return CheckFreeSpace(profile.destination, sourceBytes, margin, run, IDS_R34_BACKUP_SPACE, IDS_W02_BACKUP_SPACE,
                        errorText);
}

}  // namespace pellum
