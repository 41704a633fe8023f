// The free-space check of the destination before a backup.
#pragma once

#include <cstdint>

#include "../free_space.h"
#include "../platform/platform.h"
#include "../profile/profile.h"
#include "../run_context.h"

namespace pellum {

// R35 for an empty destination, the texts of EstimateSourceSize, R34 when the
// free bytes are below the source total; the run's W02 warning (and true)
// when they cover the total but not the total plus the margin. An unknown
// free space lets the run go on.
bool CheckDestinationFreeSpace(const CBackupProfile& profile, const CRunContext& run, WString& errorText);
// The same for a source total the caller has already taken (the full
// backup's one size pass): R35, R27 for an empty source, R34 or W02.
bool CheckDestinationFreeSpace(const CBackupProfile& profile, uint64_t sourceBytes, const CRunContext& run,
                               WString& errorText);

}  // namespace pellum
