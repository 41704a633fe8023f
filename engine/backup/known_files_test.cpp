#include "backup/known_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "archive/digest.h"
#include "archive/stream_workers.h"
#include "platform/platform.h"
#include "testing/temp_dir.h"

namespace pellum {
namespace {

using tarnwell_testing::TempDir;
using tarnwell_testing::U16;
using tarnwell_testing::WriteFile;

// Digests of files present before and now are computed a window at a time on
// several threads; the verdicts and their order do not depend on that.
class ClassifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const WString root = U16(m_dir.path().string());
    const uint32_t relativeStart = static_cast<uint32_t>(root.size() + 1);
    for (int i = 0; i < 5000; ++i) {
      const std::string name = "f" + std::to_string(i);
      const std::string content = "content " + std::to_string(i);
      WriteFile(m_dir / name, content);
      const WString path = U16((m_dir / name).string());
      m_paths.push_back(path);
      KnownItem before;
      before.checksum = Sha256Of(content.data(), content.size());
      if (i % 7 == 3) before.checksum[0] ^= 1;  // changed since
      if (i % 7 == 3) m_expected.push_back(path);
      CurrentItem item;
      item.relativeStart = relativeStart;
      m_current.emplace(path, item);
      if (i % 1000 != 999) m_base.emplace_back(path, before);  // else added
    }
    m_base.emplace_back(root + platform::kSeparator + u"gone", KnownItem{});
    for (const auto& [path, item] : m_base) m_known.Learn(path, item, false);
    // PathKeyLess order of the expected changed paths.
    std::sort(m_expected.begin(), m_expected.end(), PathKeyLess());
    m_expected.erase(std::remove_if(m_expected.begin(), m_expected.end(),
                                    [&](const WString& path) { return !m_known.Map().count(path); }),
                     m_expected.end());
  }
  void TearDown() override { CStreamWorkers::SetDefaultThreads(-1); }

  TempDir m_dir{"classify"};
  std::vector<WString> m_paths, m_expected;
  std::vector<std::pair<WString, KnownItem>> m_base;
  CurrentItemMap m_current;
  CKnownFiles m_known{&m_current};
};

TEST_F(ClassifyTest, VerdictsAndOrderDoNotDependOnThreads) {
  for (int threads : {0, 2}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    CStreamWorkers::SetDefaultThreads(threads);
    DeletedList deleted;
    AddedSet added;
    ChangedSet changed;
    WString errorText;
    ASSERT_TRUE(ClassifyItems(m_known.Map(), m_current, deleted, added, changed, errorText));
    std::vector<WString> changedPaths;
    for (const auto& item : changed) changedPaths.push_back(item->first);
    EXPECT_EQ(changedPaths, m_expected);
    EXPECT_EQ(added.size(), 5u);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0]->first, U16((m_dir / "gone").string()));
  }
}

TEST_F(ClassifyTest, AFileThatCannotBeReadFailsTheClassification) {
  platform::CFile holder;  // held exclusively: no digest can be taken
  ASSERT_TRUE(holder.Open(m_paths[3500], platform::Access::Read, platform::Disposition::OpenExisting,
                          platform::Share::None));
  for (int threads : {0, 2}) {
    CStreamWorkers::SetDefaultThreads(threads);
    DeletedList deleted;
    AddedSet added;
    ChangedSet changed;
    WString errorText;
    EXPECT_FALSE(ClassifyItems(m_known.Map(), m_current, deleted, added, changed, errorText));
    EXPECT_EQ(errorText, u"Error R08:Fail to open file.");
  }
}

// Files found inside a walk are opened by name in their folder, one handle
// per folder of a window and only so many of them: spread over more folders
// than that, with each folder's files split by a subfolder's file in merge
// order, every file still gets its own digest.
TEST(KnownFiles, DigestsOpenedInTheirFoldersAreOfTheirOwnFiles) {
  TempDir dir("folders");
  const WString root = U16(dir.path().string());
  // Relative paths start at the temporary folder's own name: items inside a walk.
  const uint32_t relativeStart = static_cast<uint32_t>(root.rfind(u'/') + 1);
  CurrentItemMap current;
  CKnownFiles known(&current);
  std::vector<std::pair<WString, KnownItem>> base;
  std::vector<WString> expected;
  int n = 0;
  for (int d = 0; d < 300; ++d) {
    for (const char* name : {"a.txt", "m/x.txt", "z.txt"}) {
      const std::filesystem::path path = dir.path() / ("d" + std::to_string(d)) / name;
      const std::string content = path.string();
      WriteFile(path, content);
      KnownItem before;
      before.checksum = Sha256Of(content.data(), content.size());
      if (++n % 7 == 0) {
        before.checksum[0] ^= 1;
        expected.push_back(U16(path.string()));
      }
      CurrentItem item;
      item.relativeStart = relativeStart;
      current.emplace(U16(path.string()), item);
      base.emplace_back(U16(path.string()), before);
    }
  }
  for (const auto& [path, item] : base) known.Learn(path, item, false);
  std::sort(expected.begin(), expected.end(), PathKeyLess());
  for (int threads : {0, 2}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    CStreamWorkers::SetDefaultThreads(threads);
    DeletedList deleted;
    AddedSet added;
    ChangedSet changed;
    WString errorText;
    ASSERT_TRUE(ClassifyItems(known.Map(), current, deleted, added, changed, errorText));
    std::vector<WString> changedPaths;
    for (const auto& item : changed) changedPaths.push_back(item->first);
    EXPECT_EQ(changedPaths, expected);
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(deleted.empty());
  }
  CStreamWorkers::SetDefaultThreads(-1);
}

TEST(KnownFiles, KeysShareTheScansPathsAndTheReplayRulesHold) {
  CurrentItemMap scan;
  scan.emplace(u"/s/a", CurrentItem{});
  scan.emplace(u"/s/A", CurrentItem{});
  CKnownFiles known(&scan);
  KnownItem first, second;
  first.fileSize = 1;
  second.fileSize = 2;
  WString gone = u"/s/gone";
  known.Learn(u"/s/a", first, false);
  known.Learn(gone, first, false);
  gone.assign(u"/s/xxxx");  // the caller's text is not kept
  known.Learn(u"/s/a", second, false);  // an existing path keeps what is known
  known.Learn(u"/s/A", second, true);   // a case twin is a path of its own
  const KnownFileMap& map = known.Map();
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.find(u"/s/a")->second.fileSize, 1u);
  EXPECT_EQ(map.find(u"/s/A")->second.fileSize, 2u);
  EXPECT_EQ(map.find(u"/s/a")->first.data(), scan.find(u"/s/a")->first.data());
  EXPECT_EQ(map.find(u"/s/gone")->first, u"/s/gone");
  known.Learn(u"/s/a", second, true);  // a changed entry replaces it
  EXPECT_EQ(map.find(u"/s/a")->second.fileSize, 2u);
  known.Forget(u"/s/gone");
  known.Forget(u"/s/never");
  EXPECT_EQ(map.size(), 2u);
  EXPECT_FALSE(map.count(u"/s/gone"));
  // Paths longer than a block of the store are kept whole.
  const WString longPath = u"/s/" + WString(40000, u'l');
  known.Learn(longPath, first, false);
  known.Learn(u"/s/after", first, false);
  EXPECT_EQ(map.find(longPath)->first, longPath);
  EXPECT_EQ(map.find(u"/s/after")->first, u"/s/after");
  known.Clear();
  EXPECT_TRUE(map.empty());
}

}  // namespace
}  // namespace pellum
