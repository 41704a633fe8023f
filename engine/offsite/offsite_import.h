// Recovery from the offsite copy alone: the profile copy and every set file
// of its name are fetched into a local folder, each checked against its seal,
// and the profile is imported from there as from a backup drive
// (profile_copy.h); the new profile keeps the same offsite copy.
#pragma once

#include "../platform/platform.h"
#include "../profile/adopt.h"
#include "rclone.h"

namespace pellum {

// folder empty: the destination the profile copy records. newName empty: the
// copy's own name. A set that cannot be fetched sound is left out (W03 names
// it, with adopt's gaps). 1 imported (name set), 0 failed, -1 a profile of
// that name exists (R46; nothing fetched), errorText set for 0 and -1.
int ImportFromOffsite(CRclone& rclone, const WString& folder, const WString& newName, WString& name,
                      AdoptReport& report, WString& errorText);

}  // namespace pellum
