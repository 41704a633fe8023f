// Whole backup and restore runs through RunBackup and RunRestore.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <regex>
#include <stdexcept>

#include "archive/archive_format.h"
#include "archive/archive_stream.h"
#include "archive/digest.h"
#include "backup/free_space.h"
#include "exports.h"
#include "progress.h"
#include "run_context.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"
#include "text.h"

namespace pellum {
namespace {

namespace fs = std::filesystem;
using namespace tarnwell_testing;

constexpr int64_t kBaseTime = 1600000000;  // 2020-09-13

std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = (i / 8192) % 3 ? static_cast<char>('a' + random() % 7) : static_cast<char>(random());
  return bytes;
}

// A tree with every kind of item the walks meet. Times are whole seconds
// set last, folders after their contents. Returns whether it holds links
// (where the system lets the test make them).
bool BuildTree(const fs::path& docs, bool bigFile) {
  WriteFile(docs / "empty.txt", "");
  WriteFile(docs / "TempFile.tmp", "a file of our own with the scratch file's name");
  WriteFile(docs / "exact16k.bin", Noise(16384, 1));
  WriteFile(docs / "exact32k.bin", Noise(32768, 2));
  WriteFile(docs / ".hidden", "hidden content");
  WriteFile(docs / "readonly.txt", "read only");
  fs::permissions(docs / "readonly.txt", fs::perms(0444));
  WriteFile(docs / "script.sh", "#!/bin/sh\n");
  fs::permissions(docs / "script.sh", fs::perms(0755));
  WriteFile(docs / "Ünïcødé ✓ 日本.txt", "unicode name");
  WriteFile(docs / "bad\xff\xfe name.bin", "not UTF-8 name");
  WriteFile(docs / "nested" / "deeper" / "deepest" / "file.txt", "deep");
  fs::create_directories(docs / "nested" / "empty folder");
  WriteFile(docs / "private" / "secret.txt", "secret");
  fs::permissions(docs / "private" / "secret.txt", fs::perms(0600));
  fs::permissions(docs / "private", fs::perms(0700));
  if (bigFile) WriteFile(docs / "big.bin", Noise(6 * 1024 * 1024 + 123, 3));
  const bool links = TryMakeLink("nested/deeper/deepest/file.txt", docs / "link-to-file") &&
                     TryMakeLink("nested", docs / "link-to-folder", true) &&
                     TryMakeLink("loop-b", docs / "loop-a") &&  // a link loop
                     TryMakeLink("loop-a", docs / "loop-b") &&
                     TryMakeLink("..", docs / "up", true) &&  // would loop if followed
                     TryMakeLink("does-not-exist", docs / "dangling");

  int64_t t = kBaseTime;
  std::vector<fs::path> folders;
  for (auto it = fs::recursive_directory_iterator(docs); it != fs::recursive_directory_iterator(); ++it) {
    if (fs::is_symlink(it->symlink_status())) continue;
    if (it->is_directory()) {
      folders.push_back(it->path());
    } else {
      SetTime(it->path(), t += 61);
    }
  }
  for (auto f = folders.rbegin(); f != folders.rend(); ++f) SetTime(*f, t += 3600);
  SetTime(docs, t + 86400);
  return links;
}

// A path of the system's spelling: '/' becomes the separator the engine writes.
std::u16string Native(std::u16string path) {
  for (char16_t& c : path) c = c == u'/' ? platform::kSeparator : c;
  return path;
}

// The folder a restore puts a clashing source below: its drive (POSIX has one, the root).
std::string DriveFolderOf(const fs::path& path) {
#ifdef _WIN32
  return "Drive(" + path.root_name().string().substr(0, 1) + ")";
#else
  (void)path;
  return "Drive(root)";
#endif
}

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_dest);
    ASSERT_EQ(TheApp().m_pRun, nullptr);
  }
  void TearDown() override {
    EXPECT_EQ(TheApp().m_pRun, nullptr);  // cleared on every way out
    SetFreeBytesFunction(nullptr);
    platform::SetWarningHandler(nullptr, nullptr);
  }

  int Backup(const std::u16string& name, CallbackRecorder& recorder) {
    return RunBackup(name.c_str(), &CallbackRecorder::Callback, &recorder);
  }
  int Restore(const std::u16string& name, const fs::path& set, const fs::path& target, CallbackRecorder& recorder) {
    const std::u16string setPath = U16(set.string());
    const std::u16string folder = target.empty() ? u"" : U16(target.string());
    return RunRestore(name.c_str(), setPath.c_str(), folder.c_str(), &CallbackRecorder::Callback, &recorder);
  }
  fs::path SetPath(const std::string& name, int chain) const {
    return m_dest / (name + "_full_c" + std::to_string(chain) + "_s1.twa");
  }

  TempDir m_dir{"run"};
  fs::path m_src = m_dir / "src";
  fs::path m_dest = m_dir / "dest";
};

TEST_F(RunTest, EveryLevelRoundTripsIntoAFolder) {
  BuildTree(m_src / "Docs", false);
  WriteFile(m_src / "Real" / "inside.txt", "behind a linked source");
  SetTime(m_src / "Real" / "inside.txt", kBaseTime);  // set files keep times to 100 ns
  // A linked source is followed (where links can be made).
  const bool linkedSource = TryMakeLink((m_src / "Real").string(), m_src / "LinkSource", true);
  WriteFile(m_src / "single.txt", "a file as a source");
  const TreeSnapshot docs = Snapshot(m_src / "Docs");
  const TreeSnapshot real = Snapshot(m_src / "Real");

  for (int level : {0, -1, 5, 9}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const std::string name = "Levels" + std::to_string(level + 1);
    SaveTestProfile(U16(name), {m_src / "Docs", m_src / (linkedSource ? "LinkSource" : "Real"), m_src / "single.txt"},
                    m_dest, level);
    CallbackRecorder backup;
    ASSERT_EQ(Backup(U16(name), backup), 1) << (backup.errors.empty() ? "" : U8(backup.errors[0]));

    const fs::path out = m_dir / ("out" + std::to_string(level + 1));
    fs::create_directories(out);
    CallbackRecorder restore;
    ASSERT_EQ(Restore(U16(name), SetPath(name, 1), out, restore), 1)
        << (restore.errors.empty() ? "" : U8(restore.errors[0]));
    EXPECT_EQ(FirstDifference(docs, Snapshot(out / "Docs")), "");
    EXPECT_EQ(FirstDifference(real, Snapshot(out / (linkedSource ? "LinkSource" : "Real"))), "");
    EXPECT_EQ(ReadFile(out / "single.txt"), "a file as a source");
    EXPECT_FALSE(fs::exists(out / DriveFolderOf(m_src)));  // no clash, no drive folders
  }
  EXPECT_EQ(FirstDifference(docs, Snapshot(m_src / "Docs")), "");  // the sources were only read
}

TEST_F(RunTest, RestoreInPlaceUndoesEveryKindOfChange) {
  const fs::path docs = m_src / "Docs";
  const bool links = BuildTree(docs, true);
  const TreeSnapshot before = Snapshot(docs);
  SaveTestProfile(u"InPlace", {docs}, m_dest, -1);
  CallbackRecorder backup;
  ASSERT_EQ(Backup(u"InPlace", backup), 1);

  WriteFile(docs / "exact16k.bin", "changed");
  fs::remove_all(docs / "nested" / "deeper");
  fs::permissions(docs / "script.sh", fs::perms(0600));
  fs::permissions(docs / "private", fs::perms(0755));
  WriteFile(docs / "readonly.txt", "overwritten");  // stays read-only: restore must replace it
  if (links) {
    fs::remove(docs / "loop-a");
    fs::remove(docs / "link-to-file");
    WriteFile(docs / "link-to-file", "a file where a link was");
  }
  WriteFile(docs / "big.bin", "small now");
  SetTime(docs / ".hidden", kBaseTime - 5);

  CallbackRecorder restore;
  ASSERT_EQ(Restore(u"InPlace", SetPath("InPlace", 1), "", restore), 1)
      << (restore.errors.empty() ? "" : U8(restore.errors[0]));
  EXPECT_EQ(FirstDifference(before, Snapshot(docs)), "");

  const fs::path out = m_dir / "out";
  fs::create_directories(out);
  CallbackRecorder again;
  ASSERT_EQ(Restore(u"InPlace", SetPath("InPlace", 1), out, again), 1);
  EXPECT_EQ(FirstDifference(before, Snapshot(out / "Docs")), "");
}

// A name as the file system takes it: bytes on POSIX, UTF-16 on Windows
// (where the C runtime would read narrow text in the ANSI code page).
fs::path Name(const std::string& utf8) {
#ifdef _WIN32
  return fs::path(U16(utf8));
#else
  return fs::path(utf8);
#endif
}
// A path as the engine spells it.
std::u16string Text(const fs::path& path) {
#ifdef _WIN32
  return path.u16string();
#else
  return U16(path.string());
#endif
}

// Names at the edges of what a set can hold: 255-byte components, deep
// nesting, a full path of exactly 1023 UTF-16 units (many bytes per unit in
// UTF-8), astral characters, spaces, and (on POSIX) control characters and
// bytes that are not UTF-8 at all. One unit more is refused with a text
// naming the path, never cut.
TEST_F(RunTest, LongDeepAndOddNamesRoundTrip) {
  const fs::path root = m_src / "Names";
  const std::string wide3 = "\xe7\x95\x8c";      // 界: 3 bytes, 1 unit
  const std::string astral = "\xf0\x9f\x8c\x8a";  // 🌊: 4 bytes, 2 units
  std::vector<std::string> odd = {
      std::string(255, 'a'),                              // longest ASCII component
      [&] { std::string s; for (int i = 0; i < 85; ++i) s += wide3; return s; }(),  // 255 bytes
      [&] { std::string s; for (int i = 0; i < 63; ++i) s += astral; return s + "xyz"; }(),  // 255 bytes
#ifdef _WIN32
      " leading, two  spaces",  // Windows names end in no space and hold no control character
#else
      " leading and trailing ",
      "two  spaces\ttab",
      "\xed\xa0\x80 encoded surrogate",  // not UTF-8: stays these three bytes
      "overlong \xc0\xaf slash",
      "latin1 \xe9t\xe9",
      "\xff",
#endif
  };
  for (size_t i = 0; i < odd.size(); ++i) WriteFile(root / Name(odd[i]), "content " + std::to_string(i));
  fs::create_directories(root / Name("folder " + odd[3]) / Name(odd[1]));  // a 255-byte empty folder

  // Deep nesting of 3-byte names up to a file whose full path is 1023 units.
  fs::path deep = root;
  for (int level = 0; level < 200 && 1023 - Text(deep).size() > 80; ++level) {
    deep /= Name(std::to_string(level) + wide3 + wide3 + wide3 + wide3 + wide3 + wide3 + wide3 + wide3);
  }
  const size_t room = 1023 - Text(deep).size() - 1;
  std::string last;
  for (size_t i = 0; i < room; ++i) last += wide3;
  WriteFile(deep / Name(last), "at the limit");
  ASSERT_EQ(Text(deep / Name(last)).size(), 1023u);
#ifndef _WIN32
  ASSERT_GT((deep / last).string().size(), 2400u);  // in bytes: 1023 units cannot reach PATH_MAX
#endif

  const TreeSnapshot before = Snapshot(root);
  ASSERT_EQ(std::count_if(before.begin(), before.end(), [](const auto& item) { return item.second.data == "at the limit"; }),
            1);  // the snapshot reaches the deepest file
  SaveTestProfile(u"Names", {root}, m_dest, -1);
  CallbackRecorder backup;
  ASSERT_EQ(Backup(u"Names", backup), 1) << (backup.errors.empty() ? "" : U8(backup.errors[0]));
  const fs::path out = m_dir / "out";
  fs::create_directories(out);
  CallbackRecorder restore;
  ASSERT_EQ(Restore(u"Names", SetPath("Names", 1), out, restore), 1)
      << (restore.errors.empty() ? "" : U8(restore.errors[0]));
  TreeSnapshot restored = Snapshot(out / "Names"), expected = before;
  for (auto* tree : {&restored, &expected})
    for (auto& [path, item] : *tree) item.mtime = 0;  // sets keep times to 100 ns
  EXPECT_EQ(FirstDifference(expected, restored), "");

  // One unit more, as a file and as a folder: refused, naming the path.
  const fs::path over = Name(last + "x");
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "file");
    fs::remove_all(deep / Name(last));
    fs::remove_all(deep / over);
    if (folder) {
      fs::create_directories(deep / over);
    } else {
      WriteFile(deep / over, "one unit too long");
    }
    const std::string profileBefore = ReadFile(U8(GetProfilePath(u"Names")));
    CallbackRecorder refused;
    EXPECT_EQ(Backup(u"Names", refused), 0);
    ASSERT_EQ(refused.errors.size(), 1u);
    const std::u16string prefix = folder ? u"Error R23:Fail to add directory information."
                                         : u"Error R24:Fail to add file information.";
    EXPECT_EQ(refused.errors[0].substr(0, prefix.size() + 900), prefix + Text(deep / over).substr(0, 900));
    EXPECT_EQ(ReadFile(U8(GetProfilePath(u"Names"))), profileBefore);
  }
}

// Reads a set file by the byte tables alone.
struct RawEntry {
  std::u16string relativePath, fullPath;
  uint32_t attributes;
  uint64_t fileSize, storedSize, dataOffset;
  std::string checksum;
};
struct RawSet {
  uint64_t tableOffset, sourceBytes, sourceItemCount, deleted, added, changed;
  uint8_t setKind;
  std::u16string archivePath;
  std::vector<RawEntry> entries;
};
std::u16string Text(const std::string& bytes, size_t offset) {
  std::u16string text;
  for (size_t i = offset; bytes[i] != 0 || bytes[i + 1] != 0; i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return text;
}
uint64_t Le(const std::string& bytes, size_t offset, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
  return value;
}
RawSet ParseSet(const std::string& bytes) {
  const size_t t = bytes.size() - 2097;
  RawSet set{Le(bytes, t, 8), Le(bytes, t + 8, 8), Le(bytes, t + 16, 8), Le(bytes, t + 24, 8),
             Le(bytes, t + 32, 8), Le(bytes, t + 40, 8), static_cast<uint8_t>(bytes[t + 48]), Text(bytes, t + 49), {}};
  for (uint64_t i = 0; i < set.sourceItemCount; ++i) {
    const size_t e = set.tableOffset + i * 4180;
    set.entries.push_back(RawEntry{Text(bytes, e), Text(bytes, e + 2048), static_cast<uint32_t>(Le(bytes, e + 4096, 4)),
                                   Le(bytes, e + 4100, 8), Le(bytes, e + 4108, 8), Le(bytes, e + 4148, 8),
                                   bytes.substr(e + 4116, 32)});
  }
  return set;
}

TEST_F(RunTest, SetFileFollowsTheByteTables) {
  const fs::path docs = m_src / "Docs";
  WriteFile(docs / "a.txt", "hello, hello, hello");
  WriteFile(docs / "sub" / "b.txt", "");
  WriteFile(docs / "sub" / "c.txt", Noise(20000, 4));
  WriteFile(m_src / "top.txt", "top");
  SaveTestProfile(u"Layout", {docs, m_src / "top.txt"}, m_dest, 9);
  CallbackRecorder recorder;
  ASSERT_EQ(Backup(u"Layout", recorder), 1);

  const fs::path setPath = SetPath("Layout", 1);
  const std::string bytes = ReadFile(setPath);
  const RawSet set = ParseSet(bytes);
  ASSERT_EQ(set.sourceItemCount, 6u);
  EXPECT_EQ(bytes.size(), set.tableOffset + 6 * 4180 + 2097);
  EXPECT_EQ(set.sourceBytes, 19u + 0 + 20000 + 3);
  EXPECT_EQ(set.deleted + set.added + set.changed + set.setKind, 0u);
  EXPECT_EQ(set.archivePath, U16(setPath.string()));

  std::map<std::u16string, size_t> index;
  uint64_t streamEnd = 0;
  for (size_t i = 0; i < set.entries.size(); ++i) {
    const RawEntry& e = set.entries[i];
    index[e.relativePath] = i;
    EXPECT_EQ(e.fullPath, U16((m_src / U8(e.relativePath)).string()));
    if (e.attributes & 0x10) {
      EXPECT_EQ(e.storedSize + e.fileSize + e.dataOffset, 0u);
      EXPECT_EQ(e.checksum, std::string(32, '\0'));
      continue;
    }
    EXPECT_EQ(e.dataOffset, streamEnd) << "streams lie back to back in entry order";
    EXPECT_GT(e.storedSize, 0u) << U8(e.relativePath);
    streamEnd = e.dataOffset + e.storedSize;
    const std::string content = ReadFile(m_src / U8(e.relativePath));
    EXPECT_EQ(e.fileSize, content.size());
    const Digest digest = Sha256Of(content.data(), content.size());
    EXPECT_EQ(e.checksum, std::string(digest.begin(), digest.end()));
  }
  EXPECT_EQ(set.tableOffset, streamEnd);
  ASSERT_EQ(index.size(), 6u);
  EXPECT_EQ(index[u"Docs"], 0u);  // sources in list order, folders before their contents
  EXPECT_LT(index[Native(u"Docs/sub")], index[Native(u"Docs/sub/b.txt")]);
  EXPECT_LT(index[Native(u"Docs/sub")], index[Native(u"Docs/sub/c.txt")]);
  EXPECT_EQ(index[u"top.txt"], 5u);
#ifdef _WIN32
  // Read-only when done: the attribute (files keep their folder's access rules).
  EXPECT_EQ(fs::status(setPath).permissions() & fs::perms::all, fs::perms(0444));
#else
  EXPECT_EQ(fs::status(setPath).permissions() & fs::perms::all, fs::perms(0400));  // owner-only, read-only when done
#endif

  // Sources holding nothing but empty folders: no data region at all.
  fs::create_directories(m_src / "E1" / "E2");
  fs::create_directories(m_src / "E3");
  SaveTestProfile(u"Empty", {m_src / "E1", m_src / "E3"}, m_dest, -1);
  CallbackRecorder empty;
  ASSERT_EQ(Backup(u"Empty", empty), 1);
  EXPECT_EQ(empty.Summary(), "P0 P10 B R B R B R P100");  // progress stays at 10
  const RawSet folders = ParseSet(ReadFile(SetPath("Empty", 1)));
  EXPECT_EQ(folders.tableOffset, 0u);
  EXPECT_EQ(folders.sourceItemCount, 3u);
}

TEST_F(RunTest, CallbackTrafficOfWholeRuns) {
  WriteFile(m_src / "Docs" / "a", std::string(1000, 'a'));
  WriteFile(m_src / "Docs" / "b", std::string(3000, 'b'));
  SaveTestProfile(u"Traffic", {m_src / "Docs"}, m_dest, -1);
  // 0 and 10, then after each file its percent and remaining time, a stop
  // check after every entry, 100 at the end. The order of a and b is the
  // file system's: 10 + 90 × 1000/4000 = 32 or 10 + 90 × 3000/4000 = 77.
  const std::regex expected("P0 P10 B R P(32|77) T B R P100 T B R P100");
  const std::regex remaining(R"(\d+ day\(s\) \d\d hour\(s\) \d\d minute\(s\))");

  CallbackRecorder backup;
  ASSERT_EQ(Backup(u"Traffic", backup), 1);
  EXPECT_TRUE(std::regex_match(backup.Summary(), expected)) << backup.Summary();
  for (const auto& text : backup.remainingTexts) EXPECT_TRUE(std::regex_match(U8(text), remaining)) << U8(text);

  fs::create_directories(m_dir / "out");
  CallbackRecorder restore;
  ASSERT_EQ(Restore(u"Traffic", SetPath("Traffic", 1), m_dir / "out", restore), 1);
  EXPECT_TRUE(std::regex_match(restore.Summary(), expected)) << restore.Summary();
  EXPECT_EQ(restore.remainingTexts.size(), 2u);
  // Beside each file's percent: files and bytes done of the measured total.
  for (const CallbackRecorder* run : {&backup, &restore}) {
    ASSERT_EQ(run->counts.size(), 2u);
    EXPECT_EQ(run->counts[0].filesDone, 1u);
    EXPECT_TRUE(run->counts[0].bytesDone == 1000 || run->counts[0].bytesDone == 3000);
    const PellumProgressCounts& last = run->counts[1];
    EXPECT_EQ(std::make_tuple(last.filesDone, last.filesTotal, last.bytesDone, last.bytesTotal),
              std::make_tuple(2u, 2u, 4000u, 4000u));
  }
  // An incremental run counts only what it stores.
  const auto setMethod = [](int32_t method) {
    pellum::CBackupProfile profile = LoadTestProfile(u"Traffic");
    profile.method = method;
    std::u16string errorText;
    ASSERT_TRUE(pellum::WriteProfileFile(pellum::GetProfilePath(u"Traffic"), profile, errorText)) << U8(errorText);
  };
  setMethod(1);
  WriteFile(m_src / "Docs" / "b", std::string(5000, 'c'));
  CallbackRecorder incremental;
  ASSERT_EQ(Backup(u"Traffic", incremental), 1);
  ASSERT_FALSE(incremental.counts.empty());
  const PellumProgressCounts& stored = incremental.counts.back();
  EXPECT_EQ(std::make_tuple(stored.filesDone, stored.filesTotal, stored.bytesDone, stored.bytesTotal),
            std::make_tuple(1u, 1u, 5000u, 5000u));
  setMethod(0);

  // A null callback runs to the end.
  EXPECT_EQ(RunBackup(u"Traffic", nullptr, nullptr), 1);
  EXPECT_EQ(LoadTestProfile(u"Traffic").versionChains.size(), 2u);

  // An exception the engine did not expect becomes an error text.
  CallbackRecorder throwing;
  throwing.atTen = [] { throw std::runtime_error("boom"); };
  EXPECT_EQ(Backup(u"Traffic", throwing), 0);
  EXPECT_EQ(throwing.Summary(), "P0 P10 E P100");
  EXPECT_EQ(throwing.errors.at(0), u"Unexpected engine failure: boom");
}

TEST_F(RunTest, StoppedBackupLeavesTheProfileAndTheNextRunTruncatesTheSet) {
  WriteFile(m_src / "Docs" / "big.bin", Noise(2 * 1024 * 1024, 8));  // 8 stop checks inside its stream
  WriteFile(m_src / "Docs" / "small.txt", "small");
  SaveTestProfile(u"Stop", {m_src / "Docs"}, m_dest, -1);
  const std::string profileBefore = ReadFile(U8(GetProfilePath(u"Stop")));

  // Stopped after the folder entry, and inside the stream of the big file;
  // the restore question stops a backup as well.
  for (int stopAt : {1, 4}) {
    SCOPED_TRACE("stop at question " + std::to_string(stopAt));
    CallbackRecorder recorder;
    recorder.stopAtRestoreQuery = stopAt;
    EXPECT_EQ(Backup(u"Stop", recorder), 0);
    EXPECT_TRUE(recorder.errors.empty());
    EXPECT_EQ(recorder.tokens.back(), "P100");
    EXPECT_EQ(ReadFile(U8(GetProfilePath(u"Stop"))), profileBefore);
    ASSERT_TRUE(fs::exists(SetPath("Stop", 1)));  // left behind, unfinished and writable
    EXPECT_NE(fs::status(SetPath("Stop", 1)).permissions() & fs::perms::owner_write, fs::perms::none);
  }
  CallbackRecorder recorder;
  ASSERT_EQ(Backup(u"Stop", recorder), 1);
  const CBackupProfile profile = LoadTestProfile(u"Stop");
  ASSERT_EQ(profile.versionChains.size(), 1u);
  EXPECT_EQ(profile.versionChains[0][0], U16(SetPath("Stop", 1).string()));
  const RawSet set = ParseSet(ReadFile(SetPath("Stop", 1)));
  EXPECT_EQ(set.sourceItemCount, 3u);

  // A stopped restore: no error text either.
  fs::create_directories(m_dir / "out");
  CallbackRecorder restore;
  restore.stopAtRestoreQuery = 1;
  EXPECT_EQ(Restore(u"Stop", SetPath("Stop", 1), m_dir / "out", restore), 0);
  EXPECT_TRUE(restore.errors.empty());
}

TEST_F(RunTest, SecondFullBackupOpensChainTwoAndSavingKeepsTheChains) {
  WriteFile(m_src / "Docs" / "a.txt", "version 1");
  SaveTestProfile(u"Chains", {m_src / "Docs"}, m_dest, 5, 1, PELLUM_METHOD_FULL);
  CallbackRecorder first, second;
  ASSERT_EQ(Backup(u"Chains", first), 1);
  WriteFile(m_src / "Docs" / "a.txt", "version 2");
  ASSERT_EQ(Backup(u"Chains", second), 1);
  CBackupProfile profile = LoadTestProfile(u"Chains");
  ASSERT_EQ(profile.versionChains.size(), 2u);
  EXPECT_EQ(profile.versionChains[1], VersionChain{U16(SetPath("Chains", 2).string())});

  // Saved again from a front end: the chains stay, so the next set is c3.
  ProfileExchange record{};
  ASSERT_EQ(LoadProfile(u"Chains", &record), 1);
  record.compressionLevel = 9;
  ASSERT_EQ(SaveProfile(u"Chains", &record), 1);
  CallbackRecorder third;
  ASSERT_EQ(Backup(u"Chains", third), 1) << (third.errors.empty() ? "" : U8(third.errors[0]));
  EXPECT_EQ(LoadTestProfile(u"Chains").versionChains.size(), 3u);

  // Every time point still restores its own content.
  for (int chain : {1, 2}) {
    const fs::path out = m_dir / ("out" + std::to_string(chain));
    fs::create_directories(out);
    CallbackRecorder restore;
    ASSERT_EQ(Restore(u"Chains", SetPath("Chains", chain), out, restore), 1);
    EXPECT_EQ(ReadFile(out / "Docs" / "a.txt"), "version " + std::to_string(chain));
  }

  // The first backup of an incremental profile is full and keeps the method.
  SaveTestProfile(u"Method", {m_src / "Docs"}, m_dest, -1, 1, PELLUM_METHOD_DIFFERENTIAL);
  CallbackRecorder full;
  ASSERT_EQ(Backup(u"Method", full), 1);
  EXPECT_EQ(LoadTestProfile(u"Method").method, PELLUM_METHOD_DIFFERENTIAL);
  EXPECT_TRUE(fs::exists(SetPath("Method", 1)));
}

TEST_F(RunTest, ClashingSourceNamesRestoreBelowDriveRoot) {
  WriteFile(m_src / "x" / "Docs" / "a.txt", "from x");
  WriteFile(m_src / "y" / "docs" / "b.txt", "from y");
  SaveTestProfile(u"Clash", {m_src / "x" / "Docs", m_src / "y" / "docs"}, m_dest, -1);
  CallbackRecorder backup;
  ASSERT_EQ(Backup(u"Clash", backup), 1);
  EXPECT_EQ(LoadTestProfile(u"Clash").sourceNamesClash, 1);
  fs::create_directories(m_dir / "out");
  CallbackRecorder restore;
  ASSERT_EQ(Restore(u"Clash", SetPath("Clash", 1), m_dir / "out", restore), 1);
  // Each source keeps its own folder: below the drive folder at its full path.
  const fs::path below = m_dir / "out" / DriveFolderOf(m_src) / m_src.relative_path();
  EXPECT_EQ(ReadFile(below / "x" / "Docs" / "a.txt"), "from x");
  EXPECT_EQ(ReadFile(below / "y" / "docs" / "b.txt"), "from y");
}

// The free-space seam.
uint64_t g_freeBytes = 0;
bool FakeFreeBytes(const WString&, uint64_t& bytes) {
  bytes = g_freeBytes;
  return true;
}
std::u16string g_warnings;
void CatchWarning(const char16_t* text, void*) { g_warnings += text; }

TEST_F(RunTest, BackupErrorTexts) {
  WriteFile(m_src / "Docs" / "a.txt", std::string(1000, 'x'));
  WriteFile(m_src / "plain.txt", "a file in the way");
  platform::SetWarningHandler(&CatchWarning, nullptr);
  const std::u16string set = U16(SetPath("E", 1).string());

  struct Case {
    const char* what;
    std::vector<fs::path> sources;
    fs::path destination;
    uint64_t freeBytes;  // 0: the real volume
    int32_t method;
    bool chain;          // give the profile a recorded chain
    bool readOnlySet;    // a damaged read-only set of the same name is in the way
    std::u16string error;  // empty: the run succeeds
    std::u16string warning;
  } cases[] = {
      {"missing source", {m_src / "Docs", m_src / "gone"}, m_dest, 0, 0, false, false,
       u"Error R37:Fail to get file or directory size: " + U16((m_src / "gone").string()), u""},
      // Never touched, never a reason to fail: its chain number is skipped.
      {"damaged read-only set in the way", {m_src / "Docs"}, m_dest, 0, 0, false, true, u"",
       u"Warning W03:Some backup set files cannot be used and are left out.\n" + set +
           u": Error R25:Fail to open recovery source file.Attempted to access " + set + u" past its end."},
      {"destination below a file", {m_src / "Docs"}, m_src / "plain.txt" / "sub", 0, 0, false, false,
       u"Error R02:Fail to create destination file. " + U16((m_src / "plain.txt" / "sub" / "E_full_c1_s1.twa").string()) +
           u" contains an incorrect path.",
       u""},
      {"free space below the sources", {m_src / "Docs"}, m_dest, 999, 0, false, false,
       u"Error R34:Backup path free space is not enough.", u""},
      {"free space below the margin", {m_src / "Docs"}, m_dest, 1000, 0, false, false, u"",
       u"Warning W02:Backup path free space size may be not enough, because tempoary file could be generated."},
      {"incremental whose chain lost its set", {m_src / "Docs"}, m_dest, 0, 1, true, false,
       u"Error R36:Backup version chain is incomplete.", u""},
      // The sources found still count when one before them is missing, and
      // space and chain are judged before the missing source is named.
      {"incremental, free space below the sources after a missing one", {m_src / "gone", m_src / "Docs"}, m_dest,
       999, 1, true, false, u"Error R34:Backup path free space is not enough.", u""},
      {"incremental with a missing source and a lost set", {m_src / "gone", m_src / "Docs"}, m_dest, 0, 1, true,
       false, u"Error R36:Backup version chain is incomplete.", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveTree(m_dest);
    fs::create_directories(m_dest);
    SaveTestProfile(u"E", c.sources, c.destination, -1, 1, c.method);
    if (c.chain) {
      CBackupProfile profile = LoadTestProfile(u"E");
      profile.versionChains = {{set}};
      std::u16string errorText;
      ASSERT_TRUE(WriteProfileFile(GetProfilePath(u"E"), profile, errorText));
    }
    if (c.readOnlySet) {
      WriteFile(SetPath("E", 1), "finished");
      fs::permissions(SetPath("E", 1), fs::perms(0444));
    }
    const std::string profileBefore = ReadFile(U8(GetProfilePath(u"E")));
    g_freeBytes = c.freeBytes;
    SetFreeBytesFunction(c.freeBytes ? &FakeFreeBytes : nullptr);
    g_warnings.clear();

    CallbackRecorder recorder;
    const int result = Backup(u"E", recorder);
    EXPECT_EQ(g_warnings, c.warning);
    if (c.error.empty()) {
      EXPECT_EQ(result, 1);
      continue;
    }
    EXPECT_EQ(result, 0);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0], c.error);
    EXPECT_EQ(recorder.tokens.back(), "P100");
    EXPECT_EQ(ReadFile(U8(GetProfilePath(u"E"))), profileBefore);
    if (c.readOnlySet) {
      EXPECT_EQ(ReadFile(SetPath("E", 1)), "finished");
    }
  }

  // A file another engine call holds without sharing cannot be stored: R24
  // with the cause.
  {
    platform::CFile held;
    ASSERT_TRUE(held.Open(U16((m_src / "Docs" / "a.txt").string()), platform::Access::Read,
                          platform::Disposition::OpenExisting, platform::Share::None));
    SaveTestProfile(u"E", {m_src / "Docs"}, m_dest, -1);
    CallbackRecorder locked;
    EXPECT_EQ(Backup(u"E", locked), 0);
    ASSERT_EQ(locked.errors.size(), 1u);
    EXPECT_EQ(locked.errors[0], u"Error R24:Fail to add file information.Encountered a sharing violation while accessing " +
                                    U16((m_src / "Docs" / "a.txt").string()) + u".");
  }

  // A source that vanishes after the size pass is named in the text.
  SaveTestProfile(u"E", {m_src / "plain.txt", m_src / "Docs"}, m_dest, -1);
  CallbackRecorder vanishing;
  vanishing.atTen = [&] { fs::remove_all(m_src / "Docs"); };
  EXPECT_EQ(Backup(u"E", vanishing), 0);
  ASSERT_EQ(vanishing.errors.size(), 1u);
  EXPECT_EQ(vanishing.errors[0],
            u"Error R26:Fail to find the file." + U16((m_src / "Docs").string()) + u" was not found.");

  // No profile file at all: R03 followed directly by the file-error text.
  CallbackRecorder missing;
  EXPECT_EQ(Backup(u"NoSuchProfile", missing), 0);
  EXPECT_EQ(missing.Summary(), "P0 E P100");
  EXPECT_EQ(missing.errors.at(0),
            u"Error R03:Fail to open backup settings file." + GetProfilePath(u"NoSuchProfile") + u" was not found.");
  // A name that would leave the profile folder is refused the same way.
  CallbackRecorder escaping;
  EXPECT_EQ(Backup(u"../E", escaping), 0);
  EXPECT_EQ(escaping.errors.at(0),
            u"Error R03:Fail to open backup settings file." + GetProfilePath(u"../E") + u" contains an incorrect path.");
}

// Writes a set whose entries the test chooses: each (full, relative, content)
// becomes a file entry, content "/" a folder entry.
void WriteCraftedSet(const fs::path& path, const std::vector<std::array<std::u16string, 3>>& items) {
  platform::CFile file;
  ASSERT_TRUE(file.Open(U16(path.string()), platform::Access::Write, platform::Disposition::CreateAlways,
                        platform::Share::None));
  EntryList entries;
  uint64_t bytes = 0;
  for (const auto& [full, relative, content] : items) {
    ArchiveEntry entry;
    entry.SetPaths(full, relative);
    if (content == u"/") {
      entry.attributes = platform::kAttrDirectory | (040755u << 16);
    } else {
      const std::string data = U8(content);
      entry.attributes = platform::kAttrArchive | (0100644u << 16);
      entry.dataOffset = static_cast<uint64_t>(file.Position());
      StreamResult result;
      ASSERT_EQ(DeflateBytesToArchive(file, data, -1, result), kStreamOk);
      entry.storedSize = static_cast<uint64_t>(file.Position()) - entry.dataOffset;
      entry.fileSize = data.size();
      entry.checksum = result.digest;
      bytes += data.size();
    }
    entries.push_back(entry);
  }
  ArchiveTrailer trailer;
  trailer.tableOffset = static_cast<uint64_t>(file.Position());
  trailer.sourceBytes = bytes;
  trailer.sourceItemCount = entries.size();
  ASSERT_TRUE(WriteEntryTable(file, entries));
  ASSERT_TRUE(WriteTrailer(trailer, file));
}

TEST_F(RunTest, RestoreErrorTexts) {
  WriteFile(m_src / "Docs" / "keep.txt", "keep me");
  WriteFile(m_src / "Docs" / "other.txt", "other");
  SaveTestProfile(u"R", {m_src / "Docs"}, m_dest, -1);
  CallbackRecorder backup;
  ASSERT_EQ(Backup(u"R", backup), 1);
  const fs::path good = SetPath("R", 1);
  const std::string goodBytes = ReadFile(good);
  const RawSet layout = ParseSet(goodBytes);

  // A damaged copy: one byte of keep.txt's stream flipped.
  const fs::path damaged = m_dest / "damaged_full_c1_s1.twa";
  std::string bytes = goodBytes;
  for (const RawEntry& e : layout.entries) {
    if (e.relativePath == Native(u"Docs/keep.txt")) bytes[e.dataOffset + e.storedSize / 2] ^= 0x21;
  }
  WriteFile(damaged, bytes);
  const fs::path truncated = m_dest / "short_full_c1_s1.twa";
  WriteFile(truncated, goodBytes.substr(0, goodBytes.size() - 1));
  const fs::path crafted = m_dest / "crafted_full_c1_s1.twa";
  const std::u16string out = U16((m_dir / "out").string());
  WriteCraftedSet(crafted, {{u"/w/Docs", u"Docs", u"/"},
                            {u"/w/Docs/ok.txt", u"Docs/ok.txt", u"fine"},
                            {u"/w/escaped.txt", u"Docs/../../escaped.txt", u"outside"},
                            {u"/etc/abs.txt", u"/tmp/abs.txt", u"absolute"}});
  WriteFile(m_dest / "plain.twa", "no method in this name");
  WriteFile(m_dest / "R_inc_c1_s2.twa", "an incremental set");

  platform::SetWarningHandler(&CatchWarning, nullptr);
  struct Case {
    const char* what;
    fs::path set;
    bool inPlace;
    uint64_t freeBytes;  // 0: the real volume
    std::u16string error;
    std::u16string warning;
  } cases[] = {
      {"missing set", m_dest / "gone_full_c1_s1.twa", false, 0, u"Cannot find the backup file!", u""},
      {"no method in the name", m_dest / "plain.twa", false, 0, u"Invalid backup method!", u""},
      {"incremental set too short for a trailer", m_dest / "R_inc_c1_s2.twa", false, 0,
       u"Error R25:Fail to open recovery source file.Attempted to access " + U16((m_dest / "R_inc_c1_s2.twa").string()) +
           u" past its end.",
       u""},
      {"truncated set", truncated, false, 0,
       u"Error R25:Fail to open recovery source file.Attempted to access " + U16(truncated.string()) + u" past its end.",
       u""},
      {"free space below the set", good, false, 11, u"Error R13:Recovery path's free space is not enough.", u""},
      {"free space below the spare", good, false, 12, u"",
       u"Warning W01:Recovery path's free space may be not enough, because temporary files are generated."},
      {"entries leading outside", crafted, false, 0,
       u"2 of 4 entries could not be restored. The first, /w/escaped.txt: Error R08:Fail to open file." + out +
           platform::kSeparator + u"Docs/../../escaped.txt contains an incorrect path.",
       u""},
      {"damaged stream", damaged, true, 0,
       u"1 of 3 entries could not be restored. The first, " + U16((m_src / "Docs" / "keep.txt").string()) +
           u": Error R14:Fail to inflate the file.",
       u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(m_dir / "out");
    fs::create_directories(m_dir / "out");
    WriteFile(m_src / "Docs" / "keep.txt", "changed since");
    WriteFile(m_src / "Docs" / "other.txt", "changed too");
    g_freeBytes = c.freeBytes;
    SetFreeBytesFunction(c.freeBytes ? &FakeFreeBytes : nullptr);
    g_warnings.clear();

    CallbackRecorder recorder;
    const int result = Restore(u"R", c.set, c.inPlace ? fs::path() : m_dir / "out", recorder);
    EXPECT_EQ(g_warnings, c.warning);
    if (c.error.empty()) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(ReadFile(m_dir / "out" / "Docs" / "keep.txt"), "keep me");
      continue;
    }
    EXPECT_EQ(result, 0);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0], c.error);
    EXPECT_EQ(recorder.tokens.back(), "P100");
  }
  // The damaged stream kept the existing file and restored the rest,
  // without scratch files left behind.
  EXPECT_EQ(ReadFile(m_src / "Docs" / "keep.txt"), "changed since");
  EXPECT_EQ(ReadFile(m_src / "Docs" / "other.txt"), "other");
  for (const auto& item : fs::directory_iterator(m_src / "Docs")) {
    EXPECT_EQ(item.path().filename().string().find("TempFile"), std::string::npos);
  }
  // A restore folder that does not exist: every entry fails, the first names the folder.
  CallbackRecorder nowhere;
  EXPECT_EQ(Restore(u"R", good, m_dir / "missing", nowhere), 0);
  ASSERT_EQ(nowhere.errors.size(), 1u);
  EXPECT_EQ(nowhere.errors[0], u"3 of 3 entries could not be restored. The first, " + U16((m_src / "Docs").string()) +
                                   u": Error R08:Fail to open file." + U16((m_dir / "missing" / "Docs").string()) +
                                   u" was not found.");

  // The crafted set restores its good entries and nothing outside the folder.
  fs::remove_all(m_dir / "out");
  fs::create_directories(m_dir / "out");
  CallbackRecorder recorder;
  EXPECT_EQ(Restore(u"R", crafted, m_dir / "out", recorder), 0);
  EXPECT_FALSE(fs::exists(m_dir / "escaped.txt"));
  TreeSnapshot expected;
  expected["Docs"] = Snapshot(m_dir / "out").at("Docs");
#ifdef _WIN32
  const unsigned writable = 0666;  // no read-only attribute
#else
  const unsigned writable = 0644;
#endif
  expected["Docs/ok.txt"] = TreeItem{'f', "fine", writable, Snapshot(m_dir / "out").at("Docs/ok.txt").mtime};
  EXPECT_EQ(FirstDifference(expected, Snapshot(m_dir / "out")), "");
}

}  // namespace
}  // namespace pellum
