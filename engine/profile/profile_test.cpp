/*
 * Tests the profile file format against a layout built by hand. Each text fills a 2048-byte block
 * and each count is a little-endian integer, so the offsets below are plain sums of these sizes.
 * The tests cover the exact bytes written, field-by-field reading, truncated and oversized input,
 * refused long texts, missing paths, file sharing, and the profile folder and its name rules.
 */
#include "profile/profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>

#include "platform/platform.h"
#include "testing/profile_bytes.h"
#include "testing/temp_dir.h"

namespace pellum {
namespace {

using tarnwell_testing::Block;
using tarnwell_testing::ReadFile;
using tarnwell_testing::TempDir;
using tarnwell_testing::U16;
using tarnwell_testing::WriteFile;
using tarnwell_testing::LE;
namespace fs = std::filesystem;

// Set paths of the fixture's first chain: a full set, then an incremental one.
const std::u16string kFull = u"/backup/Docs_full_c1_s1.twa";
const std::u16string kInc = u"/backup/Docs_inc_c1_s2.twa";

// Docs: two sources (one non-ASCII), incremental, one chain of two sets and
// a second chain with no sets.
// The layout built by hand, item by item, independent of the writer.
std::string FixtureBytes() {
  // The order is: name, source count and sources, method, destination, margin (8), reserved (8),
  // compression (4), flag (1), then the chain count. After that come the set count of every chain,
  // and only then all set paths. The margin's two 32-bit halves differ, so swapping or cutting a
  // half would change the bytes. Compression -1 is written as 0xFFFFFFFF.
  return Block(u"Docs") + LE(2, 4) + Block(u"/home/ana") + Block(u"/srv/caf\u00e9") + LE(1, 4) +
         Block(u"/backup") + LE(0x0000000500000003ull, 8) + LE(1000, 8) + LE(static_cast<uint32_t>(-1), 4) +
         std::string(1, '\x01') + LE(2, 4) + LE(2, 4) + LE(0, 4) + Block(kFull) + Block(kInc);
}

CBackupProfile FixtureProfile() {
  CBackupProfile profile;
  profile.name = u"Docs";
  profile.sources = {u"/home/ana", u"/srv/caf\u00e9"};
  profile.method = 1;
  profile.destination = u"/backup";
  profile.freeSpaceMargin = 0x0000000500000003ull;
  profile.reserved = 1000;
  profile.compressionLevel = -1;
  profile.sourceNamesClash = 1;
  profile.versionChains = {{kFull, kInc}, {}};
  return profile;
}

WString P(const fs::path& path) { return U16(path.string()); }

TEST(ProfileFile, WritesTheLayoutByteForByte) {
  TempDir dir;
  WString error;
  ASSERT_EQ(1, WriteProfileFile(P(dir / "Docs.dat"), FixtureProfile(), error)) << std::string(error.begin(), error.end());
  const std::string expected = FixtureBytes();
  // An empty profile is 2048+4+4+2048+8+8+4+1+4 = 4129 bytes. The fixture adds two source blocks,
  // two set counts and two set blocks: 12329.
  EXPECT_EQ(4129u + 2 * 2048 + 2 * 4 + 2 * 2048, expected.size());
  EXPECT_EQ(expected, ReadFile(dir / "Docs.dat"));

  ASSERT_EQ(1, WriteProfileFile(P(dir / "Empty.dat"), CBackupProfile(), error));
  // An empty profile still writes its empty name and destination blocks.
  EXPECT_EQ(4129u, fs::file_size(dir / "Empty.dat"));
  // The temporary files of the atomic replace are gone; each profile has its seal.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
  // Only the profiles and their seals remain: no temporary file of the replace is left behind.
  EXPECT_EQ((std::set<std::string>{"Docs.dat", "Docs.dat.sha256", "Empty.dat", "Empty.dat.sha256"}), names);
}

TEST(ProfileFile, ReadsTheLayoutFieldForField) {
  TempDir dir;
  WriteFile(dir / "Docs.dat", FixtureBytes());
  CBackupProfile profile;
  WString error;
  ASSERT_EQ(1, ReadProfileFile(P(dir / "Docs.dat"), error, profile));
  const CBackupProfile want = FixtureProfile();
  EXPECT_EQ(want.name, profile.name);
  EXPECT_EQ(want.sources, profile.sources);
  EXPECT_EQ(want.method, profile.method);
  EXPECT_EQ(want.destination, profile.destination);
  EXPECT_EQ(want.freeSpaceMargin, profile.freeSpaceMargin);
  EXPECT_EQ(want.reserved, profile.reserved);
  EXPECT_EQ(want.compressionLevel, profile.compressionLevel);
  EXPECT_EQ(want.sourceNamesClash, profile.sourceNamesClash);
  // The second chain has no sets, yet it is still read back as an empty record.
  EXPECT_EQ(want.versionChains, profile.versionChains);  // the empty chain included
  EXPECT_TRUE(error.empty());
}

TEST(ProfileFile, FlagOtherThanZeroOrOneLoadsAsZero) {
  TempDir dir;
  std::string bytes = FixtureBytes();
  // Offset 8220: name 2048, source count 4, two sources 4096, method 4, destination 2048, margin
  // 8, reserved 8, compression 4.
  const size_t flagOffset = 2048 + 4 + 2 * 2048 + 4 + 2048 + 8 + 8 + 4;
  ASSERT_EQ('\x01', bytes[flagOffset]);
  bytes[flagOffset] = 7;
  WriteFile(dir / "Docs.dat", bytes);
  CBackupProfile profile;
  WString error;
  ASSERT_EQ(1, ReadProfileFile(P(dir / "Docs.dat"), error, profile));
  EXPECT_EQ(0, profile.sourceNamesClash);
}

TEST(ProfileFile, RefusesAFileThatEndsEarly) {
  TempDir dir;
  const std::string bytes = FixtureBytes();
  // Cut inside each item: name, N, a source, method, margin, flag, M, a
  // chain count, a set path, and one byte short of the end.
  for (size_t cut : std::initializer_list<size_t>{0, 100, 2050, 3000, 6146, 6150, 8200, 8212, 8220, 8222, 8225, 9000,
                                                  bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    WriteFile(dir / "Cut.dat", bytes.substr(0, cut));
    CBackupProfile profile;
    WString error;
    EXPECT_EQ(0, ReadProfileFile(P(dir / "Cut.dat"), error, profile));
    EXPECT_EQ(0u, error.find(u"Error R03:Fail to open backup settings file."));
    EXPECT_NE(WString::npos, error.find(u"past its end"));
    // A refused read leaves nothing of the partly read file in the record.
    EXPECT_TRUE(profile.name.empty() && profile.sources.empty());
  }
  // Counts far beyond the file's length are refused before anything is
  // allocated for them.
  for (const std::string& foreign :
       {Block(u"X") + LE(0x7FFFFFFF, 4),
        Block(u"X") + LE(0, 4) + LE(0, 4) + Block(u"") + std::string(21, '\0') + LE(0x7FFFFFFF, 4),
        Block(u"X") + LE(0, 4) + LE(0, 4) + Block(u"") + std::string(21, '\0') + LE(1, 4) + LE(0x7FFFFFFF, 4)}) {
    // The three inputs are a huge source count, a huge chain count after 21 zero bytes (margin,
    // reserved, compression and flag), and a huge set count in the one chain.
    WriteFile(dir / "Foreign.dat", foreign);
    CBackupProfile profile;
    WString error;
    EXPECT_EQ(0, ReadProfileFile(P(dir / "Foreign.dat"), error, profile));
    EXPECT_NE(WString::npos, error.find(u"past its end"));
  }
}

TEST(ProfileFile, RefusesTextsLongerThanABlockAndKeepsTheOldFile) {
  TempDir dir;
  const WString path = P(dir / "Docs.dat");
  WString error;
  ASSERT_EQ(1, WriteProfileFile(path, FixtureProfile(), error));

  // 1023 units plus the NUL fill a 2048-byte block exactly; 1024 units do not fit.
  const WString fits(1023, u'a'), tooLong(1024, u'a');
  CBackupProfile profile;
  profile.name = fits;
  profile.sources = {fits};
  profile.destination = fits;
  profile.versionChains = {{fits}};
  ASSERT_EQ(1, WriteProfileFile(P(dir / "Fits.dat"), profile, error));
  CBackupProfile back;
  ASSERT_EQ(1, ReadProfileFile(P(dir / "Fits.dat"), error, back));
  EXPECT_EQ(fits, back.versionChains.at(0).at(0));

  for (int field = 0; field < 4; ++field) {
    CBackupProfile bad = FixtureProfile();
    if (field == 0) bad.name = tooLong;
    if (field == 1) bad.sources.push_back(tooLong);
    if (field == 2) bad.destination = tooLong;
    if (field == 3) bad.versionChains[0].push_back(tooLong);
    error.clear();
    EXPECT_EQ(0, WriteProfileFile(path, bad, error));
    EXPECT_NE(WString::npos, error.find(u"longer than 1023 characters"));
    // Each refused write leaves the existing profile's bytes untouched.
    EXPECT_EQ(FixtureBytes(), ReadFile(dir / "Docs.dat"));
  }
}

TEST(ProfileFile, ReportsMissingPathsAndFiles) {
  TempDir dir;
  CBackupProfile profile;
  WString error;
  EXPECT_EQ(0, ReadProfileFile(u"", error, profile));
  EXPECT_EQ(u"Error R04:Backup setting is empty.", error);
  error.clear();
  EXPECT_EQ(0, WriteProfileFile(u"", profile, error));
  EXPECT_EQ(u"Error R04:Backup setting is empty.", error);

  const WString missing = P(dir / "Missing.dat");
  EXPECT_EQ(0, ReadProfileFile(missing, error, profile));
  // The file error text follows the message directly, with no space between them.
  EXPECT_EQ(u"Error R03:Fail to open backup settings file." + missing + u" was not found.", error);

  // The writer cannot create its file in a folder that does not exist.
  EXPECT_EQ(0, WriteProfileFile(P(dir / "none" / "X.dat"), profile, error));
  // Only the prefix is checked; the rest is the platform's reason.
  EXPECT_EQ(0u, error.find(u"Error R03:Fail to open backup settings file."));
}

TEST(ProfileFile, IsNotSharedWhileOpen) {
  TempDir dir;
  WriteFile(dir / "Docs.dat", FixtureBytes());
  platform::CFile holder;
  ASSERT_TRUE(holder.Open(P(dir / "Docs.dat"), platform::Access::Read, platform::Disposition::OpenExisting,
                          platform::Share::None));
  CBackupProfile profile;
  WString error;
  EXPECT_EQ(0, ReadProfileFile(P(dir / "Docs.dat"), error, profile));
  // A holder that shares nothing makes the read fail with a sharing violation.
  EXPECT_NE(WString::npos, error.find(u"sharing violation"));
  holder.Close();
  // Another reader (a run reading it while a front end loads it) does not
  // refuse a read.
  ASSERT_TRUE(holder.Open(P(dir / "Docs.dat"), platform::Access::Read, platform::Disposition::OpenExisting,
                          platform::Share::Read));
  // A holder that allows reading lets the read succeed, so the reader itself opens the file for
  // reading only.
  EXPECT_EQ(1, ReadProfileFile(P(dir / "Docs.dat"), error, profile)) << tarnwell_testing::U8(error);
}

TEST(ProfileFolder, LiesBelowTheDataFolderAndRefusesEscapingNames) {
  // The private data folder of the test run (test_main.cpp).
  const std::string data = std::getenv("XDG_DATA_HOME");
  const WString folder = GetProfileFolder();
  // On this platform the profile folder is XDG_DATA_HOME plus "/Tarnwell".
  EXPECT_EQ(U16(data) + platform::kSeparator + u"Tarnwell", folder);
  // Made by the first profile written, never by reading.
  const bool existed = fs::exists(data + "/Tarnwell");
  WString error;
  CBackupProfile read;
  EXPECT_EQ(0, ReadProfileFile(GetProfilePath(u"Nobody"), error, read));
  EXPECT_EQ(existed, fs::exists(data + "/Tarnwell"));
  ASSERT_EQ(1, WriteProfileFile(GetProfilePath(u"First"), CBackupProfile(), error));
  EXPECT_TRUE(fs::is_directory(data + "/Tarnwell"));
  EXPECT_EQ(folder + platform::kSeparator + u"Docs.dat", GetProfilePath(u"Docs"));
  // The empty name is valid and yields ".dat".
  EXPECT_EQ(folder + platform::kSeparator + u".dat", GetProfilePath(u""));

  // Only exactly "." and ".." are refused, so "..." and ".x" pass.
  for (const WString& good : {WString(u""), WString(u"Docs"), WString(u"a.b"), WString(u"..."), WString(u".x")})
    EXPECT_TRUE(IsValidProfileName(good));
  // "a\0b" is built with an explicit length of 3, so the NUL stays inside the string.
  for (const WString& bad : {WString(u"."), WString(u".."), WString(u"a/b"), WString(u"../x"), WString(u"a\\b"),
                             WString(u"a\0b", 3)})
    EXPECT_FALSE(IsValidProfileName(bad));
}

}  // namespace
}  // namespace pellum
