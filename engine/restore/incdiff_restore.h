// Restoring the time point of an incremental or differential set: the sets
// that make it up are replayed in chain order into one map holding the whole
// state at that time, which is then written back: folders first, then the
// files grouped by set so that each set file is opened once.
#pragma once

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "../archive/archive_format.h"
#include "../archive/set_reader.h"
#include "../browse/path_scope.h"
#include "../platform/platform.h"
#include "../profile/profile.h"
#include "../run_context.h"

namespace pellum {

// One item of a time point: its latest entry and the set that holds it (an
// index into the set list the map was built from, so set paths are held once).
struct RestoreItem {
  uint32_t setIndex = 0;
  ArchiveEntry entry;
};

// Items ordered by their full paths, compared by UTF-16 code units (ordinal,
// case-sensitive): "/A" and "/a" are two items, and a folder sorts before
// everything inside it. The key is the entry's own full path.
struct RestoreKeyLess {
  using is_transparent = void;
  static std::u16string_view KeyOf(std::u16string_view key) { return key; }
  static std::u16string_view KeyOf(const RestoreItem& item) { return item.entry.fullPath(); }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return KeyOf(a) < KeyOf(b);
  }
};

class RestoreMap {
 public:
  using Items = std::set<RestoreItem, RestoreKeyLess>;

  // Adds an item; an existing item of the same path stays.
  void Add(uint32_t setIndex, ArchiveEntry entry);
  // Adds an item or replaces the set and the whole entry of an existing one.
  void Replace(uint32_t setIndex, ArchiveEntry entry);
  // Removes the item of exactly this path, if any.
  void Remove(std::u16string_view fullPath);

  const Items& items() const { return m_items; }
  size_t size() const { return m_items.size(); }

 private:
  Items m_items;
};

// Replays one set into the map: index 0 must be a full set and adds every
// entry; a later index must be an incremental or differential set, whose
// deleted paths are removed, added entries added and changed ones replaced.
// With a scope only the entries it holds are kept. R25 + the file-error
// text when the set cannot be read or does not hold together.
// With table IndexWhenSound the entries may come from the set's index.
bool ReplaySet(const WString& path, uint32_t index, RestoreMap& map, const CPathScope* scope,
               WString& errorText, CSetReader::Table table = CSetReader::Table::Own);

// Replays the sets in list order: the first (a full set) adds every entry;
// each later one removes its deleted paths, adds its added entries and
// replaces with its changed ones. Every set is checked against its length
// before it is believed; R25 + the file-error text when one cannot be read.
// With a scope only the entries it holds are kept.
bool BuildRestoreMap(WString& errorText, RestoreMap& map, const std::vector<WString>& sets,
                     const CPathScope* scope = nullptr, CSetReader::Table table = CSetReader::Table::Own);

// The folder entries in map order, and the file items ordered by the ordinal
// order of their set paths (within a set by stream offset).
void SplitRestoreMap(const RestoreMap& map, const std::vector<WString>& sets,
                     std::vector<const RestoreItem*>& files, std::vector<const ArchiveEntry*>& folders);

// Restores the time point of the incremental or differential set setPath,
// in place (targetFolder empty) or below targetFolder. Fails at the first
// entry that cannot be restored, with its text; R25, R13, R32, R36, R31 and
// R33 as their conditions arise. Nothing is written before every set of the
// time point has been read and checked. With a selection only the items it
// holds are restored (R38 + the path when a chosen path is not an item).
bool RestoreIncDiffSet(CRunContext& run, const std::vector<VersionChain>& versionChains, WString& errorText,
                       const WString& setPath, const WString& targetFolder, bool sourceNamesClash,
                       const CPathScope* selection = nullptr);

}  // namespace pellum
