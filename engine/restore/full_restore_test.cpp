/*
 * Tests the free-space rule of restores with a fake free-bytes function and warning handler. It
 * then feeds a full restore hundreds of damaged copies of a real set and checks each outcome: a
 * text on failure, nothing written when R25 refuses the set, and no leftover scratch files.
 */
#include "restore/full_restore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "free_space.h"
#include "backup/full_backup.h"
#include "testing/temp_dir.h"

namespace pellum {
namespace {

namespace fs = std::filesystem;
using tarnwell_testing::ReadFile;
using tarnwell_testing::TempDir;
using tarnwell_testing::U16;
using tarnwell_testing::U8;
using tarnwell_testing::WriteFile;

uint64_t g_free = 0;
bool FakeFree(const WString&, uint64_t& bytes) {
  bytes = g_free;
  return true;
}
WString g_warning;
void CatchWarning(const char16_t* text, void*) { g_warning += text; }

TEST(FullRestore, FreeSpaceOfTheRestoreFolder) {
  SetFreeBytesFunction(&FakeFree);
  platform::SetWarningHandler(&CatchWarning, nullptr);
  const WString w01 = u"Warning W01:Recovery path's free space may be not enough, because temporary files are generated.";
  // Boundaries: free of total + spare passes quietly, and one byte less warns. Exactly total
  // passes with the warning, and one byte under fails with R13. Near the top of uint64 the sum
  // must not wrap and skip the warning.
  struct Case {
    uint64_t total, free;
    bool passes;
    bool warns;
  } cases[] = {
      {1000, 1000 + kRestoreSpareBytes, true, false},
      {1000, 1000 + kRestoreSpareBytes - 1, true, true},
      {1000, 1000, true, true},
      {1000, 999, false, false},
      {~uint64_t{0} - 5, ~uint64_t{0}, true, true},  // no overflow near the top
  };
  for (const Case& c : cases) {
    g_free = c.free;
    g_warning.clear();
    WString errorText;
    EXPECT_EQ(CheckRestoreFreeSpace(c.total, u"/r", CRunContext(nullptr, nullptr), errorText), c.passes) << c.free;
    EXPECT_EQ(errorText, c.passes ? u"" : u"Error R13:Recovery path's free space is not enough.");
    EXPECT_EQ(g_warning, c.warns ? w01 : u"");
  }
  WString errorText;
  EXPECT_FALSE(CheckRestoreFreeSpace(1, u"", CRunContext(nullptr, nullptr), errorText));
  EXPECT_EQ(errorText, u"Error R12:Recovery destination directory path is empty.");
  // Both hooks are reset so later tests see the real free space and warnings.
  SetFreeBytesFunction(nullptr);
  platform::SetWarningHandler(nullptr, nullptr);
}

// Damaged copies of a real set: every one ends with a result and, on
// failure, a text; a set refused as a whole writes nothing.
TEST(FullRestore, DamagedSetsGiveATextNeverACrash) {
  TempDir dir("damage");
  WriteFile(dir / "src" / "Docs" / "a.txt", std::string(5000, 'a'));
  WriteFile(dir / "src" / "Docs" / "sub" / "b.txt", "bee");
  fs::create_directories(dir / "dest");
  CBackupProfile profile;
  profile.name = u"D";
  profile.sources = {U16((dir / "src" / "Docs").string())};
  profile.destination = U16((dir / "dest").string());
  profile.compressionLevel = -1;
  WString errorText;
  {
    CRunContext run(nullptr, nullptr);
    CFileFullBackup backup(run);
    ASSERT_TRUE(RunFullBackup(errorText, backup, profile)) << U8(errorText);
  }
  const std::string good = ReadFile(U8(profile.versionChains[0][0]));
  // The offsets assume the table sits just before a 2097-byte trailer and holds four 4180-byte
  // entries.
  const size_t tableOffset = good.size() - 2097 - 4 * 4180;

  // A fixed seed makes every round the same on each run, so a failing round can be replayed.
  std::mt19937 random(42);
  const fs::path set = dir / "x_full_c1_s1.twa";
  for (int round = 0; round < 300; ++round) {
    std::string bytes = good;
    switch (round % 3) {
      case 0:  // a byte of the trailer's numbers
        // Flips one bit within the first 49 bytes of the trailer.
        bytes[bytes.size() - 2097 + random() % 49] ^= static_cast<char>(1 << (random() % 8));
        break;
      case 1: {  // a byte of an entry: the used part of a path, or the numbers
        const size_t starts[] = {0, 2048, 4096};
        // Picks one of three 84-byte spans at 0, 2048 or 4096 within one of the four entries. XOR
        // with 1 to 255 always changes the byte.
        const size_t offset = starts[random() % 3] + random() % 84;
        bytes[tableOffset + (random() % 4) * 4180 + offset] ^= static_cast<char>(1 + random() % 255);
        break;
      }
      default:  // cut short
        bytes.resize(random() % bytes.size());
    }
    WriteFile(set, bytes);
    const fs::path out = dir / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    WString text;
    CRunContext run(nullptr, nullptr);
    const bool restored = RestoreFullSet(run, U16(set.string()), U16(out.string()), false, text);
    if (!restored) {
      EXPECT_FALSE(text.empty()) << round;
      // Only a refusal of the whole set promises an empty folder, since a skipped entry leaves the
      // others written.
      if (text.rfind(u"Error R25:", 0) == 0) {
        EXPECT_TRUE(fs::is_empty(out)) << round;
      }
    }
    for (const auto& item : fs::recursive_directory_iterator(out)) {
      // No TempFile scratch file may outlive a restore, whether it failed or not.
      EXPECT_EQ(item.path().filename().string().find("TempFile"), std::string::npos) << round;
    }
  }
}

}  // namespace
}  // namespace pellum
