/*
 * Walks the sets of each chain in order, replays each into a restore map limited to exactly one
 * path, and folds the state after each set into a list of distinct contents, each with the first
 * and last point that hold it.
 */
#include "browse/path_versions.h"

#include "browse/path_scope.h"
#include "messages.h"
#include "restore/incdiff_restore.h"

namespace pellum {
namespace {

bool SameContent(const ArchiveEntry& a, const ArchiveEntry& b) {
  return a.checksum == b.checksum && a.IsFolder() == b.IsFolder() && a.IsLink() == b.IsLink();
}

void Record(const RestoreMap& state, uint32_t point, const WString& set, std::vector<PathVersion>& versions) {
  // An empty state means the path is not an item at this point; the Exactly scope admits only the
  // path, so the first item is its entry.
  if (state.size() == 0) return;
  const ArchiveEntry& entry = state.items().begin()->entry;
  // Any earlier version with equal content is extended, not only the last one: contents A, B, A
  // give two versions, with A spanning points 1 to 3.
  for (PathVersion& version : versions) {
    if (!SameContent(version.entry, entry)) continue;
    version.lastPoint = point;
    version.lastSet = set;
    return;
  }
  versions.push_back(PathVersion{point, point, set, set, entry});
}

}  // namespace

bool FindPathVersions(const std::vector<VersionChain>& versionChains, const WString& path,
                      std::vector<PathVersion>& versions, WString& errorText) {
  const CPathScope scope = CPathScope::Exactly(path);
  versions.clear();
  uint32_t point = 0;
  for (const VersionChain& chain : versionChains) {
    // The state of the path at the chain's full set, and after the
    // incremental sets so far; a differential set applies to the full state.
    RestoreMap full, incremental;
    bool restorable = true;
    for (size_t i = 0; i < chain.size(); ++i) {
      // Counted before the skip, so missing sets still take their number and later points keep the
      // ListTimePoints numbering.
      ++point;
      const WString& set = chain[i];
      // Once a set is missing, every later set of the chain is skipped too.
      restorable = restorable && platform::PathExists(set);
      if (!restorable) continue;
      if (i == 0) {
        if (!ReplaySet(set, 0, full, &scope, errorText, CSetReader::Table::IndexWhenSound)) return false;
        incremental = full;
        Record(full, point, set, versions);
      } else if (set.find(u"_diff_") != WString::npos) {
        // Each differential starts from a fresh copy of the full state, so differentials never
        // build on one another.
        RestoreMap differential = full;
        if (!ReplaySet(set, 1, differential, &scope, errorText, CSetReader::Table::IndexWhenSound)) return false;
        Record(differential, point, set, versions);
      } else {
        if (!ReplaySet(set, 1, incremental, &scope, errorText, CSetReader::Table::IndexWhenSound)) return false;
        Record(incremental, point, set, versions);
      }
    }
  }
  if (versions.empty()) {
    SetMessage(errorText, IDS_R48_NO_VERSION);
    errorText += WithoutTrailingSeparator(path);
    return false;
  }
  return true;
}

}  // namespace pellum
