// The run's pool of worker threads: each worker keeps its scratch (a
// compressor of the run's level, made when a task first asks for it, and a
// buffer reused from task to task) and runs tasks from one queue. Tasks never
// call back into the run (no progress, no stop questions, no warnings):
// everything that reaches the caller stays on the run's own thread, which
// waits for the tasks it needs and consumes their results in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "stream_codec.h"

namespace pellum {

// What one worker keeps between its tasks.
class CWorkerScratch {
 public:
  explicit CWorkerScratch(int level) : m_level(level) {}
  // A compressor of the run's level, made on first use.
  CDeflater& Deflater();
  // Bytes a task needs only while it runs (their capacity is kept).
  ByteBuffer& Buffer() { return m_buffer; }

 private:
  int m_level;
  std::unique_ptr<CDeflater> m_deflater;
  ByteBuffer m_buffer;
};

// What a task leaves for the run thread; the run thread reads it only after
// Wait has returned.
class CStreamTask {
 public:
  virtual ~CStreamTask() = default;
  // Runs on a worker (or, without workers, on the caller). Must not throw:
  // a task that cannot finish records its failure for the run thread.
  virtual void Run(CWorkerScratch& scratch) noexcept = 0;

 private:
  friend class CStreamWorkers;
  bool m_done = false;
};

class CStreamWorkers {
 public:
  // threads 0 runs every task on the caller's thread inside Submit.
  CStreamWorkers(int level, unsigned threads);
  // Drops the tasks not yet started and joins the workers (a stop unwinding
  // the run lands here).
  ~CStreamWorkers();
  CStreamWorkers(const CStreamWorkers&) = delete;
  CStreamWorkers& operator=(const CStreamWorkers&) = delete;

  int Level() const { return m_level; }
  unsigned Threads() const { return static_cast<unsigned>(m_threads.size()); }
  // Queues a task; urgent tasks (what the run thread waits for next) run
  // before the others, in the order they came.
  void Submit(std::shared_ptr<CStreamTask> task, bool urgent = false);
  // Blocks until the task has run.
  void Wait(const CStreamTask& task);
  // Runs a submitted task on the calling thread when no worker has started
  // it yet, else waits for it: the caller never waits for a worker that is
  // busy with other work. Only the thread that submits tasks calls this.
  void RunOrWait(CStreamTask& task);

  // The number of workers a run starts: the machine's cores (at most 4), or
  // what SetDefaultThreads chose.
  static unsigned DefaultThreads();
  // Fixes the number of workers of later runs; 0 runs every task on the
  // run's own thread (one file at a time), -1 returns to the machine's count.
  static void SetDefaultThreads(int threads);

 private:
  void WorkerLoop();

  int m_level;
  std::unique_ptr<CWorkerScratch> m_inline;  // the caller's scratch: tasks it runs itself
  std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_finished;
  std::deque<std::shared_ptr<CStreamTask>> m_urgent;
  std::deque<std::shared_ptr<CStreamTask>> m_queue;
  bool m_closing = false;
  std::vector<std::thread> m_threads;
};

}  // namespace pellum
