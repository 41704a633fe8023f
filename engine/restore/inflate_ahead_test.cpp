// A restore that inflates the next files ahead on worker threads writes the
// same tree, sends the same messages and refuses the same damaged stream as
// one that inflates each file when its turn comes: the full restore, and the
// restore of an incremental time point, which reads ahead in every set.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "archive/archive_format.h"
#include "archive/stream_workers.h"
#include "exports.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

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

}  // namespace
}  // namespace pellum
