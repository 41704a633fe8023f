// Reading, hashing and compressing small files ahead of the run thread.
//
// The run thread walks its items in order and, before it stores one, hands
// the next few files (up to kStreamPieceBytes each) to the prefetch; the
// stream workers open each (not shared, as the storing open always was),
// read it whole, take its SHA-256 and compress it into a complete stream in
// memory. The run thread then takes the results one by one in its own order,
// so the set is written exactly as a one-file-at-a-time run writes it, and
// every callback, error and stop question stays on the run thread. What is
// read ahead is bounded: at most kPrefetchBytes of input and kPrefetchFiles
// files at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <set>

#include "../archive/archive_stream.h"
#include "../archive/stream_workers.h"
#include "../platform/platform.h"

namespace pellum {

inline constexpr uint64_t kPrefetchBytes = 48u << 20;
inline constexpr size_t kPrefetchFiles = 512;

// One file read and compressed ahead.
class CFileStreamTask : public CStreamTask {
 public:
  enum class Outcome {
    Stored,       // stream and result hold the file's stream
    OpenFailed,   // openError tells why
    ReadFailed,
    TooLarge,     // grew beyond one piece since it was listed: stream it instead
    CodecFailed,
  };

  CFileStreamTask(WString path, uint64_t expectedSize, platform::FileId id, platform::LinkMode mode)
      : m_path(std::move(path)), m_expectedSize(expectedSize), m_id(id), m_mode(mode) {}
  void Run(CWorkerScratch& scratch) noexcept override;

  const WString& Path() const { return m_path; }
  uint64_t Charge() const { return m_charge; }

  Outcome outcome = Outcome::CodecFailed;
  platform::FileError openError;
  ByteBuffer stream;
  StreamResult result;

 private:
  friend class CFilePrefetch;
  WString m_path;
  uint64_t m_expectedSize;
  platform::FileId m_id;  // the file as listed: another one in its place is not read
  platform::LinkMode m_mode;
  uint64_t m_charge = 0;
};

class CFilePrefetch {
 public:
  explicit CFilePrefetch(CStreamWorkers& workers) : m_workers(workers) {}

  // True when a file of this size is worth reading ahead (a regular file of
  // at most one piece).
  static bool Fits(uint64_t size) { return size <= kStreamPieceBytes; }
  // Starts reading the file ahead; null when the budget is spent for now or
  // the same file is still being read ahead.
  std::shared_ptr<CFileStreamTask> TryQueue(const WString& path, uint64_t size, platform::FileId id,
                                            platform::LinkMode mode);
  // Waits for the task and gives its budget back; its results are then the
  // run thread's to use (or to drop).
  void Take(CFileStreamTask& task);

 private:
  CStreamWorkers& m_workers;
  uint64_t m_bytes = 0;
  size_t m_files = 0;
  // Paths being read ahead: a file met twice (sources inside one another) is
  // read the second time only after the first reading has closed it, as
  // the exclusive opens of a one-file-at-a-time run would allow.
  std::multiset<WString> m_paths;
};

// The run thread's view of its next items: a window of at most kLookahead
// steps pulled in order, the files among them read ahead as the budget
// allows (always in order, so the budget goes to the nearest files first).
template <typename Step>
class CLookahead {
 public:
  static constexpr size_t kLookahead = 1024;

  struct Entry {
    Step step{};
    WString path;                      // the file to read ahead, when wanted
    uint64_t size = 0;                 // its size as listed
    platform::FileId id;               // and its id
    platform::LinkMode mode = platform::LinkMode::NoFollow;
    bool wanted = false;               // a regular file small enough to read ahead
    std::shared_ptr<CFileStreamTask> task;  // its reading, once queued
  };

  explicit CLookahead(CFilePrefetch& prefetch) : m_prefetch(prefetch) {}

  // Pulls further steps with pull(Entry&) -> bool (false: no more) and
  // queues reads for them while the budget allows.
  template <typename Pull>
  void Fill(Pull pull) {
    while (m_settled < m_entries.size()) {
      if (!Settle(m_entries[m_settled])) return;
      ++m_settled;
    }
    while (!m_pulledAll && m_entries.size() < kLookahead) {
      Entry entry;
      if (!pull(entry)) {
        m_pulledAll = true;
        break;
      }
      m_entries.push_back(std::move(entry));
      if (!Settle(m_entries.back())) return;
      ++m_settled;
    }
  }

  bool Empty() const { return m_entries.empty(); }
  // The next entry in order (Fill first).
  Entry Pop() {
    Entry entry = std::move(m_entries.front());
    m_entries.pop_front();
    if (m_settled > 0) --m_settled;
    return entry;
  }

 private:
  bool Settle(Entry& entry) {
    if (!entry.wanted || entry.task) return true;
    entry.task = m_prefetch.TryQueue(entry.path, entry.size, entry.id, entry.mode);
    return entry.task != nullptr;
  }

  CFilePrefetch& m_prefetch;
  std::deque<Entry> m_entries;
  size_t m_settled = 0;  // leading entries whose reading is queued or not wanted
  bool m_pulledAll = false;
};

}  // namespace pellum
