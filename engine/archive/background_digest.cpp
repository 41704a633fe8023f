#include "archive/background_digest.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace pellum {

CBackgroundDigest::~CBackgroundDigest() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closing = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void CBackgroundDigest::Start() {
  m_started = true;
  try {
    m_thread = std::thread([this] { HashLoop(); });
  } catch (const std::system_error&) {
    // No thread: the feeder hashes.
  }
}

void CBackgroundDigest::Feed(const void* data, size_t size) {
  if (!m_started) Start();
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    if (m_filling.capacity() < kChunkBytes) m_filling.reserve(kChunkBytes);
    const size_t n = std::min(size, kChunkBytes - m_filling.size());
    const size_t at = m_filling.size();
    m_filling.resize(at + n);
    std::memcpy(m_filling.data() + at, bytes, n);
    bytes += n;
    size -= n;
    if (m_filling.size() == kChunkBytes) SendFilling();
  }
}

void CBackgroundDigest::MarkTail() {
  if (!m_started) Start();
  SendFilling();
  CChunk mark;
  mark.markTail = true;
  Send(std::move(mark));
}

void CBackgroundDigest::SendFilling() {
  if (m_filling.empty()) return;
  CChunk chunk;
  chunk.bytes = std::move(m_filling);
  m_filling = ByteBuffer();
  Send(std::move(chunk));
}

void CBackgroundDigest::Send(CChunk chunk) {
  if (!m_thread.joinable()) {
    Hash(chunk);
    m_filling = std::move(chunk.bytes);
    m_filling.clear();
    return;
  }
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_queue.size() < kMostQueued; });
    m_queue.push_back(std::move(chunk));
    if (!m_spare.empty()) {
      m_filling = std::move(m_spare.back());
      m_spare.pop_back();
    }
  }
  m_changed.notify_all();
}

void CBackgroundDigest::Hash(const CChunk& chunk) {
  if (chunk.markTail) {
    m_tailOn = true;
    return;
  }
  m_whole.Update(chunk.bytes.data(), chunk.bytes.size());
  if (m_tailOn) m_tail.Update(chunk.bytes.data(), chunk.bytes.size());
}

void CBackgroundDigest::HashLoop() {
  for (;;) {
    CChunk chunk;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_changed.wait(lock, [&] { return m_closing || !m_queue.empty(); });
      if (m_closing) return;
      chunk = std::move(m_queue.front());
      m_queue.pop_front();
      m_busy = true;
    }
    Hash(chunk);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_busy = false;
      chunk.bytes.clear();
      if (chunk.bytes.capacity() != 0) m_spare.push_back(std::move(chunk.bytes));
    }
    m_changed.notify_all();
  }
}

void CBackgroundDigest::Finish(Digest& whole, Digest& tail) {
  SendFilling();
  if (m_thread.joinable()) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_queue.empty() && !m_busy; });
  }
  whole = m_whole.Final();
  tail = m_tail.Final();
  m_tailOn = false;
}

}  // namespace pellum
