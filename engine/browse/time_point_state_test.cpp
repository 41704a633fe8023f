#include "browse/time_point_state.h"

#include <gtest/gtest.h>

namespace pellum {
namespace {

// Tree order puts a folder directly before what lies inside it, also where a
// sibling's name holds a unit below the separator (space, '-', '.'), which
// code-unit order would put between the folder and its content.
TEST(TimePointState, ListsInTreeOrderWhetherOrNotTheMapIsAlready) {
  const struct {
    const char* what;
    std::vector<std::u16string> paths;  // in the expected tree order
  } cases[] = {
      {"names that sort the same both ways", {u"/s", u"/s/a", u"/s/a/x", u"/s/a/x/y", u"/s/b", u"/s/b0"}},
      {"siblings with units below the separator",
       {u"/s", u"/s/a", u"/s/a/x", u"/s/a/x/y", u"/s/a b", u"/s/a-b/c", u"/s/a.txt", u"/s/a0", u"/s/b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreMap map;
    for (auto it = c.paths.rbegin(); it != c.paths.rend(); ++it) {
      ArchiveEntry entry;
      entry.SetPaths(*it, std::u16string_view(*it).substr(1));
      map.Add(0, entry);
    }
    std::vector<std::u16string> listed;
    for (const RestoreItem* item : ListedInTreeOrder(map, CPathScope::Everything())) {
      listed.emplace_back(item->entry.fullPath());
    }
    EXPECT_EQ(c.paths, listed);
    for (size_t i = 0; i + 1 < c.paths.size(); ++i) {
      EXPECT_TRUE(TreeOrderLess(c.paths[i], c.paths[i + 1])) << i;
      EXPECT_FALSE(TreeOrderLess(c.paths[i + 1], c.paths[i])) << i;
      EXPECT_FALSE(TreeOrderLess(c.paths[i], c.paths[i])) << i;
    }
  }
}

}  // namespace
}  // namespace pellum
