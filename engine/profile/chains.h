// Version chains of backup set files and their time points.
#pragma once

#include <vector>

#include "../platform/platform.h"
#include "profile.h"

namespace pellum {

// Every path of the chain must exist; R36 otherwise. An empty chain passes.
int CheckChainComplete(const VersionChain& chain, WString& errorText);
// The set files a restore of the time point setPath applies, in order.
// R32 empty path, R36 missing set, R31 path not recorded at its place or
// numbers out of range.
int ResolveRestoreSets(const WString& setPath, const std::vector<VersionChain>& versionChains,
                       std::vector<WString>& sets, WString& errorText);
// "%Y-%m-%d,%H:%M:%S" in local time; empty when it cannot be formatted.
WString FormatTimePoint(platform::FileTime time);

}  // namespace pellum
