// The run's one read-ahead: work on the items after the one in hand, done on
// the run's stream workers (CStreamWorkers) within one byte budget per run,
// and the buffers that work fills, reused from item to item.
//
// Every run that reads ahead goes through it: a backup reads, hashes and
// compresses the next small files (and compresses the pieces of the large
// file in hand), classification hashes the files whose digests decide, a
// restore (full, incremental or differential) inflates the next streams. The
// run thread pulls its items in order into a window (CAheadWindow), queues
// the work of each as the budget allows — always in order, so the budget goes
// to the nearest items first — and takes the results in the same order;
// every callback, error and stop question stays on the run thread.
//
// The budget counts the pooled buffers that results are handed over in: what
// a queued task may hold until it is taken (its charge), the pieces of the
// file in hand, and the idle buffers kept for reuse. A backup keeps a reserve
// of the budget for the pieces of a large file while one is on its way (in
// the window or in hand), so the files ahead never starve it; between large
// files the files ahead have the whole budget. Beyond the budget each worker
// keeps its own scratch (CWorkerScratch), fixed for the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "../platform/platform.h"
#include "stream_codec.h"
#include "stream_workers.h"

namespace pellum {

class CReadAhead;

// A buffer lent by the read-ahead; it goes back to the pool when it is
// destroyed (or given back early with CReadAhead::Return).
class CPooledBuffer {
 public:
  CPooledBuffer() = default;
  CPooledBuffer(CPooledBuffer&& other) noexcept { *this = std::move(other); }
  CPooledBuffer& operator=(CPooledBuffer&& other) noexcept;
  ~CPooledBuffer();
  CPooledBuffer(const CPooledBuffer&) = delete;
  CPooledBuffer& operator=(const CPooledBuffer&) = delete;

  ByteBuffer& Bytes() { return m_bytes; }
  const ByteBuffer& Bytes() const { return m_bytes; }

 private:
  friend class CReadAhead;
  CReadAhead* m_pool = nullptr;
  ByteBuffer m_bytes;
  uint64_t m_lent = 0;  // its capacity when lent
};

// Work done ahead for one item, into at most one pooled buffer. The run
// thread reads its results only after CReadAhead::Take has returned.
class CAheadTask : public CStreamTask {
 public:
  // bufferBytes: the capacity of the buffer the task fills (0: none); the
  // buffer is lent to it when it is queued. extraBytes: what the task keeps
  // elsewhere while it runs (in its worker's scratch), charged too so that
  // the work ahead stays within the budget as a whole.
  explicit CAheadTask(size_t bufferBytes, uint64_t extraBytes = 0) : m_need(bufferBytes), m_extra(extraBytes) {}
  // Gives the buffer and the charge back once the task is gone.
  ~CAheadTask() override;
  size_t BufferBytes() const { return m_need; }
  // What the task holds of the budget once queued: its buffer's capacity,
  // its extra bytes and kTaskBytes.
  uint64_t Charge() const { return m_charge; }
  // The file the task opens exclusively, if any: the same file met again is
  // read only after the earlier task was taken, as the exclusive opens of a
  // one-file-at-a-time run would allow.
  virtual const WString* ExclusiveFile() const { return nullptr; }

 protected:
  // The task's buffer (empty when lent, of at least BufferBytes() capacity).
  ByteBuffer& Buffer() { return m_buffer.Bytes(); }
  const ByteBuffer& Buffer() const { return m_buffer.Bytes(); }

 private:
  friend class CReadAhead;
  size_t m_need;
  uint64_t m_extra;
  uint64_t m_charge = 0;
  CReadAhead* m_ahead = nullptr;  // once queued
  bool m_taken = false;
  CPooledBuffer m_buffer;
};

class CReadAhead {
 public:
  static constexpr uint64_t kBudgetBytes = 72u << 20;
  static constexpr size_t kMaxTasks = 1024;
  // Bytes that every task costs besides its buffers, so that a run of empty
  // files is bounded too.
  static constexpr uint64_t kTaskBytes = 4096;

  // reserve: bytes of the budget the tasks ahead do not take while it is
  // held (HoldReserve): room for the pieces of an item streamed in pieces
  // (HoldPiece). The workers must outlive the read-ahead.
  explicit CReadAhead(CStreamWorkers& workers, uint64_t reserve = 0);
  // Waits for the tasks still under way (they may use what the caller owns).
  // Tasks and buffers of a read-ahead do not outlive it.
  ~CReadAhead();
  CReadAhead(const CReadAhead&) = delete;
  CReadAhead& operator=(const CReadAhead&) = delete;

  CStreamWorkers& Workers() { return m_workers; }
  // The byte budget of this run.
  uint64_t Budget() const { return m_budget; }

  // Keeps the reserve out of the tasks' reach while at least one holder
  // (an item on its way that is streamed in pieces) holds it. Tasks queued
  // before it stay; they are taken before that item's turn comes.
  void HoldReserve();
  void ReleaseReserve();

  // True when the task can ever be queued (also while the reserve is held).
  bool Admits(const CAheadTask& task) const { return task.m_need + task.m_extra + kTaskBytes <= m_budget - m_reserve; }
  // Lends the task its buffer (an idle one of the pool when one fits, else a
  // new one) and queues it, when its charge fits what the tasks ahead may
  // still hold and no earlier task holds its file; false leaves it unqueued.
  bool TryQueue(const std::shared_ptr<CAheadTask>& task);
  // Waits for a queued task; its results are then the caller's. Its charge
  // stays held until the task (and its buffer) is destroyed. A task never
  // queued is left alone.
  void Take(CAheadTask& task);

  // The pieces of the item in hand: bytes held while a piece is under way.
  // The first piece of an item is always allowed (the item must go on);
  // further ones while the budget allows.
  bool HoldPiece(uint64_t bytes, bool first);
  void ReleasePiece(uint64_t bytes);

  // What holding a buffer asked for with `bytes` may cost (Borrow may lend
  // one up to an eighth larger).
  static uint64_t HoldFor(uint64_t bytes) { return bytes + bytes / 8 + kTaskBytes; }
  // A pooled buffer of at least `capacity` bytes (empty), at most an eighth
  // larger; any thread. The caller holds its bytes (HoldPiece).
  CPooledBuffer Borrow(size_t capacity);
  // Gives a buffer back for reuse (kept while the budget allows, else
  // freed); any thread.
  void Return(CPooledBuffer& buffer);

  // The most bytes the pool's buffers (lent or idle) ever took at once.
  uint64_t PeakBytes() const;
  // The largest PeakBytes of the read-aheads ended since the last call (a
  // run's own is out of reach of its caller); the figure starts again at 0.
  static uint64_t TakeLargestPeak();

  // The budget of later runs; 0 returns to kBudgetBytes (tests use a small one).
  static void SetDefaultBudget(uint64_t bytes);
  static uint64_t DefaultBudget();

 private:
  friend class CAheadTask;
  // A task's end: its buffer back and its charge released at once.
  void Release(CPooledBuffer& buffer, uint64_t charge);
  // Takes a returned buffer into the idle ones when the budget allows, else
  // leaves it in `dropped` to be freed; m_mutex held.
  void Keep(CPooledBuffer& buffer, ByteBuffer& dropped);
  // The idle buffer that best holds `capacity` (no larger than `most`), or
  // m_idle.end(); m_mutex held.
  std::vector<ByteBuffer>::iterator BestIdle(size_t capacity, size_t most);
  // Lends `bytes` (an idle buffer) or a new buffer of `capacity`; m_mutex held.
  CPooledBuffer Lend(std::vector<ByteBuffer>::iterator idle, size_t capacity);
  // Frees idle buffers until what is held fits the budget; m_mutex held.
  void TrimIdle();
  void NotePeak(uint64_t extra = 0);  // m_mutex held

  CStreamWorkers& m_workers;
  const uint64_t m_budget;
  const uint64_t m_reserve;
  std::vector<std::shared_ptr<CAheadTask>> m_queued;  // queued and not yet taken
  std::multiset<WString> m_files;                     // files of queued tasks opened exclusively

  mutable std::mutex m_mutex;  // the fields below
  uint64_t m_charged = 0;      // charges of queued tasks
  uint64_t m_pieces = 0;       // bytes held by pieces of the item in hand
  size_t m_reserveHolds = 0;   // holders of the reserve
  std::vector<ByteBuffer> m_idle;
  uint64_t m_idleBytes = 0;
  uint64_t m_lentBytes = 0;  // capacities of the buffers lent, as lent
  uint64_t m_peak = 0;
};

// The run thread's view of its next items: at most kWindow steps pulled in
// order; the work of each (a task made by the pull) is queued on the
// read-ahead as its budget allows, always in order.
template <typename Step, typename Task = CAheadTask>
class CAheadWindow {
 public:
  static constexpr size_t kWindow = CReadAhead::kMaxTasks;

  struct Entry {
    Step step{};
    std::shared_ptr<Task> task;  // the work ahead; null when none (or not queued, once popped)
    // The step's item is streamed in pieces in its turn: the read-ahead's
    // reserve is held for it from its pull until the caller is done with it.
    bool inPieces = false;
  };

  explicit CAheadWindow(CReadAhead& ahead) : m_ahead(ahead) {}
  ~CAheadWindow() {
    for (const Entry& entry : m_entries) {
      if (entry.inPieces) m_ahead.ReleaseReserve();
    }
    LetGoOfHand();
  }
  CAheadWindow(const CAheadWindow&) = delete;
  CAheadWindow& operator=(const CAheadWindow&) = delete;

  // Pulls further steps with pull(Entry&) -> bool (false: no more), which
  // sets entry.task when the step wants work ahead (or entry.inPieces when
  // its item will be streamed in pieces), and queues that work while the
  // budget allows. The entry popped before is done with.
  template <typename Pull>
  void Fill(Pull pull) {
    LetGoOfHand();
    while (m_settled < m_entries.size()) {
      if (!Settle(m_entries[m_settled])) return;
      ++m_settled;
    }
    while (!m_pulledAll && m_entries.size() < kWindow) {
      Entry entry;
      if (!pull(entry)) {
        m_pulledAll = true;
        break;
      }
      if (entry.task && !m_ahead.Admits(*entry.task)) {
        entry.task.reset();
        entry.inPieces = true;
      }
      if (entry.inPieces) m_ahead.HoldReserve();
      m_entries.push_back(std::move(entry));
      if (!Settle(m_entries.back())) return;
      ++m_settled;
    }
  }

  bool Empty() const { return m_entries.empty(); }
  // The next entry in order (Fill first); its task, when it has one, was
  // queued and is the caller's to Take.
  Entry Pop() {
    LetGoOfHand();
    Entry entry = std::move(m_entries.front());
    m_inHand = entry.inPieces;
    m_entries.pop_front();
    if (m_settled > 0) {
      --m_settled;
    } else {
      entry.task.reset();  // its work never started: the caller does it in its turn
    }
    return entry;
  }

 private:
  bool Settle(Entry& entry) { return !entry.task || m_ahead.TryQueue(entry.task); }
  void LetGoOfHand() {
    if (m_inHand) m_ahead.ReleaseReserve();
    m_inHand = false;
  }

  CReadAhead& m_ahead;
  std::deque<Entry> m_entries;
  size_t m_settled = 0;  // leading entries whose work is queued or not wanted
  bool m_pulledAll = false;
  bool m_inHand = false;  // the entry popped last holds the reserve
};

}  // namespace pellum
