// The state of one time point as a restore of it would produce it: the sets
// of the point replayed in chain order into a restore map, limited to a
// scope, so browsing, selective restore and full restore agree on what a
// time point holds.
#pragma once

#include <vector>

#include "../platform/platform.h"
#include "../profile/profile.h"
#include "../restore/incdiff_restore.h"
#include "path_scope.h"

namespace pellum {

struct TimePointState {
  std::vector<WString> sets;  // replay order; RestoreItem::setIndex points here
  RestoreMap map;
};

// Reads the time point of setPath (a set the profile's chains record).
// R32, R36 or R31 when the point cannot be resolved, R25 + the file-error
// text when a set cannot be read, R38 + the path when a path the scope
// requires is not an item of the point. Only deleted-path records and entry
// tables are read, each table from the set's index when that is sound.
bool ReadTimePointState(const std::vector<VersionChain>& versionChains, const WString& setPath,
                        const CPathScope& scope, TimePointState& state, WString& errorText);

// Code-unit order in which the separator sorts before every other unit, so a
// folder comes directly before everything inside it.
bool TreeOrderLess(std::u16string_view a, std::u16string_view b);

// The items the scope lists, in tree order.
std::vector<const RestoreItem*> ListedInTreeOrder(const RestoreMap& map, const CPathScope& scope);

}  // namespace pellum
