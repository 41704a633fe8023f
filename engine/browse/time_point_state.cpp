#include "browse/time_point_state.h"

#include <algorithm>

#include "profile/chains.h"

namespace pellum {

bool ReadTimePointState(const std::vector<VersionChain>& versionChains, const WString& setPath,
                        const CPathScope& scope, TimePointState& state, WString& errorText) {
  if (!ResolveRestoreSets(setPath, versionChains, state.sets, errorText)) return false;
  if (!BuildRestoreMap(errorText, state.map, state.sets, &scope, CSetReader::Table::IndexWhenSound)) return false;
  const RestoreMap::Items& items = state.map.items();
  return CheckRequiredPaths(
      scope, [&](std::u16string_view path) { return items.find(path) != items.end(); }, errorText);
}

bool TreeOrderLess(std::u16string_view a, std::u16string_view b) {
  const auto [inA, inB] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (inA == a.end()) return inB != b.end();  // a is b or a prefix of it
  if (inB == b.end()) return false;
  if (platform::IsSeparator(*inA)) return true;
  if (platform::IsSeparator(*inB)) return false;
  return *inA < *inB;
}

std::vector<const RestoreItem*> ListedInTreeOrder(const RestoreMap& map, const CPathScope& scope) {
  std::vector<const RestoreItem*> listed;
  for (const RestoreItem& item : map.items()) {
    if (scope.Lists(item.entry)) listed.push_back(&item);
  }
  const auto less = [](const RestoreItem* a, const RestoreItem* b) {
    return TreeOrderLess(a->entry.fullPath(), b->entry.fullPath());
  };
  // The map's code-unit order is tree order unless a name holds a unit below
  // the separator ("a b", "a-b", "a.b" beside a folder "a"); most trees need
  // no sort at all.
  if (!std::is_sorted(listed.begin(), listed.end(), less)) std::sort(listed.begin(), listed.end(), less);
  return listed;
}

}  // namespace pellum
