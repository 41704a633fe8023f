// Adopting set files: rebuilding a profile's version chains from the set
// files that lie in its destination, so the backup drive alone restores
// everything, and a set file the profile does not record never blocks a
// backup.
//
// A set file's chain and set numbers come from its name
// ("<stem>_full_c<N>_s1.twa", "_inc_c<N>_s<M>", "_diff_c<N>_s<M>"); its kind
// and recorded name from its trailer, which must agree with the name. Only
// complete sets are adopted: the trailer fits the file and, for a sealed set,
// the entry table and trailer match the seal. Chains are positional, so a
// missing set ends its chain's usable points: set files after a gap are left
// out and reported.
#pragma once

#include <cstdint>
#include <vector>

#include "../platform/platform.h"
#include "profile.h"

namespace pellum {

struct SetFileName {
  uint8_t kind = 0;  // 0 full, 1 incremental, 2 differential (setKind)
  uint64_t chain = 0;
  uint64_t set = 0;
};

// Parses a set file name of the given stem; false for any other name
// (numbers must be plain decimal without leading zeros, a full set is set 1).
bool ParseSetFileName(const WString& fileName, const WString& stem, SetFileName& parsed);

// True when path is a complete set of that kind whose trailer names the same
// file; why says what is wrong otherwise.
bool IsCompleteSet(const WString& path, uint8_t kind, WString& why);

struct AdoptReport {
  std::vector<WString> adopted;  // set files newly recorded, in chain order
  std::vector<WString> leftOut;  // one sentence per set file left out
};

// Merges the set files of `stem` in the profile's destination into its
// version chains. Recorded paths are never dropped; one that no longer exists
// is replaced by a complete set of the same file name in the destination (the
// drive may be mounted elsewhere now). Chains are extended, and new chains
// added, from complete sets with consecutive numbers.
void AdoptSetFiles(CBackupProfile& profile, const WString& stem, AdoptReport& report);

// Before a backup: while a set file already lies at the path the next backup
// would write, record it when it is a complete set that continues the chain,
// start a new chain when it cannot continue it (older than the chain's last
// set, or damaged and write-protected), and stop at a writable incomplete
// leftover of a stopped or killed run, which the backup then replaces.
// Returns the method to back up with (full when the chain cannot go on).
int32_t AdoptBeforeBackup(CBackupProfile& profile, AdoptReport& report);

// Marks the newly adopted set files read-only (once the profile records
// them) and shows the W03 warning for the left-out ones.
void FinishAdopting(const AdoptReport& report);

}  // namespace pellum
