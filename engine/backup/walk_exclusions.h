// What every walk of a profile leaves out: its destination folder, so that a
// destination inside a source never stores the sets (nor the set being
// written) in themselves, and the items its exclude patterns name. An
// excluded folder is never opened.
#pragma once

#include "../platform/platform.h"
#include "../profile/profile.h"
#include "exclude_rules.h"

namespace pellum {

class CWalkExclusions {
 public:
  // Nothing left out.
  CWalkExclusions() = default;
  // The profile's destination (when it can be looked up) and its patterns.
  explicit CWalkExclusions(const CBackupProfile& profile);

  // An item listed in a folder the walk reached.
  bool Excludes(const WString& path, const platform::FindData& data) const;
  // A source, which no walk reached from above: the folders above it count.
  bool ExcludesSource(const WString& path, const platform::FindData& data) const;

 private:
  platform::FileId m_folder;  // an id no folder has when the destination is unknown
  CExcludeRules m_rules;
};

}  // namespace pellum
