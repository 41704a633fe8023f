/*
 * Deletes from the offsite folder the set files and seals of each chain a prune emptied, then
 * uploads the profile copy the prune rewrote. Each failure is a W07 warning, and a failed delete
 * ends the work there.
 */
#include "offsite/offsite_prune.h"

#include <map>

#include "archive/seal.h"
#include "atomic_file.h"
#include "messages.h"
#include "offsite/offsite_copy.h"
#include "offsite/offsite_setting.h"
#include "offsite/rclone.h"

namespace pellum {

void PruneOffsite(const WString& name, const std::vector<VersionChain>& before, const CBackupProfile& after,
                  const std::function<void(const WString& path, uint32_t chain)>& removed) {
  WString remote, errorText;
  if (!ReadOffsiteRemoteOrWarn(name, IDS_W07_OFFSITE_PRUNE, remote) || remote.empty()) return;
  CRclone rclone(remote);
  std::map<WString, uint64_t> files;
  if (!rclone.ListFiles(files, errorText)) {
    platform::ShowWarning(MessageText(IDS_W07_OFFSITE_PRUNE) + errorText);
    return;
  }
  for (size_t c = 0; c < before.size(); ++c) {
    // Chain c counts as emptied when after has no chain at its position or has an empty one. With
    // three chains before and two after, the third chain goes.
    if (c < after.versionChains.size() && !after.versionChains[c].empty()) continue;
    for (const WString& set : before[c]) {
      for (const WString& file : std::vector<WString>{FileNameOf(set), FileNameOf(SealPathOf(set))}) {
        // A file the listing lacks is skipped, so one that is already gone is no failure.
        if (files.count(file) == 0) continue;
        if (!rclone.Delete(file, errorText)) {
          platform::ShowWarning(MessageText(IDS_W07_OFFSITE_PRUNE) + errorText);
          return;
        }
        removed(MaskSecrets(rclone.PathOf(file)), static_cast<uint32_t>(c + 1));
      }
    }
  }
  if (!UploadOrSayWhy(after, rclone, OffsiteSync{false, true}, errorText))
    platform::ShowWarning(MessageText(IDS_W07_OFFSITE_PRUNE) + errorText);
}

}  // namespace pellum
