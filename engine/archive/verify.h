// Checks backup set files without writing anything: the trailer and the entry
// table against the file length, then every stored stream (inflated, its
// SHA-256 compared with the entry's digest). Used by `tarnwell-cli verify`,
// which links this module statically; it is not one of the library's exports.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "../platform/platform.h"
#include "../profile/profile.h"
#include "seal.h"

namespace pellum {

// One problem found in a set file.
struct SetFileDamage {
  WString entry;  // relative path of the damaged entry; empty for the file as a whole
  WString text;   // what is wrong, one sentence
};

struct SetFileReport {
  bool readable = false;  // the trailer and the table fit the file
  uint8_t setKind = 0;    // 0 full, 1 incremental, 2 differential
  uint64_t entries = 0;   // entries in the table
  uint64_t files = 0;     // entries with a stream
  uint64_t folders = 0;
  uint64_t deletedPaths = 0;
  uint64_t storedBytes = 0;   // stream bytes checked
  uint64_t contentBytes = 0;  // bytes those streams inflate to
  std::vector<SetFileDamage> damage;
  // The seal beside the set: Unsealed when it has none (an older set, or one
  // copied without it), Damaged when the file or its seal do not match.
  SealVerdict seal = SealVerdict::Unsealed;

  bool Sound() const { return readable && damage.empty(); }
};

// Checks one set file. Opens it for reading only, shared with other readers.
// Returns true when the whole file was checked (sound or not: see
// report.Sound()), false when the check was given up: the file cannot be
// opened or its layout does not fit (report.damage names why), or stop
// answered true between two entries.
bool VerifySetFile(const WString& path, SetFileReport& report,
                   const std::function<bool()>& stop = {});

// The version chains recorded in a profile. 1, or 0 with errorText set.
int ReadProfileChains(const WString& profileName, std::vector<VersionChain>& chains,
                      WString& errorText);

// The set files a restore of the time point setPath applies, in order, after
// checking that every set of its chain up to it exists (the same rules the
// restore follows). 1, or 0 with errorText set.
int ResolveTimePointSets(const WString& profileName, const WString& setPath,
                         std::vector<WString>& sets, WString& errorText);

}  // namespace pellum
