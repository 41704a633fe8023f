// The SHA-256 of a sequence of bytes, taken on a thread of its own: the
// feeding thread only copies the bytes into a few bounded chunks, and waits
// only when the hashing thread is that far behind. From a mark on, a second
// digest (of the tail) is taken of the same bytes. Without a thread (none
// could be started) the bytes are hashed as they are fed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "digest.h"
#include "stream_codec.h"

namespace pellum {

class CBackgroundDigest {
 public:
  CBackgroundDigest() = default;
  // Stops the hashing thread (what it has not hashed is dropped).
  ~CBackgroundDigest();
  CBackgroundDigest(const CBackgroundDigest&) = delete;
  CBackgroundDigest& operator=(const CBackgroundDigest&) = delete;

  void Feed(const void* data, size_t size);
  // The tail digest takes the bytes fed from here on.
  void MarkTail();
  // Both digests, once every byte fed is hashed (the tail one of nothing
  // when no mark was set). Feeding afterwards starts both afresh.
  void Finish(Digest& whole, Digest& tail);

  static constexpr size_t kChunkBytes = 1u << 20;
  static constexpr size_t kMostQueued = 4;  // chunks on their way at once

 private:
  struct CChunk {
    ByteBuffer bytes;
    bool markTail = false;  // no bytes: the tail starts here
  };
  void Start();
  void Send(CChunk chunk);  // waits while kMostQueued are on their way
  void SendFilling();
  void Hash(const CChunk& chunk);  // on the hashing thread (or the feeder without one)
  void HashLoop();

  CSha256 m_whole;
  CSha256 m_tail;
  bool m_tailOn = false;  // the hashing side's: the mark was passed
  ByteBuffer m_filling;   // the feeder's chunk being filled

  std::mutex m_mutex;  // the fields below
  std::condition_variable m_changed;
  std::deque<CChunk> m_queue;
  std::vector<ByteBuffer> m_spare;
  bool m_busy = false;  // the hashing thread holds a chunk
  bool m_closing = false;
  bool m_started = false;
  std::thread m_thread;
};

}  // namespace pellum
