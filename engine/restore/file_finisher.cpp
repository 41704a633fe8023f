#include "restore/file_finisher.h"

namespace pellum {

namespace {
// Looks at the state (giving the processor to any other thread in between)
// before sleeping: with the other side running, a change usually comes
// within this many looks, and the sleep and wake-up it saves cost more.
constexpr int kLooksBeforeSleep = 64;
}  // namespace

CFileFinisher::~CFileFinisher() {
  if (!m_thread.joinable()) return;
  AwaitChange(kJob);
  Set(kClosing);
  m_thread.join();
}

void CFileFinisher::Set(State state) {
  m_state.store(state);
  if (m_sleepers.load() > 0) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changed.notify_all();
  }
}

void CFileFinisher::AwaitChange(State state) {
  for (int look = 0; look < kLooksBeforeSleep; ++look) {
    if (m_state.load() != state) return;
    std::this_thread::yield();
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  ++m_sleepers;
  m_changed.wait(lock, [&] { return m_state.load() != state; });
  --m_sleepers;
}

void CFileFinisher::Start(std::function<void()> job) {
  if (!m_ownThread) {
    job();
    return;
  }
  m_job = std::move(job);
  if (!m_thread.joinable()) {
    try {
      m_thread = std::thread([this] { Loop(); });
    } catch (...) {
      // No thread to be had: this job and the later ones run here.
      m_ownThread = false;
      std::function<void()> here = std::move(m_job);
      m_job = nullptr;
      here();
      return;
    }
  }
  Set(kJob);
}

void CFileFinisher::Wait() {
  if (m_thread.joinable()) AwaitChange(kJob);
}

void CFileFinisher::Loop() {
  for (;;) {
    AwaitChange(kIdle);
    if (m_state.load() != kJob) return;
    m_job();
    m_job = nullptr;
    Set(kIdle);
  }
}

}  // namespace pellum
