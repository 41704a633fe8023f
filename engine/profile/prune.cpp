#include "prune.h"

#include "../archive/seal.h"
#include "../archive/set_index.h"
#include "../messages.h"
#include "profile.h"
#include "profile_copy.h"
#include "run_lock.h"

namespace pellum {

int32_t RemoveOldChains(const WString& name, uint32_t keepChains, bool dryRun,
                    const std::function<void(const WString& path, uint32_t chain)>& removed, WString& errorText) {
  if (!IsValidProfileName(name)) {
    SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
    return -1;
  }
  const WString path = GetProfilePath(name);
  CBackupProfile profile;
  if (!ReadProfileFile(path, errorText, profile)) return -1;
  // Refused while a backup or restore of the profile runs (that run may be
  // reading the very sets to remove); a dry run only reads.
  CProfileLock lock;
  if (!dryRun && (!lock.Acquire(name, errorText) || !ReadProfileFile(path, errorText, profile))) return -1;
  // A pruned chain stays in the profile as an empty record: set file names
  // carry their chain's position, which restores look up and the next new
  // chain is numbered after, so no position may move.
  std::vector<size_t> filled;
  for (size_t c = 0; c < profile.versionChains.size(); ++c)
    if (!profile.versionChains[c].empty()) filled.push_back(c);
  if (filled.size() <= keepChains) return 0;
  const size_t drop = filled.size() - keepChains;
  std::vector<std::pair<size_t, VersionChain>> dropped;
  for (size_t i = 0; i < drop; ++i) {
    dropped.emplace_back(filled[i], profile.versionChains[filled[i]]);
    profile.versionChains[filled[i]].clear();
  }
  // The profile first: a crash after it leaves unrecorded files, never a
  // profile that records sets that are gone.
  if (!dryRun && !WriteProfileFile(path, profile, errorText)) return -1;
  // The copy on the backup drive follows, so an import from there does not
  // bring the removed sets' records back (a failure there leaves the older
  // copy, whose records of removed sets an import leaves out as missing).
  WString copyError;
  if (!dryRun) WriteProfileCopy(profile, copyError);
  for (const auto& [position, chain] : dropped) {
    for (const WString& set : chain) {
      for (const WString& file : {set, SealPathOf(set), IndexPathOf(set)}) {
        if (!platform::PathExists(file)) continue;
        if (!dryRun) {
          // A complete set is read-only; it is removed on purpose here.
          platform::SetAttributes(file, platform::kAttrArchive);
          if (!platform::DeleteFile(file)) continue;
        }
        removed(file, static_cast<uint32_t>(position + 1));
      }
    }
  }
  return static_cast<int32_t>(drop);
}

}  // namespace pellum
