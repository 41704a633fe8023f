#include "backup/source_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "backup/checksum.h"
#include "backup/free_space.h"
#include "backup/source_survey.h"
#include "backup/walk_cursor.h"
#include "archive/digest.h"
#include "testing/temp_dir.h"

namespace pellum {
namespace {

namespace fs = std::filesystem;
using tarnwell_testing::TempDir;
using tarnwell_testing::U16;
using tarnwell_testing::U8;
using tarnwell_testing::WriteFile;

TEST(SourceWalk, PathKeyOrderFoldsAsciiCaseOnly) {
  PathKeyLess less;
  // Case twins are two keys, side by side, in code-unit order.
  EXPECT_TRUE(less(u"/A/fILE.TXT", u"/a/File.txt"));
  EXPECT_FALSE(less(u"/a/File.txt", u"/A/fILE.TXT"));
  EXPECT_FALSE(less(u"/a/File.txt", u"/a/File.txt"));
  EXPECT_TRUE(less(u"/a/file.txt", u"/A/GILE.TXT"));  // folded order decides first
  EXPECT_TRUE(less(u"/a", u"/a/b"));      // a prefix first
  EXPECT_TRUE(less(u"/a/z", u"/a/_"));    // compared upper-cased: 'Z' (0x5A) < '_' (0x5F)
  EXPECT_TRUE(less(u"/é", u"/É") != less(u"/É", u"/é"));  // non-ASCII letters stay distinct
}

// The order is the folded code-unit order whatever the length of the common
// start: keys that differ (in case or in kind) before, at and after whole
// blocks of equal units, against the plain definition.
TEST(PathKeyLess, MatchesTheFoldedOrderAtEveryPosition) {
  const auto reference = [](std::u16string_view a, std::u16string_view b) {
    const auto fold = [](char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; };
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]);
    }
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  };
  const std::u16string base = u"/home/user/Projects/backup-tool/src/engine/archive/stream_codec.cpp";
  std::vector<std::u16string> keys{base, base.substr(0, 7), base.substr(0, 8), base.substr(0, 16), u""};
  for (size_t at : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 40u, 65u}) {
    for (char16_t unit : {u'a', u'A', u'z', u'_', u'/', u'\xe9', u'\xc9'}) {
      std::u16string key = base;
      key[at] = unit;
      keys.push_back(key);
      key[at] = key[at] >= u'a' && key[at] <= u'z' ? static_cast<char16_t>(key[at] - 32) : key[at];
      keys.push_back(key);
    }
  }
  const PathKeyLess less;
  for (const std::u16string& a : keys) {
    for (const std::u16string& b : keys) {
      ASSERT_EQ(reference(a, b), less(a, b)) << U8(a) << " < " << U8(b);
    }
  }
}

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(m_dir / "Docs" / "a.txt", std::string(100, 'a'));
    WriteFile(m_dir / "Docs" / ".hidden", std::string(20, 'h'));
    WriteFile(m_dir / "Docs" / "sub" / "b.txt", std::string(3, 'b'));
    fs::create_directories(m_dir / "Docs" / "empty");
    // Where the system can make links: they count with their own size.
    m_links = tarnwell_testing::TryMakeLink("a.txt", m_dir / "Docs" / "link") &&  // 5 bytes of target text
              tarnwell_testing::TryMakeLink("..", m_dir / "Docs" / "up", true);   // would loop if followed
    WriteFile(m_dir / "Other" / "docs", std::string(7, 'd'));
  }
  // The path of a test item in the system's spelling.
  WString P(const std::string& relative) { return U16((m_dir.path() / fs::path(relative).make_preferred()).string()); }
  TempDir m_dir{"walk"};
  bool m_links = false;
  uint64_t DocsBytes() const { return 100u + 20 + 3 + (m_links ? 5 + 2 : 0); }
  uint64_t DocsItems() const { return m_links ? 8 : 6; }
};

TEST_F(WalkTest, SizesFollowSourcesButNeverLinksInside) {
  uint64_t total = 0;
  ASSERT_TRUE(GetPathSize(P("Docs"), total));
  EXPECT_EQ(total, DocsBytes());
  ASSERT_TRUE(GetPathSize(P("Other/docs"), total));
  EXPECT_EQ(total, DocsBytes() + 7);
  EXPECT_FALSE(GetPathSize(P("missing"), total));
  EXPECT_FALSE(GetPathSize(u"", total));
  EXPECT_EQ(total, DocsBytes() + 7);

  uint64_t size = 99;
  WString errorText;
  EXPECT_TRUE(EstimateSourceSize(P("missing"), size, errorText));
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(EstimateSourceSize(u"", size, errorText));
  EXPECT_EQ(errorText, u"Error R27:Backup source is empty.");

  TARNWELL_SKIP_WITHOUT_LINKS();
  EXPECT_EQ(DocsBytes(), 130u);  // the links inside count with their own size
  ASSERT_TRUE(tarnwell_testing::TryMakeLink((m_dir / "Docs").string(), m_dir / "DocsLink", true));
  uint64_t viaLink = 0;
  ASSERT_TRUE(GetPathSize(P("DocsLink"), viaLink));  // a source that is a link is followed
  EXPECT_EQ(viaLink, 130u);
}

TEST_F(WalkTest, ScanCollectsEveryItemOnceWithItsRelativePath) {
  CBackupProfile profile;
  profile.sources = {P("Docs"), P("Docs/a.txt")};  // overlapping: counted twice, kept once
  CurrentItemMap items;
  uint64_t bytes = 0, count = 0;
  WString errorText;
  ASSERT_TRUE(ScanSources(profile, items, bytes, count, errorText));
  EXPECT_EQ(count, DocsItems() + 1);
  EXPECT_EQ(bytes, DocsBytes() + 100);
  EXPECT_EQ(items.size(), DocsItems());
  ASSERT_TRUE(items.count(P("Docs/sub/b.txt")));
  EXPECT_EQ(RelativePathOf(*items.find(P("Docs/sub/b.txt"))), U16(fs::path("Docs/sub/b.txt").make_preferred().string()));
  EXPECT_EQ(RelativePathOf(*items.find(P("Docs"))), u"Docs");
  EXPECT_TRUE(items.find(P("Docs/empty"))->second.IsFolder());
  EXPECT_FALSE(items.count(P("DOCS/A.TXT")));                 // a case twin is another item
  if (m_links) {
    EXPECT_FALSE(items.find(P("Docs/up"))->second.IsFolder());  // a link is an item, not a folder
  }

  // The first missing source is named; the sources found still count.
  profile.sources = {P("gone"), P("Docs"), P("gone2")};
  EXPECT_FALSE(ScanSources(profile, items, bytes, count, errorText));
  EXPECT_EQ(errorText, u"Error R28:Fail to find backup source.");
  EXPECT_EQ(bytes, DocsBytes());
  profile.sources = {P("gone"), u""};
  EXPECT_FALSE(ScanSources(profile, items, bytes, count, errorText));
  EXPECT_EQ(errorText, u"Error R28:Fail to find backup source.");
  profile.sources = {u""};
  EXPECT_FALSE(ScanSources(profile, items, bytes, count, errorText));
  EXPECT_EQ(errorText, u"Error R27:Backup source is empty.");
}

// Many folders, so that both threads of a survey list some: the scan, the
// size pass and the survey itself find exactly what one walk of the tree
// finds (excluded names and folders left out, a link inside never
// followed), the scan with the relative paths of the first of two
// overlapping sources.
TEST_F(WalkTest, SurveyOnTwoThreadsFindsWhatOneWalkFinds) {
  for (int a = 0; a < 12; ++a) {
    for (int b = 0; b < 6; ++b) {
      const fs::path folder = m_dir / "Tree" / ("f" + std::to_string(a)) / ("g" + std::to_string(b));
      WriteFile(folder / "x.txt", std::string(a * 7 + b, 'x'));
      WriteFile(folder / "y.tmp", "left out");
      if (b == 0) WriteFile(folder / "cache" / "deep" / "z", "never listed");
    }
  }
  fs::create_directories(m_dir / "Tree" / "empty");
  if (m_links) {
    ASSERT_TRUE(tarnwell_testing::TryMakeLink("../..", m_dir / "Tree" / "f0" / "g0" / "up", true));
  }
  CBackupProfile profile;
  profile.sources = {P("Tree"), P("Tree/f3")};
  profile.excludes = {u"*.tmp", u"cache/"};
  const CWalkExclusions exclusions(profile);

  // One walk of each source: path -> size (of a file; folders count 0), in
  // the order the sources are listed.
  std::map<WString, uint64_t> walked;
  uint64_t walkedBytes = 0, walkedFiles = 0, walkedSteps = 0;
  for (const WString& source : profile.sources) {
    const std::vector<WString> one{source};
    CWalkCursor walk(one, CWalkCursor::Mode::Survey, &exclusions);
    for (WalkStep step; walk.Next(step);) {
      ++walkedSteps;
      if (step.kind == WalkStep::Kind::File && source == profile.sources[0]) {
        walkedBytes += step.data.size;
        ++walkedFiles;
      }
      walked.emplace(step.path, step.kind == WalkStep::Kind::File ? step.data.size : 0);
    }
  }
  ASSERT_EQ(walked.size(), 1u + 12 + 12 * 6 * 2 + 1 + (m_links ? 1 : 0));
  ASSERT_FALSE(walked.count(P("Tree/f1/g0/cache")));

  struct CCollect : CSurveySink {
    std::vector<WString> paths;
    void Take(WalkStep& step) override { paths.push_back(std::move(step.path)); }
  } first, second;
  SurveySource(P("Tree"), &exclusions, first, &second);
  std::vector<WString> surveyed = first.paths;
  surveyed.insert(surveyed.end(), second.paths.begin(), second.paths.end());
  std::sort(surveyed.begin(), surveyed.end());
  EXPECT_EQ(std::adjacent_find(surveyed.begin(), surveyed.end()), surveyed.end());  // each item once
  std::vector<WString> expected;
  for (const auto& [path, size] : walked) expected.push_back(path);
  EXPECT_EQ(surveyed, expected);

  CurrentItemMap items;
  uint64_t bytes = 0, count = 0;
  WString errorText;
  ASSERT_TRUE(ScanSources(profile, items, bytes, count, errorText));
  EXPECT_EQ(count, walkedSteps);
  ASSERT_EQ(items.size(), walked.size());
  auto item = items.begin();
  for (const auto& [path, size] : walked) {
    ASSERT_EQ(item->first, path);
    EXPECT_EQ(item->second.IsFolder() ? 0 : item->second.size, size) << U8(path);
    EXPECT_EQ(RelativePathOf(*item).substr(0, 4), u"Tree") << U8(path);  // the first source's
    ++item;
  }
  uint64_t total = 0, files = 0;
  ASSERT_TRUE(GetPathSize(P("Tree"), total, &exclusions, &files));
  EXPECT_EQ(total, walkedBytes);
  EXPECT_EQ(files, walkedFiles);
}

TEST_F(WalkTest, NameClashIgnoresCaseAndMissingSources) {
  EXPECT_TRUE(CheckSourceNamesClash({P("Docs"), P("Other/docs")}));
  EXPECT_FALSE(CheckSourceNamesClash({P("Docs"), P("Other/gone/docs")}));
  EXPECT_FALSE(CheckSourceNamesClash({P("Docs"), P("Other")}));
}

TEST_F(WalkTest, ChecksumOfContentOrAText) {
  WString errorText;
  const auto digest = ComputeFileChecksum(errorText, P("Docs/a.txt"));
  ASSERT_TRUE(digest);
  const std::string content(100, 'a');
  EXPECT_EQ(*digest, Sha256Of(content.data(), content.size()));
  // Contents around the read block: every byte counts once.
  for (const size_t size : {size_t{0}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{3 * 65536 + 5}}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    WriteFile(m_dir / "block.bin", bytes);
    EXPECT_EQ(ComputeFileChecksum(errorText, P("block.bin")), Sha256Of(bytes.data(), bytes.size())) << size;
  }
  EXPECT_FALSE(ComputeFileChecksum(errorText, P("nothing")));
  EXPECT_EQ(errorText, u"Error R08:Fail to open file.");
  EXPECT_FALSE(ComputeFileChecksum(errorText, u""));
  EXPECT_EQ(errorText, u"Error R09:File path is empty.");

  TARNWELL_SKIP_WITHOUT_LINKS();
  // A link inside a walk: the digest of its target text, as stored.
  EXPECT_EQ(ComputeFileChecksum(errorText, P("Docs/link")), Sha256Of("a.txt", 5));
  EXPECT_EQ(ComputeFileChecksum(errorText, P("Docs/link"), platform::LinkMode::Follow), digest);
  EXPECT_EQ(ComputeFileChecksum(errorText, P("Docs/up")), Sha256Of("..", 2));
  ASSERT_TRUE(tarnwell_testing::TryMakeLink("nowhere", m_dir / "Docs" / "dangling"));
  EXPECT_EQ(ComputeFileChecksum(errorText, P("Docs/dangling")), Sha256Of("nowhere", 7));
}

// The free-space seam: the bytes the "volume" reports.
uint64_t g_free = 0;
bool FakeFree(const WString&, uint64_t& bytes) {
  bytes = g_free;
  return true;
}
bool UnknownFree(const WString&, uint64_t&) { return false; }

WString g_warning;
void CatchWarning(const char16_t* text, void*) { g_warning += text; }

TEST_F(WalkTest, DestinationFreeSpaceWithMarginInGibibytes) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  const uint64_t sum = DocsBytes() + 7;
  CBackupProfile profile;
  profile.sources = {P("Docs"), P("Other/docs"), P("missing")};  // a missing source counts 0
  profile.destination = P("Other");
  struct Case {
    uint64_t free, margin;
    bool passes, warns;
  } cases[] = {
      {sum + 2 * kGiB, 2, true, false},     // exactly the need: silent
      {sum + 2 * kGiB - 1, 2, true, true},  // covers the sources, not the margin
      {sum, 2, true, true},
      {sum - 1, 2, false, false},
      {sum, 0, true, false},  // no margin, no warning
      {sum - 1, 0, false, false},
  };
  SetFreeBytesFunction(&FakeFree);
  platform::SetWarningHandler(&CatchWarning, nullptr);
  for (const Case& c : cases) {
    g_free = c.free;
    g_warning.clear();
    profile.freeSpaceMargin = c.margin;
    WString errorText;
    EXPECT_EQ(CheckDestinationFreeSpace(profile, CRunContext(nullptr, nullptr), errorText), c.passes)
        << c.free << " " << c.margin;
    EXPECT_EQ(errorText, c.passes ? u"" : u"Error R34:Backup path free space is not enough.");
    EXPECT_EQ(g_warning, c.warns ? u"Warning W02:Backup path free space size may be not enough, because "
                                   u"tempoary file could be generated."
                                 : u"");
  }
  SetFreeBytesFunction(&UnknownFree);
  WString errorText;
  EXPECT_TRUE(CheckDestinationFreeSpace(profile, CRunContext(nullptr, nullptr), errorText));
  profile.destination.clear();
  EXPECT_FALSE(CheckDestinationFreeSpace(profile, CRunContext(nullptr, nullptr), errorText));
  EXPECT_EQ(errorText, u"Error R35:Backup path is empty.");
  SetFreeBytesFunction(nullptr);
  platform::SetWarningHandler(nullptr, nullptr);
}

}  // namespace
}  // namespace pellum
