/*
 * Keeps the read-ahead's budget accounting and buffer pool. TryQueue charges a task and lends it a
 * buffer before submitting it to the workers, and Take waits for the task and unlinks it. The
 * task's destructor then gives back the charge and the buffer through Release. Borrow and Return
 * serve pieces outside tasks, whose bytes HoldPiece counts. Returned buffers stay idle only while
 * charges, piece bytes and idle capacity fit the budget; m_mutex guards these counts, while
 * m_queued and m_files are touched outside the lock. Each read-ahead's peak feeds a process-wide
 * largest peak.
 */
#include "archive/read_ahead.h"

#include <algorithm>
#include <atomic>

namespace pellum {

namespace {
// 0 means kBudgetBytes; each constructor reads it once.
std::atomic<uint64_t> g_defaultBudget{0};
std::atomic<uint64_t> g_largestPeak{0};
}  // namespace

CPooledBuffer& CPooledBuffer::operator=(CPooledBuffer&& other) noexcept {
  if (this != &other) {
    // Any buffer this one holds goes back first; the other is then left empty and without a pool,
    // so its destructor returns nothing.
    if (m_pool) m_pool->Return(*this);
    m_pool = other.m_pool;
    m_bytes = std::move(other.m_bytes);
    m_lent = other.m_lent;
    other.m_pool = nullptr;
    other.m_bytes = ByteBuffer();
    other.m_lent = 0;
  }
  return *this;
}

CPooledBuffer::~CPooledBuffer() {
  if (m_pool) m_pool->Return(*this);
}

CAheadTask::~CAheadTask() {
  // m_ahead is set only by TryQueue, so a task never queued releases no charge here.
  if (m_ahead) m_ahead->Release(m_buffer, m_charge);
}

void CReadAhead::SetDefaultBudget(uint64_t bytes) { g_defaultBudget.store(bytes); }

uint64_t CReadAhead::DefaultBudget() {
  const uint64_t chosen = g_defaultBudget.load();
  return chosen != 0 ? chosen : kBudgetBytes;
}

uint64_t CReadAhead::TakeLargestPeak() { return g_largestPeak.exchange(0); }

CReadAhead::CReadAhead(CStreamWorkers& workers, uint64_t reserve)
    : m_workers(workers),
      m_budget(DefaultBudget()),
      m_reserve(std::min(reserve, m_budget)) {}

CReadAhead::~CReadAhead() {
  // Tasks not yet taken may still be filling their buffers, so each is waited for before the
  // pool's state goes away.
  for (const std::shared_ptr<CAheadTask>& task : m_queued) m_workers.Wait(*task);
  m_queued.clear();
  const uint64_t peak = PeakBytes();
  uint64_t largest = g_largestPeak.load();
  // On failure compare_exchange_weak reloads `largest`; the loop ends once a peak at least this
  // large is stored.
  while (largest < peak && !g_largestPeak.compare_exchange_weak(largest, peak)) {
  }
}

std::vector<ByteBuffer>::iterator CReadAhead::BestIdle(size_t capacity, size_t most) {
  auto best = m_idle.end();
  for (auto it = m_idle.begin(); it != m_idle.end(); ++it) {
    const size_t have = it->capacity();
    // Picks the smallest idle capacity within [capacity, most]; e.g. for a 10 MiB need TryQueue
    // passes most = 21 MiB, so a 30 MiB idle buffer is passed over.
    if (have >= capacity && have <= most && (best == m_idle.end() || have < best->capacity())) best = it;
  }
  return best;
}

CPooledBuffer CReadAhead::Lend(std::vector<ByteBuffer>::iterator idle, size_t capacity) {
  CPooledBuffer buffer;
  buffer.m_pool = this;
  if (idle != m_idle.end()) {
    buffer.m_bytes = std::move(*idle);
    m_idle.erase(idle);
    // The reused buffer's capacity moves from idle to lent bytes; clear keeps the capacity.
    m_idleBytes -= buffer.m_bytes.capacity();
    buffer.m_bytes.clear();
  } else {
    // Idle buffers make room for a new one: what the holders reserved and
    // what lies idle stay within the budget.
    TrimIdle();
    buffer.m_bytes.reserve(capacity);  // address space only: its pages come as they are filled
  }
  // Recording the capacity as lent lets Keep see later growth.
  buffer.m_lent = buffer.m_bytes.capacity();
  m_lentBytes += buffer.m_lent;
  NotePeak();
  return buffer;
}

bool CReadAhead::TryQueue(const std::shared_ptr<CAheadTask>& task) {
  if (task->m_ahead) return true;
  const WString* file = task->ExclusiveFile();
  // Refused before any charge when the queue is full or an earlier queued task holds the same
  // exclusive file.
  if (m_queued.size() >= kMaxTasks || (file && m_files.count(*file) != 0)) return false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An idle buffer serves whatever it holds (its bytes are already
    // counted), unless it is far larger than the need.
    const size_t need = task->m_need;
    const auto idle = need == 0 ? m_idle.end() : BestIdle(need, 2 * need + (1u << 20));
    const uint64_t charge = (idle != m_idle.end() ? idle->capacity() : need) + task->m_extra + kTaskBytes;
    // While the reserve is held, charges may reach only budget minus reserve; e.g. a 72 MiB budget
    // with a 20 MiB reserve leaves 52 MiB for tasks. A reused idle buffer is charged at its full
    // capacity.
    if (m_charged + charge > m_budget - (m_reserveHolds > 0 ? m_reserve : 0)) return false;
    m_charged += charge;
    task->m_charge = charge;
    if (need != 0) task->m_buffer = Lend(idle, need);
  }
  // A second TryQueue of the same task returns true at once without charging again.
  task->m_ahead = this;
  if (file) m_files.insert(*file);
  m_queued.push_back(task);
  m_workers.Submit(task);
  return true;
}

void CReadAhead::Take(CAheadTask& task) {
  if (task.m_ahead != this || task.m_taken) return;
  m_workers.Wait(task);
  task.m_taken = true;
  // erase(find) removes one entry of the multiset, not every entry for that file.
  if (const WString* file = task.ExclusiveFile()) m_files.erase(m_files.find(*file));
  const auto it =
      std::find_if(m_queued.begin(), m_queued.end(), [&](const auto& queued) { return queued.get() == &task; });
  if (it != m_queued.end()) m_queued.erase(it);
}

void CReadAhead::Release(CPooledBuffer& buffer, uint64_t charge) {
  ByteBuffer bytes;
  std::lock_guard<std::mutex> lock(m_mutex);
  // min keeps the count from wrapping below zero.
  m_charged -= std::min(charge, m_charged);
  if (buffer.m_pool == this) Keep(buffer, bytes);
}

void CReadAhead::HoldReserve() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_reserveHolds;
}

void CReadAhead::ReleaseReserve() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_reserveHolds > 0) --m_reserveHolds;
}

bool CReadAhead::HoldPiece(uint64_t bytes, bool first) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A further piece is refused when charges, pieces and this piece exceed the budget; idle bytes
  // are not counted, as TrimIdle frees them on the next Lend.
  if (!first && m_charged + m_pieces + bytes > m_budget) return false;
  m_pieces += bytes;
  return true;
}

void CReadAhead::ReleasePiece(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pieces -= std::min(bytes, m_pieces);
}

void CReadAhead::TrimIdle() {
  // The largest idle buffers go first; the loop stops when none is left, even if charges and
  // pieces alone exceed the budget.
  while (!m_idle.empty() && m_charged + m_pieces + m_idleBytes > m_budget) {
    const auto largest = std::max_element(m_idle.begin(), m_idle.end(), [](const ByteBuffer& a, const ByteBuffer& b) {
      return a.capacity() < b.capacity();
    });
    m_idleBytes -= largest->capacity();
    m_idle.erase(largest);
  }
}

void CReadAhead::NotePeak(uint64_t extra) { m_peak = std::max(m_peak, m_lentBytes + m_idleBytes + extra); }

CPooledBuffer CReadAhead::Borrow(size_t capacity) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The eighth of slack matches what HoldFor allows for.
  return Lend(BestIdle(capacity, capacity + capacity / 8), capacity);
}

void CReadAhead::Return(CPooledBuffer& buffer) {
  if (buffer.m_pool != this) return;
  ByteBuffer bytes;  // freed after the lock when it is not kept
  std::lock_guard<std::mutex> lock(m_mutex);
  Keep(buffer, bytes);
}

void CReadAhead::Keep(CPooledBuffer& buffer, ByteBuffer& dropped) {
  ByteBuffer& bytes = dropped;
  bytes = std::move(buffer.m_bytes);
  buffer.m_bytes = ByteBuffer();
  buffer.m_pool = nullptr;
  // A buffer that grew while lent held more than it was lent with.
  const uint64_t capacity = bytes.capacity();
  // Growth beyond the lent capacity is counted in the peak before the lent bytes drop.
  if (capacity > buffer.m_lent) NotePeak(capacity - buffer.m_lent);
  m_lentBytes -= buffer.m_lent;
  buffer.m_lent = 0;
  // Zero-capacity buffers are never kept; one not kept stays in `dropped` and is freed after the
  // caller's lock is released.
  if (capacity != 0 && m_charged + m_pieces + m_idleBytes + capacity <= m_budget) {
    m_idleBytes += capacity;
    m_idle.push_back(std::move(bytes));
  }
}

uint64_t CReadAhead::PeakBytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_peak;
}

}  // namespace pellum
