/*
 * Runs one finishing job at a time on a worker thread started with the first job, handing it over
 * through m_job under one mutex. A single condition variable signals both a new job and a finished
 * one. Wait and the destructor block until m_job is cleared.
 */
#include "restore/file_finisher.h"

namespace pellum {

CFileFinisher::~CFileFinisher() {
  if (!m_thread.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return !m_job; });
    m_closing = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void CFileFinisher::Start(std::function<void()> job) {
  if (!m_ownThread) {
    job();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_job = std::move(job);
  }
  if (m_thread.joinable()) {
    m_changed.notify_all();
    return;
  }
  try {
    m_thread = std::thread([this] { Loop(); });
  } catch (...) {
    // No thread to be had: this job and the later ones run here.
    std::function<void()> here;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      here = std::move(m_job);
      m_job = nullptr;
    }
    m_ownThread = false;
    here();
  }
}

void CFileFinisher::Wait() {
  if (!m_thread.joinable()) return;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [&] { return !m_job; });
}

void CFileFinisher::Loop() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    // Wakes for a job or for closing. The destructor sets closing only after m_job is empty, so no
    // started job is dropped.
    m_changed.wait(lock, [&] { return m_job || m_closing; });
    if (!m_job) return;
    lock.unlock();
    m_job();
    lock.lock();
    m_job = nullptr;
    m_changed.notify_all();
  }
}

}  // namespace pellum
