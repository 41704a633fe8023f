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

// A task of a 1 MiB buffer (a charge of 1 MiB and 4 KiB) that counts its runs.
class CCountedTask : public CAheadTask {
 public:
  explicit CCountedTask(int& runs) : CAheadTask(1u << 20), m_runs(runs) {}
  void Run(CWorkerScratch&) noexcept override { ++m_runs; }

 private:
  int& m_runs;
};

// The reserve for the pieces of a large file holds only while such a file
// is on its way: without one the tasks ahead use the whole budget (7 tasks
// of 8 MiB); with one in the window, the tasks after it leave the reserve
// free (3 of the 4 MiB left); once it is done with, the budget is theirs.
TEST(ReadAheadReserveTest, HeldOnlyWhileAStreamedItemIsOnItsWay) {
  CReadAhead::SetDefaultBudget(8u << 20);
  {
    CStreamWorkers workers(-1, 0);  // tasks run as they are queued
    CReadAhead ahead(workers, 4u << 20);
    using Window = CAheadWindow<int, CCountedTask>;
    Window window(ahead);
    int next = 0, runs = 0;
    const auto pull = [&](Window::Entry& entry) {
      if (next == 40) return false;
      entry.step = next++;
      if (entry.step == 10) {
        entry.inPieces = true;
      } else {
        entry.task = std::make_shared<CCountedTask>(runs);
      }
      return true;
    };
    // Pops n entries in order, taking and dropping their tasks.
    const auto pop = [&](int n) {
      std::vector<int> steps;
      for (int i = 0; i < n; ++i) {
        const Window::Entry entry = window.Pop();
        if (entry.task) ahead.Take(*entry.task);
        if (entry.task || entry.inPieces) steps.push_back(entry.step);
      }
      return steps;
    };
    window.Fill(pull);
    EXPECT_EQ(runs, 7);
    EXPECT_EQ(pop(7), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    window.Fill(pull);  // 7-9, then step 10 holds the reserve
    EXPECT_EQ(runs, 10);
    EXPECT_EQ(pop(3), (std::vector<int>{7, 8, 9}));
    window.Fill(pull);  // 11-13 beside the reserve
    EXPECT_EQ(runs, 13);
    EXPECT_EQ(pop(1), (std::vector<int>{10}));
    window.Fill(pull);  // step 10 done with: 14-17
    EXPECT_EQ(runs, 17);
    EXPECT_EQ(pop(8), (std::vector<int>{11, 12, 13, 14, 15, 16, 17}));
  }
  CReadAhead::SetDefaultBudget(0);
}

}  // namespace
}  // namespace pellum
