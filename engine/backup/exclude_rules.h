// A profile's exclude patterns, as the walks of a backup apply them: an
// excluded item is left out of the sizing, the scan and the set, and an
// excluded folder is never opened.
//
// Pattern rules (the separator is "/"):
//  - "*.o", "Thumbs.db": a pattern without "/" matches the name of an item
//    at any depth ("*", "?" and "[...]" match within one name, a leading dot
//    included);
//  - "node_modules/": a trailing "/" matches folders only;
//  - "/home/me/.cache": a leading "/" anchors the pattern at the root: it
//    matches that path only;
//  - "build/*.tmp": a pattern with an inner "/" matches the last components
//    of a path ("/src/build/a.tmp", not "/build/x/a.tmp");
//  - "**" as a whole component matches any number of components, none
//    included ("/home/me/**/*.log", "src/**/generated/").
#pragma once

#include <vector>

#include "../platform/platform.h"

namespace pellum {

class CExcludeRules {
 public:
  CExcludeRules() = default;
  explicit CExcludeRules(const std::vector<WString>& patterns);

  bool Empty() const { return m_rules.empty(); }
  // True when the item at this full path is excluded.
  bool Excludes(const WString& path, bool isFolder) const;
  // True when the item or one of the folders above it is excluded (for a
  // source, which no walk reached from above).
  bool ExcludesWithAncestors(const WString& path, bool isFolder) const;

 private:
  struct Rule {
    std::vector<WString> segments;
    bool anchored = false;
    bool foldersOnly = false;
  };
  bool Matches(const std::vector<WString>& parts, bool isFolder) const;

  std::vector<Rule> m_rules;
};

// A pattern the rules accept: not empty, not only "/", at most 259 units
// (one profile slot) and without a NUL.
bool IsValidExcludePattern(const WString& pattern);

}  // namespace pellum
