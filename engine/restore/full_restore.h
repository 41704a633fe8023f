// The full restore: every entry of one full set written back, in place or
// below a chosen folder, and the free-space test both restores run first.
#pragma once

#include <cstdint>

#include "../platform/platform.h"
#include "../run_context.h"

namespace pellum {

// Free space wanted above a set's source bytes before a restore into a folder.
inline constexpr uint64_t kRestoreSpareBytes = 2147483683ull;

// R12 for an empty folder, R13 when the free bytes are below total, the W01
// warning box (and true) when they are below total + kRestoreSpareBytes. An
// unknown free space lets the restore go on.
bool CheckRestoreFreeSpace(uint64_t total, const WString& targetFolder, const CRunContext& run,
                           WString& errorText);

// Restores the full set at setPath. R25 + the file-error text when the set
// cannot be opened or does not hold together (nothing is written then), the
// texts of CheckRestoreFreeSpace. An entry that fails is skipped and the
// rest restored; the call then fails with the count and the first error.
bool RestoreFullSet(CRunContext& run, const WString& setPath, const WString& targetFolder, bool sourceNamesClash,
                    WString& errorText);

}  // namespace pellum
