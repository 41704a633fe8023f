// A restore that inflates the next files ahead on worker threads writes the
// same tree, sends the same messages and refuses the same damaged stream as
// one that inflates each file when its turn comes: the full restore, and the
// restore of an incremental time point, which reads ahead in every set.
// With workers, each file is finished (written, renamed into place) on a
// second thread while the next one is made ready: failures there, stops and
// whatever stands in the targets' way give the same outcome as without.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/stream_workers.h"
#include "exports.h"
#ifndef _WIN32
#include "testing/child_process.h"
#endif
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"
#include "testing/test_bytes.h"

namespace pellum {
namespace {

namespace fs = std::filesystem;
using namespace tarnwell_testing;

TEST(InflateAhead, SameTreeMessagesAndVerdictsWithAndWithoutWorkers) {
  TempDir dir("inflate-ahead");
  std::mt19937 random(5);
  for (int i = 0; i < 60; ++i) {
    std::string content(random() % 30000, '\0');
    for (char& c : content) c = static_cast<char>(i % 2 ? random() : 'a' + random() % 5);
    WriteFile(dir / "src" / "Data" / ("sub" + std::to_string(i % 4)) / ("f" + std::to_string(i)), content);
    SetTime(dir / "src" / "Data" / ("sub" + std::to_string(i % 4)) / ("f" + std::to_string(i)), 1600000000 + i);
  }
  WriteFile(dir / "src" / "Data" / "large.bin", std::string(9 << 20, 'L'));  // streamed, not read ahead
  SetTime(dir / "src" / "Data" / "large.bin", 1600000000);
  for (int i = 0; i < 4; ++i) SetTime(dir / "src" / "Data" / ("sub" + std::to_string(i)), 1600000100);
  SetTime(dir / "src" / "Data", 1600000200);
  fs::create_directories(dir / "dest");
  SaveTestProfile(u"Ahead", {dir / "src" / "Data"}, dir / "dest", -1);
  ASSERT_EQ(RunBackup(u"Ahead", nullptr, nullptr), 1);
  const fs::path set = dir / "dest" / "Ahead_full_c1_s1.twa";
  const TreeSnapshot source = Snapshot(dir / "src" / "Data");

  const auto restore = [&](int threads, const std::string& folder, CallbackRecorder& recorder) {
    CStreamWorkers::SetDefaultThreads(threads);
    fs::create_directories(dir / folder);
    const std::u16string setPath = U16(set.string()), target = U16((dir / folder).string());
    const int result = RunRestore(u"Ahead", setPath.c_str(), target.c_str(), &CallbackRecorder::Callback, &recorder);
    CStreamWorkers::SetDefaultThreads(-1);
    return result;
  };
  CallbackRecorder one, two;
  ASSERT_EQ(restore(0, "one", one), 1);
  ASSERT_EQ(restore(2, "two", two), 1);
  EXPECT_EQ(one.Summary(), two.Summary());
  EXPECT_EQ(FirstDifference(source, Snapshot(dir / "one" / "Data")), "");
  EXPECT_EQ(FirstDifference(source, Snapshot(dir / "two" / "Data")), "");

  // One flipped byte in the middle of the data region: that file is skipped
  // with the same text either way, and every other file still comes back.
  fs::permissions(set, fs::perms::owner_write, fs::perm_options::add);
  std::string bytes = ReadFile(set);
  ArchiveTrailer trailer;
  ASSERT_TRUE(DecodeTrailer(reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size() - kTrailerBytes, trailer));
  bytes[trailer.tableOffset / 3] ^= 0x40;
  WriteFile(set, bytes);
  CallbackRecorder damagedOne, damagedTwo;
  EXPECT_EQ(restore(0, "damaged-one", damagedOne), 0);
  EXPECT_EQ(restore(2, "damaged-two", damagedTwo), 0);
  EXPECT_EQ(damagedOne.Summary(), damagedTwo.Summary());
  ASSERT_EQ(damagedOne.errors.size(), 1u);
  EXPECT_EQ(damagedOne.errors, damagedTwo.errors);
  EXPECT_NE(U8(damagedOne.errors[0]).find("Error R14"), std::string::npos) << U8(damagedOne.errors[0]);
  EXPECT_EQ(Snapshot(dir / "damaged-one" / "Data"), Snapshot(dir / "damaged-two" / "Data"));
  EXPECT_EQ(Snapshot(dir / "damaged-one" / "Data").size(), source.size() - 1);
}

TEST(InflateAhead, IncrementalTimePointsReadAheadInEverySet) {
  TempDir dir("inflate-ahead-inc");
  const fs::path data = dir / "src" / "Data";
  std::mt19937 random(9);
  const auto write = [&](int i, int round) {
    std::string content(random() % 20000, '\0');
    for (char& c : content) c = static_cast<char>('a' + (random() + round) % 7);
    WriteFile(data / ("sub" + std::to_string(i % 3)) / ("f" + std::to_string(i)), content);
    SetTime(data / ("sub" + std::to_string(i % 3)) / ("f" + std::to_string(i)), 1600000000 + i + round * 1000);
  };
  const auto settle = [&](int round) {  // folders keep whole seconds, as set files keep times
    for (int i = 0; i < 3; ++i) SetTime(data / ("sub" + std::to_string(i)), 1600100000 + round);
    SetTime(data, 1600200000 + round);
  };
  for (int i = 0; i < 40; ++i) write(i, 0);
  settle(0);
  fs::create_directories(dir / "dest");
  SaveTestProfile(u"AheadInc", {data}, dir / "dest", -1, 1, 1);
  ASSERT_EQ(RunBackup(u"AheadInc", nullptr, nullptr), 1);
  for (int i = 0; i < 40; i += 3) write(i, 1);  // changed in the second set
  fs::remove(data / "sub1" / "f1");
  for (int i = 40; i < 50; ++i) write(i, 1);  // added
  settle(1);
  ASSERT_EQ(RunBackup(u"AheadInc", nullptr, nullptr), 1);
  const TreeSnapshot source = Snapshot(data);
  const std::u16string setPath = U16((dir / "dest" / "AheadInc_inc_c1_s2.twa").string());

  const auto restore = [&](int threads, const std::string& folder, CallbackRecorder& recorder) {
    CStreamWorkers::SetDefaultThreads(threads);
    fs::create_directories(dir / folder);
    const std::u16string target = U16((dir / folder).string());
    const int result =
        RunRestore(u"AheadInc", setPath.c_str(), target.c_str(), &CallbackRecorder::Callback, &recorder);
    CStreamWorkers::SetDefaultThreads(-1);
    return result;
  };
  CallbackRecorder one, two;
  ASSERT_EQ(restore(0, "one", one), 1) << (one.errors.empty() ? "" : U8(one.errors[0]));
  ASSERT_EQ(restore(2, "two", two), 1) << (two.errors.empty() ? "" : U8(two.errors[0]));
  EXPECT_EQ(one.Summary(), two.Summary());
  EXPECT_EQ(FirstDifference(source, Snapshot(dir / "one" / "Data")), "");
  EXPECT_EQ(FirstDifference(source, Snapshot(dir / "two" / "Data")), "");
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A tree of files in a few folders, every other one large enough to be
// finished on the finisher's thread, and one that is larger still, backed up
// once; restores of it with and without workers.
class FinishedAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 24; ++i) {
      const fs::path file = Data() / ("sub" + std::to_string(i % 3)) / ("f" + std::to_string(i));
      const size_t size = (i % 2 ? 140 * 1024 : 1000) + 997 * static_cast<size_t>(i);
      WriteFile(file, MixedBytes(size, static_cast<unsigned>(i)));
      SetTime(file, 1600000000 + i);
    }
    // Stored in more than 256 KiB: its stream owes stop questions.
    WriteFile(Data() / "sub1" / "large.bin", MixedBytes(2 << 20, 99));
    SetTime(Data() / "sub1" / "large.bin", 1600000500);
    for (int i = 0; i < 3; ++i) SetTime(Data() / ("sub" + std::to_string(i)), 1600100000);
    SetTime(Data(), 1600200000);
    fs::create_directories(m_dir / "dest");
    SaveTestProfile(u"Finish", {Data()}, m_dir / "dest", -1);
    ASSERT_EQ(RunBackup(u"Finish", nullptr, nullptr), 1);
    m_source = Snapshot(Data());
  }
  void TearDown() override { CStreamWorkers::SetDefaultThreads(-1); }

  fs::path Data() const { return m_dir / "src" / "Data"; }
  int Restore(int threads, const fs::path& target, CallbackRecorder& recorder) {
    CStreamWorkers::SetDefaultThreads(threads);
    fs::create_directories(target);
    const std::u16string set = U16((m_dir / "dest" / "Finish_full_c1_s1.twa").string());
    const std::u16string to = U16(target.string());
    const int result = RunRestore(u"Finish", set.c_str(), to.c_str(), &CallbackRecorder::Callback, &recorder);
    CStreamWorkers::SetDefaultThreads(-1);
    return result;
  }

  TempDir m_dir{"finished-ahead"};
  TreeSnapshot m_source;
};

// A stop at any question leaves the same files with or without workers:
// those before it complete under their names, nothing of the file at the
// stop or after it (no scratch file either).
TEST_F(FinishedAhead, StopLeavesTheSameCompleteFilesAsWithoutWorkers) {
  CallbackRecorder whole;
  ASSERT_EQ(Restore(0, m_dir / "whole", whole), 1);
  // A question after each entry, and those of the large file's stream.
  ASSERT_GT(whole.restoreQueries, 30);
  // The paths left and the bytes of the files (folders keep the time of the
  // stop, which differs).
  const auto filesIn = [](const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& [path, item] : Snapshot(root)) files[path] = item.kind == 'f' ? item.data : "(folder)";
    return files;
  };
  for (int stopAt = 1; stopAt <= whole.restoreQueries; ++stopAt) {
    SCOPED_TRACE("stop at question " + std::to_string(stopAt));
    const fs::path one = m_dir / ("one-" + std::to_string(stopAt)), two = m_dir / ("two-" + std::to_string(stopAt));
    CallbackRecorder withoutWorkers, withWorkers;
    withoutWorkers.stopAtRestoreQuery = withWorkers.stopAtRestoreQuery = stopAt;
    EXPECT_EQ(Restore(0, one, withoutWorkers), 0);
    EXPECT_EQ(Restore(2, two, withWorkers), 0);
    EXPECT_EQ(withoutWorkers.Summary(), withWorkers.Summary());
    EXPECT_TRUE(withWorkers.errors.empty());
    const auto left = filesIn(two);
    EXPECT_EQ(filesIn(one), left);
    for (const auto& [path, data] : left) {
      if (data == "(folder)") continue;
      const auto source = m_source.find(path.substr(std::string("Data/").size()));
      ASSERT_NE(source, m_source.end()) << path;
      EXPECT_EQ(source->second.data, data) << path;
    }
  }
}

// What stands where a file goes back, in turn for every file (so also for
// those made ready while the file before them is finished): an older file
// (replaced), an empty folder (removed), a folder with contents (the entry
// fails with R08), a link (replaced, not followed). The same texts and tree
// either way.
TEST_F(FinishedAhead, TargetsInTheWayGiveTheSameOutcomeAsWithoutWorkers) {
  CallbackRecorder recorders[2];
  TreeSnapshot trees[2];
  TreeSnapshot expected = m_source;
  for (const int threads : {0, 2}) {
    const fs::path data = m_dir / ("out" + std::to_string(threads)) / "Data";
    for (int i = 0; i < 24; ++i) {
      const std::string name = "sub" + std::to_string(i % 3) + "/f" + std::to_string(i);
      fs::create_directories((data / name).parent_path());
      switch (i % 4) {
        case 0: WriteFile(data / name, "older content"); break;
        case 1: fs::create_directories(data / name); break;
        case 2:
          WriteFile(data / name / "inside", "kept");
          expected[name] = TreeItem{'d', "", 0, 0};
          expected[name + "/inside"] = TreeItem{'f', "kept", 0, 0};
          break;
        case 3: TryMakeLink((m_dir / "elsewhere").string(), data / name); break;  // else nothing in the way
      }
    }
    CallbackRecorder& recorder = recorders[threads / 2];
    EXPECT_EQ(Restore(threads, data.parent_path(), recorder), 0);
    trees[threads / 2] = Snapshot(data);
    EXPECT_FALSE(fs::exists(m_dir / "elsewhere"));
  }
  EXPECT_EQ(recorders[0].Summary(), recorders[1].Summary());
  ASSERT_EQ(recorders[0].errors.size(), 1u);
  ASSERT_EQ(recorders[1].errors.size(), 1u);
  const std::string text = U8(recorders[1].errors[0]);
  EXPECT_EQ(Replaced(U8(recorders[0].errors[0]), "out0", "out2"), text);
  EXPECT_NE(text.find("6 of 29 entries could not be restored"), std::string::npos) << text;
  EXPECT_NE(text.find("Error R08"), std::string::npos) << text;
  EXPECT_NE(text.find("A folder that is not empty stands in the way"), std::string::npos) << text;
  // All but the blocked files came back as they were (the folders in their
  // way as they were, with the time and permissions of their making).
  for (TreeSnapshot& tree : trees) {
    for (auto& [path, item] : tree) {
      const auto blocker = expected.find(path);
      if (blocker != expected.end() && blocker->second.mtime == 0) item.mtime = item.perms = 0;
    }
    EXPECT_EQ(FirstDifference(expected, tree), "");
  }
}

// A file that comes to stand where a file goes back after that file's
// scratch file was made (here: at each restore question, at the target of
// the file placed next) is replaced, as one that stood there from the start:
// the source's tree, no error, no scratch file left, with or without workers.
TEST_F(FinishedAhead, FileAppearingInTheTargetsPlaceIsReplaced) {
  // The files of the source present below root (not scratch files).
  const auto filesIn = [&](const fs::path& root) {
    std::set<std::string> files;
    for (const auto& [path, item] : Snapshot(root / "Data")) {
      if (item.kind == 'f' && m_source.count(path) != 0) files.insert("Data/" + path);
    }
    return files;
  };
  // The order of placing, from a run without workers: the files present at
  // each question.
  std::vector<std::set<std::string>> present;
  CallbackRecorder probe;
  probe.atRestoreQuery = [&] { present.push_back(filesIn(m_dir / "probe")); };
  ASSERT_EQ(Restore(0, m_dir / "probe", probe), 1);
  present.push_back(filesIn(m_dir / "probe"));

  std::string summaries[2];
  for (const int threads : {0, 2}) {
    const fs::path target = m_dir / ("out" + std::to_string(threads));
    CallbackRecorder recorder;
    size_t question = 0;
    int intruders = 0;
    recorder.atRestoreQuery = [&] {
      ASSERT_LT(question + 1, present.size());
      for (const std::string& path : present[question + 1]) {
        if (present[question].count(path) != 0) continue;
        WriteFile(target / path, "arrived during the restore");
        ++intruders;
      }
      ++question;
    };
    EXPECT_EQ(Restore(threads, target, recorder), 1);
    EXPECT_EQ(intruders, 25);
    EXPECT_TRUE(recorder.errors.empty()) << (recorder.errors.empty() ? "" : U8(recorder.errors[0]));
    EXPECT_EQ(FirstDifference(m_source, Snapshot(target / "Data")), "");
    summaries[threads / 2] = recorder.Summary();
  }
  EXPECT_EQ(summaries[0], summaries[1]);
}

#ifndef _WIN32
// A write that fails on the finisher's thread (here: beyond the file-size
// limit) is the entry's R14 with its cause, exactly as on the run's own
// thread; that file is not left under its name, the others are restored.
TEST_F(FinishedAhead, FailedWriteIsTheEntrysErrorAsWithoutWorkers) {
  std::string reports[2];
  for (const int threads : {0, 2}) {
    const fs::path target = m_dir / ("out" + std::to_string(threads));
    const fs::path report = m_dir / ("report" + std::to_string(threads));
    ChildSetup setup;
    setup.fileSizeLimit = 256 * 1024;  // below large.bin only
    const ChildOutcome outcome = RunInChild(setup, [&](ChildChecks& check) {
      CallbackRecorder recorder;
      check.Check(Restore(threads, target, recorder) == 0, "the restore succeeded");
      std::ofstream out(report);
      out << recorder.Summary() << "\n";
      for (const auto& error : recorder.errors) out << U8(error) << "\n";
    });
    ASSERT_TRUE(outcome.ran) << outcome.setupFailure;
    EXPECT_FALSE(outcome.crashed) << outcome.status;
    EXPECT_EQ(outcome.failures, "");
    reports[threads / 2] = ReadFile(report);
    TreeSnapshot expected = m_source;
    expected.erase("sub1/large.bin");
    EXPECT_EQ(FirstDifference(expected, Snapshot(target / "Data")), "");
  }
  EXPECT_EQ(Replaced(reports[0], "out0", "out2"), reports[1]);
  EXPECT_NE(reports[1].find("Error R14"), std::string::npos) << reports[1];
  EXPECT_NE(reports[1].find((m_dir / "out2" / "Data" / "sub1" / "large.bin").string()), std::string::npos)
      << reports[1];
}
#endif

}  // namespace
}  // namespace pellum
