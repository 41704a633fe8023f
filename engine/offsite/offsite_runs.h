// The offsite copy in the two runs: a backup copies what the copy lacks once
// the set is recorded, a restore fetches the set files of its time point that
// are missing in the destination.
#pragma once

#include "../platform/platform.h"
#include "../profile/profile.h"
#include "../run_context.h"

namespace pellum {

// After a successful backup of profile `name`: uploads what its offsite copy
// lacks (nothing when it has none). Any failure, a stop included, is a
// warning (W06 + the cause): the backup itself is complete, and the next
// run copies what is missing.
void CopyBackupOffsite(const CRunContext& run, const WString& name, const CBackupProfile& profile);

// Before a restore of the time point setPath: fetches the set files it
// applies that are missing locally from the offsite copy. True when nothing
// is missing or everything was fetched sound; false with errorText.
bool FetchTimePointSets(const CRunContext& run, const WString& name, const CBackupProfile& profile,
                        const WString& setPath, WString& errorText);

}  // namespace pellum
