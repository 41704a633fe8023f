/*
 * Checks exclude matching through a table of single-pattern cases, then the ancestor check and
 * pattern validation. Each table row builds its own rule set from one pattern and compares
 * Excludes for the row's path and folder flag. On a mismatch the failure message names both the
 * pattern and the path.
 */
#include "backup/exclude_rules.h"

#include <gtest/gtest.h>

namespace pellum {
namespace {

// One table row: a pattern, a full path, whether that path is a folder, and the expected result of
// Excludes.
struct Case {
  const char16_t* pattern;
  const char16_t* path;
  bool isFolder;
  bool excluded;
};

TEST(ExcludeRules, PatternTable) {
  // Every group pairs matching rows with near misses, such as a suffix glued to the name or the
  // same name under another parent.
  const Case cases[] = {
      // A name pattern matches at any depth, files and folders alike.
      {u"*.o", u"/src/main.o", false, true},
      {u"*.o", u"/src/deep/er/x.o", false, true},
      {u"*.o", u"/src/main.c", false, false},
      {u"*.o", u"/src/main.o.txt", false, false},
      {u"*.o", u"/src/.o", false, true},  // a leading dot is matched by *
      {u"?.txt", u"/a/b.txt", false, true},
      {u"?.txt", u"/a/bc.txt", false, false},
      {u"[ab].txt", u"/x/a.txt", false, true},
      {u"[ab].txt", u"/x/c.txt", false, false},
      {u"Caf\u00e9*", u"/x/Caf\u00e9 noir", false, true},
      // A trailing slash: folders only.
      {u"node_modules/", u"/p/node_modules", true, true},
      {u"node_modules/", u"/p/node_modules", false, false},
      {u"node_modules/", u"/p/node_modules_x", true, false},
      // Anchored: that path only.
      {u"/home/me/.cache", u"/home/me/.cache", true, true},
      {u"/home/me/.cache", u"/home/other/.cache", true, false},
      {u"/home/me/.cache", u"/srv/home/me/.cache", true, false},
      {u"/home/me/.cache", u"/home/me", true, false},
      // An inner slash: the last components of the path.
      {u"build/*.tmp", u"/src/build/a.tmp", false, true},
      {u"build/*.tmp", u"/build/x/a.tmp", false, false},
      {u"build/*.tmp", u"/src/xbuild/a.tmp", false, false},
      // ** across folders, none included.
      {u"/home/me/**/*.log", u"/home/me/a/b/c.log", false, true},
      {u"/home/me/**/*.log", u"/home/me/c.log", false, true},
      {u"/home/me/**/*.log", u"/home/you/c.log", false, false},
      {u"src/**/generated/", u"/p/src/a/b/generated", true, true},
      {u"src/**/generated/", u"/p/src/generated", true, true},
      {u"src/**/generated/", u"/p/lib/a/generated", true, false},
      {u"/**/**/**/x", u"/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/x", false, true},
      // The * of one name never crosses a separator.
      {u"/home/*.log", u"/home/me/a.log", false, false},
  };
  for (const Case& c : cases) {
    // A fresh rule set per row keeps one pattern from masking the outcome of another.
    CExcludeRules rules({c.pattern});
    EXPECT_EQ(c.excluded, rules.Excludes(c.path, c.isFolder))
        << "pattern " << platform::ToNative(c.pattern) << " path " << platform::ToNative(c.path);
  }
}

TEST(ExcludeRules, SourcesBelowAnExcludedFolderAndBadPatterns) {
  CExcludeRules rules({u"/home/me/.cache", u"node_modules/"});
  // The anchored rule ends at .cache, so this file is caught only through its ancestor prefix
  // /home/me/.cache.
  EXPECT_TRUE(rules.ExcludesWithAncestors(u"/home/me/.cache/thumbs/a.png", false));
  // The folders-only rule is met by the prefix /p/node_modules, which the ancestor loop tests as a
  // folder.
  EXPECT_TRUE(rules.ExcludesWithAncestors(u"/p/node_modules/left-pad/index.js", false));
  EXPECT_FALSE(rules.ExcludesWithAncestors(u"/home/me/notes.txt", false));
  // Excludes looks only at the full path, where the anchored rule would have to end at .cache, so
  // it gives false.
  EXPECT_FALSE(rules.Excludes(u"/home/me/.cache/thumbs/a.png", false));  // the walk never gets there

  // Each bad pattern fails a different check: empty, separators only (leaving no components), 300
  // units against the 259-unit limit, and an embedded NUL kept by the length-3 constructor.
  for (const WString& bad : {WString(), WString(u"/"), WString(u"//"), WString(300, u'a'), WString(u"a\0b", 3)})
    EXPECT_FALSE(IsValidExcludePattern(bad));
  EXPECT_TRUE(IsValidExcludePattern(u"*.o"));
  // The constructor skips invalid patterns, so this set has no rules at all.
  EXPECT_TRUE(CExcludeRules({u"", u"/"}).Empty());
}

}  // namespace
}  // namespace pellum
