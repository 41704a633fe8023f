// Retention offsite: the chains a prune removed locally leave the offsite
// copy too, so the copy never keeps what the profile no longer records.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "../platform/platform.h"
#include "../profile/profile.h"

namespace pellum {

// After a prune of profile name that emptied chains (before → after, same
// positions): removes their set files and seals from the profile's offsite
// copy (nothing when it has none), and uploads the profile copy the prune
// rewrote. removed is told each file removed there, as its remote path with
// secrets masked, with its 1-based chain number. A failure is warning W07 +
// the cause: the prune itself stands.
void PruneOffsite(const WString& name, const std::vector<VersionChain>& before, const CBackupProfile& after,
                  const std::function<void(const WString& path, uint32_t chain)>& removed);

}  // namespace pellum
