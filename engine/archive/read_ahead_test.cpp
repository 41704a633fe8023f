// A run's read-ahead never holds more than its budget: its pooled buffers
// (lent or idle) stay within it in every kind of run, with a budget far
// smaller than what the runs would read ahead if they could, and the runs
// still store and restore every byte.
#include "archive/read_ahead.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "archive/archive_stream.h"
#include "exports.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace pellum {
namespace {

namespace fs = std::filesystem;
using namespace tarnwell_testing;

class ReadAheadBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CStreamWorkers::SetDefaultThreads(2);
    CReadAhead::TakeLargestPeak();
  }
  void TearDown() override {
    CStreamWorkers::SetDefaultThreads(-1);
    CReadAhead::SetDefaultBudget(0);
  }

  // A file of half text-like, half random content, sized at random up to
  // `most` bytes, with a whole-second time (as set files keep times).
  void Write(const fs::path& path, size_t most) {
    std::string content(m_random() % most, '\0');
    for (size_t i = 0; i < content.size(); ++i) {
      content[i] = static_cast<char>(i % 2 == 0 ? 'a' + m_random() % 5 : m_random());
    }
    WriteFile(path, content);
    SetTime(path, 1600000000 + static_cast<int64_t>(m_random() % 1000));
  }

  // Runs with the given budget; the largest pool any read-ahead of the run
  // held must lie within it, and something must have been read ahead.
  void ExpectWithin(uint64_t budget, const std::function<int()>& run, const char* what) {
    SCOPED_TRACE(what);
    CReadAhead::SetDefaultBudget(budget);
    ASSERT_EQ(run(), 1);
    const uint64_t peak = CReadAhead::TakeLargestPeak();
    EXPECT_GT(peak, 0u);
    EXPECT_LE(peak, budget);
  }

  std::mt19937 m_random{11};
  TempDir m_dir{"read-ahead-budget"};
};

TEST_F(ReadAheadBudgetTest, EveryRunStaysWithinItsBudget) {
  const fs::path data = m_dir / "src" / "Data";
  const auto file = [&](int i) { return data / ("sub" + std::to_string(i % 5)) / ("f" + std::to_string(i)); };
  const auto settle = [&] {
    for (int i = 0; i < 5; ++i) SetTime(data / ("sub" + std::to_string(i)), 1600100000);
    SetTime(data, 1600200000);
  };
  // About 36 MiB of small and medium files, and a large file of three pieces.
  for (int i = 0; i < 120; ++i) Write(file(i), 600u << 10);
  WriteFile(data / "large.bin", std::string(2 * kStreamPieceBytes + 1234, 'L'));
  SetTime(data / "large.bin", 1600000000);
  settle();
  fs::create_directories(m_dir / "dest");
  SaveTestProfile(u"Budget", {data}, m_dir / "dest", 1, 1, 1);

  // A backup keeps room for one piece of the file in hand; 2 MiB is left
  // for the files ahead.
  const uint64_t backupBudget = PieceCharge() + (2u << 20);
  ExpectWithin(backupBudget, [] { return RunBackup(u"Budget", nullptr, nullptr); }, "full backup");
  for (int i = 0; i < 120; i += 4) Write(file(i), 600u << 10);
  settle();
  ExpectWithin(backupBudget, [] { return RunBackup(u"Budget", nullptr, nullptr); }, "incremental backup");
  const TreeSnapshot source = Snapshot(data);

  const auto restore = [&](const char* set, const char* folder) {
    fs::create_directories(m_dir / folder);
    const std::u16string setPath = U16((m_dir / "dest" / set).string());
    const std::u16string target = U16((m_dir / folder).string());
    return RunRestore(u"Budget", setPath.c_str(), target.c_str(), nullptr, nullptr);
  };
  ExpectWithin(1u << 20, [&] { return restore("Budget_inc_c1_s2.twa", "chain"); }, "chain restore");
  EXPECT_EQ(FirstDifference(source, Snapshot(m_dir / "chain" / "Data")), "");
  ExpectWithin(1u << 20, [&] { return restore("Budget_full_c1_s1.twa", "full"); }, "full restore");
  EXPECT_TRUE(fs::exists(m_dir / "full" / "Data" / "large.bin"));
}

}  // namespace
}  // namespace pellum
