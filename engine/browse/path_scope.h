// Which items of a time point a reader keeps, by full path. A scope is
// checked against each entry while the entry tables are replayed, so items
// outside it never take memory.
#pragma once

#include <functional>
#include <set>
#include <string_view>
#include <vector>

#include "../archive/archive_format.h"
#include "../platform/platform.h"

namespace pellum {

class CPathScope {
 public:
  // Every item of the time point.
  static CPathScope Everything();
  // Each chosen path with everything below it; with foldersAbove also the
  // folders above each chosen path (what a restore of the chosen items needs
  // to put them back where they were). A trailing separator is ignored.
  static CPathScope Below(const std::vector<WString>& chosen, bool foldersAbove);
  // The item of exactly this path, nothing below it.
  static CPathScope Exactly(const WString& path);
  // The folder itself and the items directly inside it; for the empty path
  // the source roots (the items whose relative path is a single name).
  static CPathScope ChildrenOf(const WString& folder);

  bool Holds(const ArchiveEntry& entry) const;
  // True for an item that is a direct child of the folder of a ChildrenOf
  // scope (false for the folder itself); every held item for other scopes.
  bool Lists(const ArchiveEntry& entry) const;
  // The paths that must be items of the time point: the chosen paths, the
  // one path of Exactly, or the folder of a ChildrenOf scope (none for its
  // empty path or Everything).
  const std::set<WString, std::less<>>& Required() const { return m_chosen; }

 private:
  enum class Kind { Everything, Exactly, Below, Children };
  explicit CPathScope(Kind kind) : m_kind(kind) {}
  bool IsChild(std::u16string_view path, std::u16string_view relative) const;

  Kind m_kind;
  std::set<WString, std::less<>> m_chosen;
  std::set<WString, std::less<>> m_above;
};

// R38 + the first path the scope requires for which holds(path) is false.
bool CheckRequiredPaths(const CPathScope& scope, const std::function<bool(std::u16string_view)>& holds,
                        WString& errorText);

// The path without a trailing separator (the root "/" stays as it is).
WString WithoutTrailingSeparator(WString path);

}  // namespace pellum
