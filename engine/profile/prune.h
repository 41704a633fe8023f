// Retention: removing whole version chains of a profile, oldest first, so
// every time point of the chains kept stays restorable.
#pragma once

#include <cstdint>
#include <functional>

#include "../platform/platform.h"

namespace pellum {

// Keeps the newest keepChains chains of the profile and removes the others:
// first from the profile file (written atomically; a pruned chain stays as an
// empty record so no chain number moves), then their set files and
// the seals and indexes beside them ("<set>.sha256", "<set>.index"). removed is told every file removed
// (or, with dryRun, every file that would be), with its chain number (1 the
// oldest). The profile's run lock is held (R40 while a run holds it), except
// for a dry run; the profile copy beside the sets is rewritten. Returns the
// number of chains removed, or -1 with errorText set.
int32_t RemoveOldChains(const WString& name, uint32_t keepChains, bool dryRun,
                    const std::function<void(const WString& path, uint32_t chain)>& removed, WString& errorText);

}  // namespace pellum
