// Version chains of backup set files and their time points.
#pragma once

#include <vector>

#include "../platform/platform.h"
#include "profile.h"

namespace pellum {

// The room a profile's set file paths need: the longest path MakeSetFilePath
// can make (chain and set numbers up to 999999) must fit a 259-unit slot, and
// its seal's file name the file system's 255-byte name limit. R45 + the
// path and its length otherwise.
int CheckSetPathRoom(const CBackupProfile& profile, WString& errorText);
// Every path of the chain must exist; R36 otherwise. An empty chain passes.
int CheckChainComplete(const VersionChain& chain, WString& errorText);
// The set files a restore of the time point setPath applies, in order.
// R32 empty path, R36 missing set, R31 path not recorded at its place or
// numbers out of range.
int ResolveRestoreSets(const WString& setPath, const std::vector<VersionChain>& versionChains,
                       std::vector<WString>& sets, WString& errorText);
// "%Y-%m-%d,%H:%M:%S" in local time; empty when it cannot be formatted.
WString FormatTimePoint(platform::FileTime time);
// The time point text of a set file (its creation time; one before 1970
// counts as the calendar's origin). False when the file is not there.
bool TimePointOf(const WString& setPath, WString& text);

}  // namespace pellum
