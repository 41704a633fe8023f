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
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == platform::kSeparator) return true;
    if (b[i] == platform::kSeparator) return false;
    return a[i] < b[i];
  }
  return a.size() < b.size();
}

std::vector<const RestoreItem*> ListedInTreeOrder(const RestoreMap& map, const CPathScope& scope) {
  std::vector<const RestoreItem*> listed;
  for (const RestoreItem& item : map.items()) {
    if (scope.Lists(item.entry)) listed.push_back(&item);
  }
  std::sort(listed.begin(), listed.end(), [](const RestoreItem* a, const RestoreItem* b) {
    return TreeOrderLess(a->entry.fullPath(), b->entry.fullPath());
  });
  return listed;
}

}  // namespace pellum
