/*
 * Checks the scope kinds on entries built from a full and a relative path: Below with and without
 * the folders above, and ChildrenOf for a folder, the empty path and the root.
 */
#include "browse/path_scope.h"

#include <gtest/gtest.h>

namespace pellum {
namespace {

ArchiveEntry Entry(std::u16string_view full, std::u16string_view relative) {
  ArchiveEntry entry;
  entry.SetPaths(full, relative);
  return entry;
}

TEST(PathScope, BelowHoldsTheChosenItemsWhatIsInsideThemAndTheFoldersAbove) {
  const CPathScope scope = CPathScope::Below({u"/s/docs/", u"/s/x.txt"}, true);
  struct Case {
    std::u16string_view path;
    bool held;
  } cases[] = {
      {u"/s/docs", true},       {u"/s/docs/a", true},   {u"/s/docs/a/b", true}, {u"/s/x.txt", true},
      {u"/s", true},            {u"/", true},           {u"/s/docs2", false},   {u"/s/docs b", false},
      {u"/s/doc", false},       {u"/s/x.txt2", false},  {u"/t/docs", false},    {u"/s/y", false},
  };
  // Below ignores the relative path "x" and looks only at full paths; "/s/docs b" and "/s/docs2"
  // fail because a chosen path must end at a separator in the item's path.
  for (const Case& c : cases) EXPECT_EQ(c.held, scope.Holds(Entry(c.path, u"x"))) << std::string(c.path.begin(), c.path.end());
  // Without the folders above, only the chosen items and what lies in them.
  EXPECT_FALSE(CPathScope::Below({u"/s/docs"}, false).Holds(Entry(u"/s", u"s")));
  // Two, not three: "/s/docs/" is stored without its separator, and the folders above are never
  // required.
  EXPECT_EQ(2u, scope.Required().size());
}

TEST(PathScope, ChildrenOfAFolderOrTheSourceRoots) {
  const CPathScope docs = CPathScope::ChildrenOf(u"/s/docs");
  EXPECT_TRUE(docs.Lists(Entry(u"/s/docs/a", u"docs/a")));
  EXPECT_FALSE(docs.Lists(Entry(u"/s/docs/a/b", u"docs/a/b")));
  EXPECT_FALSE(docs.Lists(Entry(u"/s/docs", u"docs")));
  EXPECT_TRUE(docs.Holds(Entry(u"/s/docs", u"docs")));  // held, so its presence can be checked
  EXPECT_FALSE(docs.Holds(Entry(u"/s/docs2/a", u"docs2/a")));
  const CPathScope roots = CPathScope::ChildrenOf(u"");
  EXPECT_TRUE(roots.Lists(Entry(u"/home/ana/Docs", u"Docs")));
  EXPECT_FALSE(roots.Lists(Entry(u"/home/ana/Docs/a", u"Docs/a")));
  EXPECT_TRUE(roots.Required().empty());
  EXPECT_TRUE(CPathScope::ChildrenOf(u"/").Lists(Entry(u"/etc", u"etc")));
}

}  // namespace
}  // namespace pellum
