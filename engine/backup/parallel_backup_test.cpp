// Backups whose files are read and compressed ahead on worker threads write
// the same sets, send the same messages and fail and stop at the same places
// as runs that store one file at a time on the run's own thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "archive/archive_format.h"
#include "archive/stream_codec.h"
#include "archive/stream_workers.h"
#include "backup/file_ahead.h"
#include "exports.h"
#include "platform/platform.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace pellum {
namespace {

namespace fs = std::filesystem;
using namespace tarnwell_testing;

std::string Content(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = (i / 3000) % 2 ? static_cast<char>(random()) : static_cast<char>('a' + (i + seed) % 23);
  }
  return bytes;
}

// Last-write times in whole seconds (a set keeps times to 100 ns), the same
// for a path every time, folders after their contents.
void WholeSecondTimes(const fs::path& root) {
  const auto timeOf = [](const fs::path& path) { return 1600000000 + static_cast<int64_t>(std::hash<std::string>()(path.string()) % 100000000); };
  std::vector<fs::path> folders{root};
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (fs::is_symlink(it->symlink_status())) continue;
    if (it->is_directory()) {
      folders.push_back(it->path());
    } else {
      SetTime(it->path(), timeOf(it->path()));
    }
  }
  for (auto f = folders.rbegin(); f != folders.rend(); ++f) SetTime(*f, timeOf(*f));
}

// Many small files in nested folders, empty files and a link, one file of
// exactly one piece and one of several pieces.
void BuildTree(const fs::path& root) {
  std::mt19937 random(11);
  for (int i = 0; i < 150; ++i) {
    const fs::path folder = root / ("d" + std::to_string(i % 7)) / ("s" + std::to_string(i % 3));
    WriteFile(folder / ("f" + std::to_string(i) + ".txt"), Content(random() % 40000, i));
  }
  WriteFile(root / "empty", "");
  WriteFile(root / "one-piece.bin", Content(kStreamPieceBytes, 1));
  WriteFile(root / "d3" / "pieces.bin", Content(2 * kStreamPieceBytes + 4321, 2));
  TryMakeLink("d1/s1/f1.txt", root / "link");  // where the system can make one
  fs::create_directories(root / "d5" / "empty folder");
  WholeSecondTimes(root);
}

class ParallelBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_dest);
  }
  void TearDown() override { CStreamWorkers::SetDefaultThreads(-1); }

  // Runs a backup of `name` with that many workers.
  int Backup(const std::u16string& name, int threads, CallbackRecorder& recorder) {
    CStreamWorkers::SetDefaultThreads(threads);
    return RunBackup(name.c_str(), &CallbackRecorder::Callback, &recorder);
  }
  fs::path Set(const std::string& name, const std::string& kind, int number) const {
    return m_dest / (name + "_" + kind + "_c1_s" + std::to_string(number) + ".twa");
  }
  // A complete set's bytes without what two runs over the same sources may
  // record differently: the archive path of the trailer (the set's own name)
  // and the last-access times of the entries (reading a source touches them).
  static std::string Comparable(const fs::path& set) {
    std::string bytes = ReadFile(set);
    ArchiveTrailer trailer;
    if (bytes.size() < kTrailerBytes ||
        !DecodeTrailer(reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size() - kTrailerBytes, trailer)) {
      ADD_FAILURE() << "no trailer in " << set;
      return bytes;
    }
    for (uint64_t at = trailer.tableOffset; at + kEntryBytes <= bytes.size() - kTrailerBytes; at += kEntryBytes) {
      bytes.replace(at + kEntryLastAccessTime, 8, 8, '\0');
    }
    return bytes.substr(0, bytes.size() - kTrailerBytes + kTrailerArchivePath);
  }

  TempDir m_dir{"parallel"};
  fs::path m_src = m_dir / "src";
  fs::path m_dest = m_dir / "dest";
};

TEST_F(ParallelBackupTest, SetsAndMessagesMatchOneFileAtATime) {
  BuildTree(m_src / "Tree");
  WriteFile(m_src / "lone.txt", "a file as a source");
  SaveTestProfile(u"One", {m_src / "Tree", m_src / "lone.txt"}, m_dest, -1, 1, PELLUM_METHOD_INCREMENTAL);
  SaveTestProfile(u"Two", {m_src / "Tree", m_src / "lone.txt"}, m_dest, -1, 1, PELLUM_METHOD_INCREMENTAL);

  CallbackRecorder one, two;
  ASSERT_EQ(Backup(u"One", 0, one), 1);
  ASSERT_EQ(Backup(u"Two", 2, two), 1);
  EXPECT_EQ(one.Summary(), two.Summary());
  const std::string full = Comparable(Set("One", "full", 1));
  EXPECT_GT(full.size(), 2 * kStreamPieceBytes / 4);
  EXPECT_TRUE(full == Comparable(Set("Two", "full", 1)));

  // Changed, added and removed files for the incremental sets.
  for (int i = 0; i < 150; i += 9) WriteFile(m_src / "Tree" / ("d" + std::to_string(i % 7)) / ("s" + std::to_string(i % 3)) / ("f" + std::to_string(i) + ".txt"), Content(5000 + i, 900 + i));
  WriteFile(m_src / "Tree" / "new" / "big.bin", Content(kStreamPieceBytes + 1, 3));
  WriteFile(m_src / "Tree" / "new" / "small.txt", "small");
  fs::remove(m_src / "Tree" / "d3" / "pieces.bin");
  WholeSecondTimes(m_src / "Tree");
  CallbackRecorder oneInc, twoInc;
  ASSERT_EQ(Backup(u"One", 0, oneInc), 1);
  ASSERT_EQ(Backup(u"Two", 2, twoInc), 1);
  EXPECT_EQ(oneInc.Summary(), twoInc.Summary());
  const std::string incremental = Comparable(Set("One", "inc", 2));
  EXPECT_GT(incremental.size(), kStreamPieceBytes / 4);
  EXPECT_TRUE(incremental == Comparable(Set("Two", "inc", 2)));

  // The parallel sets restore like any other.
  fs::create_directories(m_dir / "out");
  const std::u16string set = U16(Set("Two", "inc", 2).string()), target = U16((m_dir / "out").string());
  ASSERT_EQ(RunRestore(u"Two", set.c_str(), target.c_str(), nullptr, nullptr), 1);
  EXPECT_EQ(FirstDifference(Snapshot(m_src / "Tree"), Snapshot(m_dir / "out" / "Tree")), "");
}

// A source inside another source: its files are met twice, and each reading
// must wait for the other's exclusive open to end.
TEST_F(ParallelBackupTest, FilesMetTwiceAreReadOneAfterTheOther) {
  for (int i = 0; i < 30; ++i) WriteFile(m_src / "Outer" / "Inner" / ("f" + std::to_string(i)), Content(i < 10 ? 300000 : 2000, i));
  WholeSecondTimes(m_src / "Outer");
  // The folders, then single files each given twice in a row.
  std::vector<fs::path> sources{m_src / "Outer", m_src / "Outer" / "Inner"};
  for (int i = 0; i < 10; ++i) {
    sources.push_back(m_src / "Outer" / "Inner" / ("f" + std::to_string(i)));
    sources.push_back(sources.back());
  }
  std::string sets[2], summaries[2];
  for (int threads : {0, 2}) {
    const std::u16string name = u"Twice" + U16(std::to_string(threads));
    SaveTestProfile(name, sources, m_dest, 1);
    CallbackRecorder recorder;
    ASSERT_EQ(Backup(name, threads, recorder), 1) << (recorder.errors.empty() ? "" : U8(recorder.errors[0]));
    sets[threads / 2] = Comparable(Set(U8(name), "full", 1));
    summaries[threads / 2] = recorder.Summary();
  }
  EXPECT_TRUE(sets[0] == sets[1]);
  EXPECT_EQ(summaries[0], summaries[1]);

  // The rule itself: a second reading of a path waits for the first to be taken.
  CStreamWorkers workers(1, 2);
  CReadAhead prefetch(workers);
  const WString path = U16((m_src / "Outer" / "Inner" / "f0").string());
  const WString otherPath = U16((m_src / "Outer" / "Inner" / "f1").string());
  platform::FindData listed, otherListed;
  ASSERT_TRUE(platform::FindPath(path, listed, platform::LinkMode::NoFollow));
  ASSERT_TRUE(platform::FindPath(otherPath, otherListed, platform::LinkMode::NoFollow));
  const auto queue = [&](const WString& at, const platform::FindData& data) {
    auto task = std::make_shared<CFileStreamTask>(at, 300000, data.id, platform::LinkMode::NoFollow);
    return prefetch.TryQueue(task) ? task : nullptr;
  };
  const auto first = queue(path, listed);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(queue(path, listed), nullptr);
  const auto other = queue(otherPath, otherListed);
  ASSERT_NE(other, nullptr);
  prefetch.Take(*first);
  EXPECT_EQ(first->outcome, CFileStreamTask::Outcome::Stored);
  const auto second = queue(path, listed);
  ASSERT_NE(second, nullptr);
  prefetch.Take(*second);
  prefetch.Take(*other);
  EXPECT_EQ(second->outcome, CFileStreamTask::Outcome::Stored);
  EXPECT_TRUE(second->Stream() == first->Stream());
}

TEST_F(ParallelBackupTest, TheFirstFailingFileInWalkOrderEndsTheRunWithItsText) {
  for (int i = 0; i < 40; ++i) WriteFile(m_src / "Flat" / ("f" + std::to_string(i)), Content(1000 + 100 * i, i));
  // The 20th file as the file system lists them is held by another reader
  // that shares it with nobody.
  std::vector<fs::path> order;
  for (const auto& item : fs::directory_iterator(m_src / "Flat")) order.push_back(item.path());
  const WString held = U16(order[19].string());
  platform::CFile holder;
  ASSERT_TRUE(holder.Open(held, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::None));

  const std::u16string expected = u"Error R24:Fail to add file information.Encountered a sharing violation while accessing " + held + u".";
  std::string firstSummary;
  for (int threads : {0, 2}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const std::u16string name = u"Held" + U16(std::to_string(threads));
    SaveTestProfile(name, {m_src / "Flat"}, m_dest, 5);
    CallbackRecorder recorder;
    EXPECT_EQ(Backup(name, threads, recorder), 0);
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0], expected);
    // 19 files stored before the error: each sends its progress with the
    // remaining time (its percent may still be 10 when the first files are
    // small, so the times are counted).
    EXPECT_EQ(std::count(recorder.tokens.begin(), recorder.tokens.end(), "T"), 19);
    if (firstSummary.empty()) firstSummary = recorder.Summary();
    EXPECT_EQ(recorder.Summary(), firstSummary);
  }
  EXPECT_TRUE(ReadFile(Set("Held0", "full", 1)) == ReadFile(Set("Held2", "full", 1)));  // the same streams so far
}

TEST_F(ParallelBackupTest, AStopLeavesTheSameUnfinishedSet) {
  BuildTree(m_src / "Tree");
  // At several points of the walk: early, among the small files, and later
  // where the files of one and several pieces owe their stop questions.
  for (int stopAt : {3, 60, 150}) {
    SCOPED_TRACE("stop at question " + std::to_string(stopAt));
    std::string partial, summary;
    for (int threads : {0, 2}) {
      const std::u16string name = u"Stop" + U16(std::to_string(stopAt)) + u"_" + U16(std::to_string(threads));
      SaveTestProfile(name, {m_src / "Tree"}, m_dest, 9);
      CallbackRecorder recorder;
      recorder.stopAtRestoreQuery = stopAt;
      EXPECT_EQ(Backup(name, threads, recorder), 0);
      EXPECT_TRUE(recorder.errors.empty());
      EXPECT_EQ(recorder.restoreQueries, stopAt);
      const std::string set = ReadFile(Set(U8(name), "full", 1));
      if (threads == 0) {
        partial = set;
        summary = recorder.Summary();
      } else {
        EXPECT_TRUE(set == partial);  // unfinished: no table, no trailer, the same streams
        EXPECT_EQ(recorder.Summary(), summary);
      }
    }
  }
}

}  // namespace
}  // namespace pellum
