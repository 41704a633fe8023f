// Free-space checks of the destination before a backup (the restore check
// shares the query). The free-space margin of a profile is in GiB.
#pragma once

#include <cstdint>

#include "../platform/platform.h"
#include "../profile/profile.h"
#include "../run_context.h"

namespace pellum {

inline constexpr uint64_t kBytesPerMarginUnit = uint64_t{1} << 30;

// Bytes available to the caller on the volume of path; false when unknown.
bool QueryFreeBytes(const WString& path, uint64_t& bytes);

// Test seam: replaces the free-space query; null puts the platform's back.
using FreeBytesFunction = bool (*)(const WString& path, uint64_t& bytes);
void SetFreeBytesFunction(FreeBytesFunction function);

// R35 for an empty destination, the texts of EstimateSourceSize, R34 when the
// free bytes are below the source total; the run's W02 warning (and true)
// when they cover the total but not the total plus the margin. An unknown
// free space lets the run go on.
bool CheckDestinationFreeSpace(const CBackupProfile& profile, const CRunContext& run, WString& errorText);

}  // namespace pellum
