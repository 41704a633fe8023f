// The run thread never waits for a worker busy with other work when it
// could do a task itself: RunOrWait runs a task no worker has started on the
// caller, and waits for one a worker has.
#include "archive/stream_workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace pellum {
namespace {

// Notes the thread it ran on; blocks until `release` is ready when given one.
class CNotingTask : public CStreamTask {
 public:
  explicit CNotingTask(std::shared_future<void> release = {}) : m_release(std::move(release)) {}
  void Run(CWorkerScratch&) noexcept override {
    ranOn = std::this_thread::get_id();
    started = true;
    if (m_release.valid()) m_release.wait();
    finished = true;
  }
  std::thread::id ranOn;
  std::atomic<bool> started{false};
  std::atomic<bool> finished{false};

 private:
  std::shared_future<void> m_release;
};

void WaitUntil(const std::atomic<bool>& flag) {
  while (!flag) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(StreamWorkers, RunOrWaitRunsAQueuedTaskHereAndWaitsForAStartedOne) {
  CStreamWorkers workers(-1, 1);
  std::promise<void> release;
  const auto busy = std::make_shared<CNotingTask>(release.get_future().share());
  workers.Submit(busy, true);
  WaitUntil(busy->started);

  // The one worker is busy: a task queued behind it (urgent or not) runs on
  // the caller, and counts as done for Wait.
  for (const bool urgent : {true, false}) {
    const auto queued = std::make_shared<CNotingTask>();
    workers.Submit(queued, urgent);
    workers.RunOrWait(*queued);
    EXPECT_TRUE(queued->finished);
    EXPECT_EQ(queued->ranOn, std::this_thread::get_id());
    workers.Wait(*queued);
  }

  // A task the worker has started is waited for, not run a second time.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.set_value();
  });
  workers.RunOrWait(*busy);
  EXPECT_TRUE(busy->finished);
  EXPECT_NE(busy->ranOn, std::this_thread::get_id());
  releaser.join();

  // The worker goes on with later tasks.
  const auto later = std::make_shared<CNotingTask>();
  workers.Submit(later);
  workers.Wait(*later);
  EXPECT_NE(later->ranOn, std::this_thread::get_id());
}

TEST(StreamWorkers, WithoutWorkersTasksRunInSubmitAndRunOrWaitReturns) {
  CStreamWorkers workers(-1, 0);
  const auto task = std::make_shared<CNotingTask>();
  workers.Submit(task);
  EXPECT_TRUE(task->finished);
  workers.RunOrWait(*task);
  EXPECT_EQ(task->ranOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace pellum
