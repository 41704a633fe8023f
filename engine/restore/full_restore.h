// The full restore: every entry of one full set written back, in place or
// below a chosen folder, and the free-space test both restores run first.
#pragma once

#include <cstdint>

#include "../archive/archive_format.h"
#include "../browse/path_scope.h"
#include "../platform/platform.h"
#include "../run_context.h"

namespace pellum {

// Free space wanted above a set's source bytes before a restore into a folder.
inline constexpr uint64_t kRestoreSpareBytes = 2147483683ull;

// R12 for an empty folder, R13 when the free bytes are below total, the W01
// warning box (and true) when they are below total + kRestoreSpareBytes. An
// unknown free space lets the restore go on.
// What the entries record they give: the sum of their files' sizes (the
// free-space check counts this, not a trailer's total a damaged or forged
// set may understate).
uint64_t RecordedBytes(const EntryList& entries);
bool CheckRestoreFreeSpace(uint64_t total, const WString& targetFolder, const CRunContext& run,
                           WString& errorText);

// Restores the full set at setPath. R25 + the file-error text when the set
// cannot be opened or does not hold together (nothing is written then), the
// texts of CheckRestoreFreeSpace. An entry that fails is skipped and the
// rest restored; the call then fails with the count and the first error.
// With a selection only the entries it holds are restored (free space,
// progress and the count are measured on them); R38 + the path, before
// anything is written, when a chosen path is not in the set.
bool RestoreFullSet(CRunContext& run, const WString& setPath, const WString& targetFolder, bool sourceNamesClash,
                    WString& errorText, const CPathScope* selection = nullptr);

}  // namespace pellum
