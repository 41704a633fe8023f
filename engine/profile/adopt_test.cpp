#include "profile/adopt.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive_format.h"
#include "archive/seal.h"
#include "testing/temp_dir.h"

namespace pellum {
namespace {

using tarnwell_testing::ReadFile;
using tarnwell_testing::TempDir;
using tarnwell_testing::U16;
using tarnwell_testing::U8;
using tarnwell_testing::WriteFile;
namespace fs = std::filesystem;

// A complete, sealed set with no entries; `writtenAs` is the name its
// trailer records (its own by default).
void MakeSet(const fs::path& path, uint8_t kind, const std::string& writtenAs = "") {
  platform::CFile file;
  ASSERT_TRUE(file.Open(U16(path.string()), platform::Access::Write, platform::Disposition::CreateAlways,
                        platform::Share::None));
  ArchiveTrailer trailer;
  trailer.setKind = kind;
  trailer.archivePath = U16((writtenAs.empty() ? path : path.parent_path() / writtenAs).string());
  ASSERT_TRUE(WriteTrailer(trailer, file));
  file.Close();
  platform::FileError error;
  ASSERT_TRUE(WriteSetSeal(U16(path.string()), 0, error));
}

std::vector<std::vector<std::string>> Names(const CBackupProfile& profile) {
  std::vector<std::vector<std::string>> names;
  for (const VersionChain& chain : profile.versionChains) {
    names.emplace_back();
    for (const WString& path : chain) names.back().push_back(fs::path(U8(path)).filename().string());
  }
  return names;
}

std::string LeftOut(const AdoptReport& report) {
  std::string text;
  for (const WString& line : report.leftOut) text += U8(line) + "\n";
  return text;
}

TEST(SetFileName, ParsesOnlyWhatMakeSetFilePathMakes) {
  struct Case {
    const char16_t* name;
    bool parses;
    uint8_t kind;
    uint64_t chain, set;
  } cases[] = {
      {u"P_full_c1_s1.twa", true, kSetFull, 1, 1},
      {u"P_inc_c12_s345.twa", true, kSetIncremental, 12, 345},
      {u"P_diff_c2_s2.twa", true, kSetDifferential, 2, 2},
      {u"P_full_c1_s2.twa", false},   // a full set is set 1
      {u"P_inc_c1_s1.twa", false},    // set 1 is the full set
      {u"P_full_c01_s1.twa", false},  // leading zero
      {u"P_full_c1_s1.twa.sha256", false},
      {u"PX_full_c1_s1.twa", false},  // another profile's stem
      {u"P_full_c_s1.twa", false},
      {u"P_full_c1_s1.TWA", false},
  };
  for (const Case& c : cases) {
    SetFileName parsed;
    ASSERT_EQ(c.parses, ParseSetFileName(c.name, u"P", parsed)) << U8(c.name);
    if (!c.parses) continue;
    EXPECT_EQ(c.kind, parsed.kind);
    EXPECT_EQ(c.chain, parsed.chain);
    EXPECT_EQ(c.set, parsed.set);
  }
}

TEST(AdoptSetFiles, RebuildsChainsFromCompleteSetsAndReportsTheRest) {
  TempDir dir;
  const fs::path dest = dir / "dest";
  fs::create_directories(dest);
  MakeSet(dest / "P_full_c1_s1.twa", kSetFull);
  MakeSet(dest / "P_inc_c1_s2.twa", kSetIncremental);
  MakeSet(dest / "P_diff_c1_s3.twa", kSetDifferential);
  MakeSet(dest / "P_inc_c1_s5.twa", kSetIncremental);          // after a gap
  MakeSet(dest / "P_full_c3_s1.twa", kSetFull);                 // chain 2 is gone
  MakeSet(dest / "P_inc_c3_s2.twa", kSetDifferential);          // its trailer disagrees
  MakeSet(dest / "P_full_c4_s1.twa", kSetFull, "P_full_c3_s1.twa");  // a renamed copy
  MakeSet(dest / "Q_full_c1_s1.twa", kSetFull);                 // another profile's
  WriteFile(dest / "P_full_c5_s1.twa", "left by a killed run");

  CBackupProfile profile;
  profile.name = u"P";
  profile.destination = U16(dest.string());
  AdoptReport report;
  AdoptSetFiles(profile, u"P", report);
  const std::vector<std::vector<std::string>> expected = {
      {"P_full_c1_s1.twa", "P_inc_c1_s2.twa", "P_diff_c1_s3.twa"}, {}, {"P_full_c3_s1.twa"}};
  EXPECT_EQ(expected, Names(profile));
  EXPECT_EQ(4u, report.adopted.size());
  const std::string leftOut = LeftOut(report);
  for (const char* name : {"P_inc_c1_s5.twa", "P_inc_c3_s2.twa", "P_full_c4_s1.twa", "P_full_c5_s1.twa"})
    EXPECT_NE(std::string::npos, leftOut.find(name)) << name << " in\n" << leftOut;
  EXPECT_EQ(std::string::npos, leftOut.find("Q_full")) << leftOut;
}

TEST(AdoptSetFiles, KeepsRecordedSetsAndFindsMovedOnesInTheDestination) {
  TempDir dir;
  const fs::path dest = dir / "now";
  fs::create_directories(dest);
  MakeSet(dest / "P_full_c1_s1.twa", kSetFull);
  MakeSet(dest / "P_inc_c1_s2.twa", kSetIncremental);
  MakeSet(dest / "P_inc_c1_s3.twa", kSetIncremental);
  CBackupProfile profile;
  profile.name = u"P";
  profile.destination = U16(dest.string());
  // Recorded where the drive was mounted before; set 2 of another spelling
  // exists nowhere and is kept as recorded (its chain is not extended).
  profile.versionChains = {{u"/old/P_full_c1_s1.twa"}, {u"/old/P_full_c2_s1.twa", u"/old/P_inc_c2_s2.twa"}};
  AdoptReport report;
  AdoptSetFiles(profile, u"P", report);
  ASSERT_EQ(2u, profile.versionChains.size());
  EXPECT_EQ((VersionChain{U16((dest / "P_full_c1_s1.twa").string()), U16((dest / "P_inc_c1_s2.twa").string()),
                          U16((dest / "P_inc_c1_s3.twa").string())}),
            profile.versionChains[0]);
  EXPECT_EQ((VersionChain{u"/old/P_full_c2_s1.twa", u"/old/P_inc_c2_s2.twa"}), profile.versionChains[1]);
}

TEST(AdoptBeforeBackup, SetFilesAtTheNextNameNeverBlockTheBackup) {
  TempDir dir;
  const fs::path dest = dir / "dest";
  fs::create_directories(dest);
  CBackupProfile profile;
  profile.name = u"P";
  profile.destination = U16(dest.string());
  profile.method = kSetIncremental;
  AdoptReport report;

  // A complete full set the profile does not record is taken over.
  MakeSet(dest / "P_full_c1_s1.twa", kSetFull);
  MakeSet(dest / "P_inc_c1_s2.twa", kSetIncremental);
  // A writable leftover at the next name is left for the backup to replace.
  WriteFile(dest / "P_inc_c1_s3.twa", "half");
  EXPECT_EQ(kSetIncremental, AdoptBeforeBackup(profile, report));
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"P_full_c1_s1.twa", "P_inc_c1_s2.twa"}}), Names(profile));
  EXPECT_EQ(u"P_inc_c1_s3.twa", fs::path(U8(profile.MakeSetFilePath())).filename().u16string());

  // A complete set older than the chain's last one belongs to a lost
  // history: the chain goes on in a new one.
  MakeSet(dest / "P_inc_c1_s3.twa", kSetIncremental);
  fs::last_write_time(dest / "P_inc_c1_s3.twa", fs::last_write_time(dest / "P_inc_c1_s2.twa") - std::chrono::hours(1));
  report = AdoptReport{};
  EXPECT_EQ(kSetFull, AdoptBeforeBackup(profile, report));
  EXPECT_EQ(1u, profile.versionChains.size());
  EXPECT_NE(std::string::npos, LeftOut(report).find("P_inc_c1_s3.twa"));

  // A damaged set that is write-protected is never touched: its chain
  // number is skipped.
  WriteFile(dest / "P_full_c2_s1.twa", "damaged");
  fs::permissions(dest / "P_full_c2_s1.twa", fs::perms::owner_read);
  report = AdoptReport{};
  EXPECT_EQ(kSetFull, AdoptBeforeBackup(profile, report));
  profile.method = kSetFull;
  EXPECT_EQ(u"P_full_c3_s1.twa", fs::path(U8(profile.MakeSetFilePath())).filename().u16string());
  EXPECT_EQ("damaged", ReadFile(dest / "P_full_c2_s1.twa"));
}

}  // namespace
}  // namespace pellum
