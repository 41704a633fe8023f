/*
 * Hashes fed bytes on background threads. Feed copies bytes into `m_filling` until it holds
 * kChunkBytes, and SendFilling passes the chunk to the queues under `m_mutex`; it blocks while
 * kMostQueued chunks are unfinished. HashLoop threads pop chunks, update their digest outside the
 * lock, and recycle the buffers into `m_spare`. MarkTail must come before the bytes the tail
 * digest should cover. Finish sends the partial chunk and waits until no chunk is unfinished
 * before reading either digest.
 */
#include "archive/background_digest.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace pellum {

CBackgroundDigest::~CBackgroundDigest() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The flag is set under the lock so a thread waiting in HashLoop sees it when woken. Threads
    // then return even with chunks still queued.
    m_closing = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
  if (m_tailThread.joinable()) m_tailThread.join();
}

void CBackgroundDigest::Start() {
  // Set even with no thread wanted, so Feed and MarkTail do not call Start again.
  m_started = true;
  if (m_threadsWanted == 0) return;
  try {
    m_thread = std::thread([this] { HashLoop(false); });
  } catch (const std::system_error&) {
    // No thread: the feeder hashes.
  }
}

void CBackgroundDigest::StartTailThread() {
  // Only one tail thread is ever started, and only when a whole-digest thread exists.
  if (m_tailStarted || m_threadsWanted < 2 || !m_thread.joinable()) return;
  m_tailStarted = true;
  try {
    m_tailThread = std::thread([this] { HashLoop(true); });
  } catch (const std::system_error&) {
    // The whole digest's thread takes the tail too.
  }
}

void CBackgroundDigest::Feed(const void* data, size_t size) {
  if (!m_started) Start();
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    if (m_filling.capacity() < kChunkBytes) m_filling.reserve(kChunkBytes);
    // With 1 MiB chunks, feeding 1.5 MiB into an empty buffer fills and sends 1,048,576 bytes,
    // leaving 524,288 in `m_filling`.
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
  // Sending first keeps bytes fed before the mark out of the chunk that will carry the tail flag.
  SendFilling();
  m_tailOn = true;
  StartTailThread();
}

void CBackgroundDigest::SendFilling() {
  if (m_filling.empty()) return;
  if (!m_thread.joinable()) {
    m_whole.Update(m_filling.data(), m_filling.size());
    if (m_tailOn) m_tail.Update(m_filling.data(), m_filling.size());
    m_filling.clear();
    return;
  }
  auto chunk = std::make_shared<CChunk>();
  chunk->bytes = std::move(m_filling);
  m_filling = ByteBuffer();
  // With a tail thread, both queues share the chunk through the shared pointer, and `pending`
  // counts the two threads that must finish it.
  const bool apart = m_tailOn && m_tailThread.joinable();
  chunk->tail = m_tailOn && !apart;
  chunk->pending = apart ? 2 : 1;
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Backpressure: the feeder waits here while kMostQueued chunks are still being hashed.
    m_changed.wait(lock, [&] { return m_unfinished < kMostQueued; });
    ++m_unfinished;
    m_wholeQueue.push_back(chunk);
    if (apart) m_tailQueue.push_back(std::move(chunk));
    // A recycled buffer keeps its capacity, so the next fill needs no allocation.
    if (!m_spare.empty()) {
      m_filling = std::move(m_spare.back());
      m_spare.pop_back();
    }
  }
  m_changed.notify_all();
}

void CBackgroundDigest::HashLoop(bool tailOnly) {
  std::deque<ChunkPtr>& queue = tailOnly ? m_tailQueue : m_wholeQueue;
  for (;;) {
    ChunkPtr chunk;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_changed.wait(lock, [&] { return m_closing || !queue.empty(); });
      // Returns without draining the queue; the unhashed bytes are dropped.
      if (m_closing) return;
      chunk = std::move(queue.front());
      queue.pop_front();
    }
    const ByteBuffer& bytes = chunk->bytes;
    if (tailOnly) {
      m_tail.Update(bytes.data(), bytes.size());
    } else {
      m_whole.Update(bytes.data(), bytes.size());
      if (chunk->tail) m_tail.Update(bytes.data(), bytes.size());
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // Only the last thread to finish a chunk releases it, so its buffer is not cleared while the
      // other thread still reads it.
      if (--chunk->pending == 0) {
        --m_unfinished;
        chunk->bytes.clear();
        if (chunk->bytes.capacity() != 0) m_spare.push_back(std::move(chunk->bytes));
      }
    }
    m_changed.notify_all();
  }
}

void CBackgroundDigest::Finish(Digest& whole, Digest& tail) {
  SendFilling();
  if (m_thread.joinable()) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Once nothing is unfinished, both digests are complete, and the mutex orders the threads'
    // updates before these reads.
    m_changed.wait(lock, [&] { return m_unfinished == 0; });
  }
  whole = m_whole.Final();
  tail = m_tail.Final();
  // The next run starts without a tail until MarkTail is called again.
  m_tailOn = false;
}

}  // namespace pellum
