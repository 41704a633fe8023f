// The base state of an incremental or differential backup, rebuilt on every
// run from the entry tables and deleted-path sections of the current chain's
// set files, and the sorting of every item now in the sources against it.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "../archive/archive_format.h"
#include "../archive/read_ahead.h"
#include "../platform/platform.h"
#include "../profile/profile.h"
#include "path_store.h"
#include "source_walk.h"

namespace pellum {

// What the base state knows of one item: its digest (all zero for a folder),
// and its attribute word and last-write time as its entry recorded them.
struct KnownItem {
  Digest checksum{};
  uint32_t attributes = 0;
  platform::FileTime lastWriteTime = 0;
  uint64_t fileSize = 0;

  bool IsFolder() const { return (attributes & platform::kAttrDirectory) != 0; }
  static KnownItem Of(const ArchiveEntry& entry);
};

// Full path -> what is known of it, keyed by PathKeyLess (names that differ
// only in letter case are separate keys, sorted side by side). Keys are
// views: see CKnownFiles.
using KnownFileMap = std::map<std::u16string_view, KnownItem, PathKeyLess>;

// The base state: the map and the paths it is keyed by. A path the scan of
// the run holds is keyed by the scan's own copy (each path is in memory
// once); any other path is copied into the state's path store.
class CKnownFiles {
 public:
  // The scan, when given, must be complete before anything is learned and
  // outlive this state.
  explicit CKnownFiles(const CurrentItemMap* scan = nullptr) : m_scan(scan) {}
  CKnownFiles(const CKnownFiles&) = delete;
  CKnownFiles& operator=(const CKnownFiles&) = delete;

  const KnownFileMap& Map() const { return m_map; }
  // A deleted path leaves the state.
  void Forget(std::u16string_view path);
  // A path joins the state; an existing one keeps what is known of it unless
  // replace is set.
  void Learn(std::u16string_view path, const KnownItem& item, bool replace);
  // Learn in two halves, which two threads may run at once (each half on
  // one thread): the key a path is kept under (the scan's copy, else one of
  // the state's own), then the path joining the state by that key.
  std::u16string_view KeyOf(std::u16string_view path);
  void LearnKey(std::u16string_view key, const KnownItem& item, bool replace);
  void Clear();

 private:
  void Join(std::u16string_view path, const KnownItem& item, bool replace, bool isKey);

  KnownFileMap m_map;
  CPathStore m_paths;
  const CurrentItemMap* m_scan;
};

class CTableSealCheck;

// Fills the state from the entry table of the chain's full set (the first of
// two equal keys stays), read from the set's index when that is sound
// (set_index.h), else from the table. Either way the table and trailer must
// match the set's seal (R44); with the index, that verdict comes from
// `check` (started while the run scanned), or is taken here. R30 + the
// file-error text when the set cannot be opened or does not hold together;
// the state is empty then.
bool LoadKnownFiles(const WString& setPath, CKnownFiles& known, WString& errorText,
                    CTableSealCheck* check = nullptr);
// Applies the incremental sets of the profile's last chain (those whose path
// holds the profile name followed by "_inc"), oldest first. R29 + the
// file-error text for the first set that cannot be read.
bool ApplyIncrementalSets(const CBackupProfile& profile, CKnownFiles& known, WString& errorText);
// Applies one incremental set: its deleted paths leave the state, its added
// entries join it (an existing key stays), its changed entries replace what
// is known of their paths.
bool ApplySetToKnownFiles(const WString& setPath, WString& errorText, CKnownFiles& known);

// The results of ClassifyItems. Paths are not copied: the deleted list points
// into the known map, the added and changed sets into the current item map,
// each in PathKeyLess order.
using DeletedList = std::vector<KnownFileMap::const_iterator>;
using ItemSet = std::vector<CurrentItemMap::const_iterator>;
using AddedSet = ItemSet;
using ChangedSet = ItemSet;

// One merge pass over the base state and the current items:
//  - a known path no longer present is deleted; a current path not known is added;
//  - a file present before and now is changed when the SHA-256 of its content
//    (of its target text for a link) differs from the recorded digest;
//  - a folder present before and now is changed when its attribute word or
//    last-write time differs from the recorded ones (so a time point restores
//    its folders as they stood);
//  - a rename in letter case only is a deletion of the old name and an
//    addition of the new one (the names are separate keys);
//  - a file that became a folder is deleted as a file and added as a folder
//    (so a restore rebuilds the folder).
// R08 when a file present before and now cannot be read.
// Kinds, attribute words, sizes and times are the scan's (CurrentItem).
// alarms (when given) receives every regular file whose digest changed while
// its size and last-write time stayed as recorded: content that changed
// without a new modification time, a sign of disk corruption.
// The digests are computed through `ahead` (the run's read-ahead; without
// it on a pool of the machine's size made for the call).
bool ClassifyItems(const KnownFileMap& known, const CurrentItemMap& current, DeletedList& deleted,
                   AddedSet& added, ChangedSet& changed, WString& errorText, CReadAhead* ahead = nullptr,
                   std::vector<WString>* alarms = nullptr);

// The link mode a current item is looked up with: a source is followed, an
// item found inside a walk is not.
platform::LinkMode LookupModeOf(const CurrentItemMap::value_type& item);

}  // namespace pellum
