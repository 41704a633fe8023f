// The SHA-256 of a sequence of bytes, taken on a thread of its own: the
// feeding thread only copies the bytes into a few bounded chunks, and waits
// only when the hashing is that far behind. From a mark on, a second digest
// (of the tail) is taken of the same bytes, on a second thread when one can
// be started, so the tail costs the feeder no more waiting than one pass.
// With one thread it takes both digests; without a thread (none could be
// started) the bytes are hashed as they are fed.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "digest.h"
#include "stream_codec.h"

namespace pellum {

class CBackgroundDigest {
 public:
  // threads: the most hashing threads to start (0: the feeder hashes; 1:
  // one thread takes both digests; 2: the tail has a thread of its own).
  explicit CBackgroundDigest(unsigned threads = 2) : m_threadsWanted(threads) {}
  // Stops the hashing threads (what they have not hashed is dropped).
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
    bool tail = false;  // fed after the mark
    int pending = 0;    // hashing threads still to take it
  };
  using ChunkPtr = std::shared_ptr<CChunk>;
  void Start();
  void StartTailThread();
  void SendFilling();
  // On a hashing thread: the whole digest (and the tail one too while there
  // is no tail thread), or the tail one alone.
  void HashLoop(bool tailOnly);

  const unsigned m_threadsWanted;
  CSha256 m_whole;  // the whole thread's (or the feeder's without one)
  CSha256 m_tail;   // the tail thread's, or the whole thread's without one
  bool m_tailOn = false;  // the feeder's: the mark was passed
  ByteBuffer m_filling;   // the feeder's chunk being filled

  std::mutex m_mutex;  // the fields below
  std::condition_variable m_changed;
  std::deque<ChunkPtr> m_wholeQueue;
  std::deque<ChunkPtr> m_tailQueue;  // only with a tail thread
  size_t m_unfinished = 0;           // chunks sent and not hashed by all their threads
  std::vector<ByteBuffer> m_spare;
  bool m_closing = false;
  bool m_started = false;
  bool m_tailStarted = false;
  std::thread m_thread;      // the whole digest's
  std::thread m_tailThread;  // the tail digest's
};

}  // namespace pellum
