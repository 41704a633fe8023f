// Walking the sources of a profile: sizes, the scan of every item, the
// name-clash flag and the order of every path-keyed map of the backup.
//
// Walk rules: a source that is a link is followed; inside a walk links are
// never followed (they are items of their own), so no walk can loop. Folder
// entries are visited in the order the file system lists them, depth first,
// a folder before its contents. Sockets, FIFOs and devices are left out.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "../platform/platform.h"
#include "../profile/profile.h"

namespace pellum {

class CWalkExclusions;

// Paths compared by UTF-16 code units with ASCII letters upper-cased, so
// names that differ only in the case of ASCII letters sort side by side.
// Those are still two keys, ordered by their code units: this file system
// keeps "a.txt" and "A.txt" as two files, and both must be backed up.
struct PathKeyLess {
  bool operator()(std::u16string_view a, std::u16string_view b) const;
  using is_transparent = void;
};

// One item found by ScanSources, as the scan described it. Its relative
// path is the tail of its full path (the key) from relativeStart on, so each
// path is held once.
struct CurrentItem {
  uint32_t relativeStart = 0;
  uint32_t attributes = 0;
  platform::FileId id;  // the item as listed
  platform::FileTime lastWrite = 0;
  uint64_t size = 0;  // 0 for a folder

  bool IsFolder() const { return (attributes & platform::kAttrDirectory) != 0; }
};
using CurrentItemMap = std::map<WString, CurrentItem, PathKeyLess>;
std::u16string_view RelativePathOf(const CurrentItemMap::value_type& item);

// Kinds of walk items.
enum class ItemKind { Folder, File, Link };
ItemKind KindOf(const platform::FindData& data);

// True when the last component of a path is "." or "..".
bool EndsInDotComponent(const WString& path);

// Adds the size of a file, or of every file below a folder, to total. False
// (nothing added, no text) for an empty or missing path.
// Items the exclusions name (when given) do not count.
bool GetPathSize(const WString& path, uint64_t& total, const CWalkExclusions* exclusions = nullptr,
                 uint64_t* files = nullptr);
// Size of one source for the free-space check: R27 for an empty path, 0 for
// a missing source.
bool EstimateSourceSize(const WString& source, uint64_t& size, WString& errorText,
                        const CWalkExclusions* exclusions = nullptr);
// Every folder and file below the sources, with totals. R27 for an empty
// source, R28 for a missing one (the first of them; the totals still count
// every source found before an empty one, as the free-space check counts
// them). The first of two items with equal keys stays.
bool ScanSources(const CBackupProfile& profile, CurrentItemMap& items, uint64_t& totalBytes,
                 uint64_t& itemCount, WString& errorText);
// True when two existing sources have final names equal ignoring ASCII case.
bool CheckSourceNamesClash(const std::vector<WString>& sources);

}  // namespace pellum
