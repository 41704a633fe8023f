// The offsite copy where the engine's callers meet it: a backup copies what
// the copy lacks once the set is recorded; a restore, and a listing of a time
// point's items, fetch the set files of the time point that are missing in
// the destination.
#pragma once

#include <functional>
#include <vector>

#include "../platform/platform.h"
#include "../profile/profile.h"
#include "../run_context.h"
#include "rclone.h"

namespace pellum {

// After a successful backup of profile `name`: uploads what its offsite copy
// lacks (nothing when it has none). Any failure, a stop included, is a
// warning (W06 + the cause): the backup itself is complete, and the next
// run copies what is missing.
void CopyBackupOffsite(const CRunContext& run, const WString& name, const CBackupProfile& profile);

// rclone's progress lines to the callback as MSG_OFFSITE_PROGRESS, and its
// stop asked as MSG_QUERY_STOP_BACKUP (nothing without a callback).
void ConnectToCallback(CRclone& rclone, EngineCallback callback, void* context);

// Fetches the set files of the time point setPath's chain up to it (a
// restore checks that every one is there) that are missing locally from the offsite copy of profile name; nothing when it has
// none (the caller then says what is missing). hookup connects rclone's
// progress and stop. True when nothing is missing or everything was fetched
// sound; false with errorText, stopped set when a stop ended it.
bool FetchTimePointSets(const WString& name, const std::vector<VersionChain>& chains, const WString& setPath,
                        const std::function<void(CRclone&)>& hookup, WString& errorText, bool& stopped);
// The same before a restore run: progress and stop through the run; a stop
// leaves the run as stopped.
bool FetchTimePointSets(const CRunContext& run, const WString& name, const CBackupProfile& profile,
                        const WString& setPath, WString& errorText);

}  // namespace pellum
