/*
 * Checks how set file names follow the method and the chain lengths. Also checks that a set file
 * is held for exclusive use while written and that a read-only one is never truncated. The restore
 * tests share a fixture of two recorded chains whose files all exist: one built from incremental
 * sets, one from differential sets. They check which sets each kind of time point resolves to and
 * which errors refuse it. The last test checks that time points are formatted in local time.
 */
#include "archive/set_writer.h"
#include "profile/chains.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "platform/platform.h"
#include "testing/temp_dir.h"

namespace pellum {
namespace {

using tarnwell_testing::TempDir;
using tarnwell_testing::U16;
using tarnwell_testing::WriteFile;
namespace fs = std::filesystem;

// Method 7 shows that any nonzero method other than 1 names a differential set. The eleven chains
// show that the chain number is written without padding, as 12.
TEST(SetFileNames, FollowMethodAndChains) {
  struct Case {
    int method;
    std::vector<size_t> chainLengths;
    const char16_t* expected;
  } cases[] = {
      {0, {}, u"/dest/Docs_full_c1_s1.twa"},
      {1, {}, u"/dest/Docs_full_c1_s1.twa"},  // no chain yet: a full set first
      {1, {3}, u"/dest/Docs_inc_c1_s4.twa"},
      {2, {3}, u"/dest/Docs_diff_c1_s4.twa"},
      {7, {1}, u"/dest/Docs_diff_c1_s2.twa"},
      {0, {4}, u"/dest/Docs_full_c2_s1.twa"},
      {1, {4, 1}, u"/dest/Docs_inc_c2_s2.twa"},
      {0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, u"/dest/Docs_full_c12_s1.twa"},
  };
  for (const Case& c : cases) {
    CBackupProfile profile;
    profile.name = u"Docs";
    profile.destination = u"/dest";
    profile.method = c.method;
    // Each chain holds placeholder paths, because MakeSetFilePath reads only the chain counts.
    for (size_t length : c.chainLengths) profile.versionChains.emplace_back(length, u"x");
    // The destination and the name are joined by the platform's separator.
    WString expected(c.expected);
    // Only the last "/" is swapped, the one MakeSetFilePath puts between the destination and the
    // name. The "/dest" prefix is kept exactly as given.
    expected[expected.rfind(u'/')] = platform::kSeparator;
    EXPECT_EQ(expected, profile.MakeSetFilePath());
  }
}

TEST(SetFiles, AreHeldExclusivelyAndNeverTruncatedOnceReadOnly) {
  TempDir dir;
  WString error;
  platform::CFile file;
  EXPECT_EQ(0, CreateSetFile(u"", file, error));
  EXPECT_EQ(u"Error R01:Destination file is empty.", error);

  const WString path = U16((dir / "Docs_full_c1_s1.twa").string());
  ASSERT_EQ(1, CreateSetFile(path, file, error));
  ASSERT_TRUE(file.Write("data", 4));
  // While the set is open for writing, a second handle that shares only reading is refused with a
  // sharing violation.
  platform::CFile other;
  platform::FileError otherError;
  EXPECT_FALSE(other.Open(path, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::Read,
                          &otherError));
  EXPECT_EQ(platform::FileCause::SharingViolation, otherError.cause);
  file.Close();

  // A finished set is read-only: creating it again fails with R02 and the cause.
  fs::permissions(dir / "Docs_full_c1_s1.twa", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  platform::CFile again;
  EXPECT_EQ(0, CreateSetFile(path, again, error));
  EXPECT_EQ(u"Error R02:Fail to create destination file. Access to " + path + u" was denied.", error);
  // Four bytes remain, so the failed create left the existing content in place.
  EXPECT_EQ(4u, fs::file_size(dir / "Docs_full_c1_s1.twa"));
}

// Writes chain 1 as full, incremental, incremental and chain 2 as full, differential,
// differential. Each file's full path in the temporary folder is recorded.
class RestoreSets : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* names[2][3] = {{"Docs_full_c1_s1.twa", "Docs_inc_c1_s2.twa", "Docs_inc_c1_s3.twa"},
                               {"Docs_full_c2_s1.twa", "Docs_diff_c2_s2.twa", "Docs_diff_c2_s3.twa"}};
    for (auto& chain : names) {
      VersionChain paths;
      for (const char* name : chain) {
        WriteFile(m_dir / name, "set");
        paths.push_back(Path(name));
      }
      m_chains.push_back(paths);
    }
  }
  WString Path(const std::string& name) const { return U16((m_dir / name).string()); }

  TempDir m_dir;
  std::vector<VersionChain> m_chains;
};

// The failing cases cover an empty path and paths that are not the recorded spelling or place.
// They also cover numbers that are zero, past the end, or capped from an overlong digit run, and
// names whose last "_" ends the text or is not followed by "s".
TEST_F(RestoreSets, ResolveEveryKindOfTimePoint) {
  const WString r31 = u"Error R31:Backup version is incomplete.";
  struct Case {
    WString setPath;
    std::vector<std::string> expected;  // empty: fails
    WString error;
  } cases[] = {
      {Path("Docs_inc_c1_s3.twa"), {"Docs_full_c1_s1.twa", "Docs_inc_c1_s2.twa", "Docs_inc_c1_s3.twa"}, u""},
      {Path("Docs_inc_c1_s2.twa"), {"Docs_full_c1_s1.twa", "Docs_inc_c1_s2.twa"}, u""},
      {Path("Docs_diff_c2_s3.twa"), {"Docs_full_c2_s1.twa", "Docs_diff_c2_s3.twa"}, u""},
      {Path("Docs_full_c2_s1.twa"), {"Docs_full_c2_s1.twa"}, u""},
      {u"", {}, u"Error R32:Recovery source is empty."},
      {Path("DOCS_inc_c1_s3.twa"), {}, r31},  // not the recorded spelling
      {Path("Docs_inc_c2_s3.twa"), {}, r31},  // another chain's place
      {Path("Docs_inc_c0_s1.twa"), {}, r31},
      {Path("Docs_inc_c3_s1.twa"), {}, r31},
      {Path("Docs_inc_c1_s0.twa"), {}, r31},
      {Path("Docs_inc_c1_s4.twa"), {}, r31},
      {Path("Docs_inc_c99999999999999999999999_s1.twa"), {}, r31},
      {Path("Docs_inc_c1_s99999999999999999999999.twa"), {}, r31},
      {Path("Docs_inc_c1_"), {}, r31},
      {Path("Docs_inc_c1_x3.twa"), {}, r31},
      {u"nounderscore", {}, r31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tarnwell_testing::U8(c.setPath));
    // Prefilled so each failing call can be seen to leave the output untouched.
    std::vector<WString> sets{u"untouched"};
    WString error;
    const int ok = ResolveRestoreSets(c.setPath, m_chains, sets, error);
    if (c.expected.empty()) {
      EXPECT_EQ(0, ok);
      EXPECT_EQ(c.error, error);
      EXPECT_EQ(std::vector<WString>{u"untouched"}, sets);
    } else {
      EXPECT_EQ(1, ok);
      std::vector<WString> expected;
      for (const std::string& name : c.expected) expected.push_back(Path(name));
      EXPECT_EQ(expected, sets);
    }
  }
}

// Removing set 2 of each chain blocks both set-3 points with R36. Set 1 still resolves, because
// only the sets up to the chosen one must exist.
TEST_F(RestoreSets, NeedEverySetUpToTheChosenOne) {
  fs::remove(m_dir / "Docs_inc_c1_s2.twa");
  fs::remove(m_dir / "Docs_diff_c2_s2.twa");
  for (const char* name : {"Docs_inc_c1_s3.twa", "Docs_diff_c2_s3.twa"}) {
    std::vector<WString> sets;
    WString error;
    EXPECT_EQ(0, ResolveRestoreSets(Path(name), m_chains, sets, error));
    EXPECT_EQ(u"Error R36:Backup version chain is incomplete.", error);
  }
  WString error;
  EXPECT_EQ(0, CheckChainComplete(m_chains[0], error));
  EXPECT_EQ(1, CheckChainComplete(VersionChain{}, error));
  std::vector<WString> sets;
  EXPECT_EQ(1, ResolveRestoreSets(Path("Docs_full_c1_s1.twa"), m_chains, sets, error));
}

TEST(TimePoints, AreShownInLocalTime) {
  // 2024-03-05 14:07:09 UTC, as a FILETIME; the expected text comes from the
  // C library's own local-time conversion.
  const std::time_t unix = 1709647629;
  // A FILETIME counts 100 ns ticks from 1601. So the seconds since 1970 are scaled by ten million,
  // and the 1601-to-1970 offset in ticks is added.
  const platform::FileTime time = static_cast<platform::FileTime>(unix) * 10000000ull + 116444736000000000ull;
  char expected[64];
  std::strftime(expected, sizeof expected, "%Y-%m-%d,%H:%M:%S", std::localtime(&unix));
  EXPECT_EQ(U16(expected), FormatTimePoint(time));
}

}  // namespace
}  // namespace pellum
