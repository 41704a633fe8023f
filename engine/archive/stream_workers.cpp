/*
 * Runs stream tasks either on a pool of worker threads or, with zero threads, on the submitting
 * thread inside Submit. Every queue, the m_closing flag and each task's m_done are guarded by
 * m_mutex. Workers wait on m_work for tasks, and Wait and RunOrWait wait on m_finished for m_done.
 * RunOrWait can pull a still-queued task back out and run it on the caller.
 */
#include "archive/stream_workers.h"

#include <algorithm>
#include <atomic>

namespace pellum {

CDeflater& CWorkerScratch::Deflater() {
  // Made on the first call only, so a task that never compresses costs no compressor.
  if (!m_deflater) m_deflater = std::make_unique<CDeflater>(m_level);
  return *m_deflater;
}

CStreamWorkers::CStreamWorkers(int level, unsigned threads) : m_level(level) {
  // With no threads, m_inline is made here and m_threads stays empty, which is how Submit chooses
  // to run the task at once.
  if (threads == 0) {
    m_inline = std::make_unique<CWorkerScratch>(level);
    return;
  }
  for (unsigned i = 0; i < threads; ++i) m_threads.emplace_back([this] { WorkerLoop(); });
}

CStreamWorkers::~CStreamWorkers() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closing = true;
    // Queued tasks are dropped, not run. A worker already inside Run finishes that task, then sees
    // m_closing and returns.
    m_queue.clear();
    m_urgent.clear();
  }
  m_work.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

namespace {
std::atomic<int> g_defaultThreads{-1};
}  // namespace

unsigned CStreamWorkers::DefaultThreads() {
  const int chosen = g_defaultThreads.load();
  // Any negative value, such as the -1 that resets, falls through to the machine count.
  // hardware_concurrency may report 0, which the clamp turns into 1.
  if (chosen >= 0) return static_cast<unsigned>(chosen);
  return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

void CStreamWorkers::SetDefaultThreads(int threads) { g_defaultThreads.store(threads); }

void CStreamWorkers::Submit(std::shared_ptr<CStreamTask> task, bool urgent) {
  if (m_threads.empty()) {
    task->Run(*m_inline);
    // No lock is taken: without workers only this thread touches m_done.
    task->m_done = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (urgent) {
      m_urgent.push_back(std::move(task));
    } else {
      m_queue.push_back(std::move(task));
    }
  }
  m_work.notify_one();
}

void CStreamWorkers::Wait(const CStreamTask& task) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_finished.wait(lock, [&] { return task.m_done; });
}

void CStreamWorkers::RunOrWait(CStreamTask& task) {
  std::shared_ptr<CStreamTask> here;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The urgent queue is searched first. A task found in neither queue is running on a worker or
    // already done, so the caller waits for it.
    for (auto* queue : {&m_urgent, &m_queue}) {
      const auto it = std::find_if(queue->begin(), queue->end(),
                                   [&](const std::shared_ptr<CStreamTask>& queued) { return queued.get() == &task; });
      if (it == queue->end()) continue;
      here = std::move(*it);
      queue->erase(it);
      break;
    }
    if (!here) {
      m_finished.wait(lock, [&] { return task.m_done; });
      return;
    }
  }
  // With workers, m_inline stays null until the caller first takes a task here.
  if (!m_inline) m_inline = std::make_unique<CWorkerScratch>(m_level);
  here->Run(*m_inline);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    here->m_done = true;
  }
  m_finished.notify_all();
}

void CStreamWorkers::WorkerLoop() {
  CWorkerScratch scratch(m_level);
  for (;;) {
    std::shared_ptr<CStreamTask> task;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_work.wait(lock, [&] { return m_closing || !m_urgent.empty() || !m_queue.empty(); });
      if (m_closing) return;
      // Urgent tasks always go first; within each deque the order is first in, first out.
      auto& queue = m_urgent.empty() ? m_queue : m_urgent;
      task = std::move(queue.front());
      queue.pop_front();
    }
    task->Run(scratch);
    {
      // The worker lets go of the task as it marks it done: whoever waited
      // for it holds the last reference and destroys it on its own thread.
      std::lock_guard<std::mutex> lock(m_mutex);
      task->m_done = true;
      task.reset();
    }
    m_finished.notify_all();
  }
}

}  // namespace pellum
