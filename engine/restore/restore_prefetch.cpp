/*
 * Keeps a sliding window of inflate tasks for the entries just after the one being restored and
 * hands each finished task to its entry's restore. Fill drops passed entries and queues new tasks
 * within both budgets, Take waits for one task, and RestoreFile passes its content on only when
 * inflation completed. The deque, m_first, m_next and m_bytes stay in step through these methods.
 */
#include "restore/restore_prefetch.h"

#include <optional>

#include "archive/archive_stream.h"
#include "archive/digest.h"
#include "archive/entry_restore.h"

namespace pellum {

CInflateTask::CInflateTask(const platform::CFile& archive, const ArchiveEntry& entry)
    : m_archive(archive), m_offset(entry.dataOffset), m_storedSize(entry.storedSize), m_fileSize(entry.fileSize) {
  // The charge counts stored and inflated bytes held together plus a fixed margin, so even an
  // empty file costs 4096 toward kAheadBytes.
  charge = m_storedSize + m_fileSize + 4096;
}

void CInflateTask::Run(CDeflater&) noexcept {
  try {
    ByteBuffer stored(static_cast<size_t>(m_storedSize));
    // On a failed read inflated stays false, and RestoreFile then hands no content on.
    if (!m_archive.ReadExactAt(m_offset, stored.data(), stored.size())) return;
    content.resize(static_cast<size_t>(m_fileSize));
    if (!InflateWholeStream(stored.data(), stored.size(), content.data(), content.size())) {
      content = ByteBuffer();
      return;
    }
    digest = Sha256Of(content.data(), content.size());
    inflated = true;
  } catch (...) {
    content = ByteBuffer();
    inflated = false;
  }
}

void CRestorePrefetch::Fill(size_t current) {
  // Entries before `current` are done with.
  while (m_first < current && !m_tasks.empty()) {
    if (m_tasks.front()) m_bytes -= m_tasks.front()->charge;
    m_tasks.pop_front();
    ++m_first;
  }
  // An empty window restarts at current, or at m_next when that is further on, so passed entries
  // are never queued.
  if (m_tasks.empty()) m_first = m_next = std::max(m_next, current);
  while (m_next < m_entries.size() && m_next - m_first < kAheadEntries) {
    const ArchiveEntry& entry = *m_entries[m_next];
    std::shared_ptr<CInflateTask> task;
    if (!entry.IsFolder() && !entry.IsLink() && InflatesWhole(entry.storedSize, entry.fileSize)) {
      task = std::make_shared<CInflateTask>(m_archive, entry);
      // A first task is taken even when larger than kAheadBytes on its own; otherwise the loop
      // stops without advancing m_next, so this entry is tried again on the next call.
      if (m_bytes > 0 && m_bytes + task->charge > kAheadBytes) return;
      m_bytes += task->charge;
      m_workers.Submit(task);
    }
    // Entries not inflated ahead keep a null slot, so an entry's slot stays at its index minus
    // m_first.
    m_tasks.push_back(std::move(task));
    ++m_next;
  }
}

CRestorePrefetch::~CRestorePrefetch() {
  for (const std::shared_ptr<CInflateTask>& task : m_tasks) {
    if (task) m_workers.Wait(*task);
  }
}

bool CRestorePrefetch::RestoreFile(size_t current, const WString& targetFolder, bool sourceNamesClash,
                                   const StopCheck& stop, WString& errorText) {
  const std::shared_ptr<CInflateTask> task = Take(current);
  std::optional<PreparedContent> prepared;
  if (task && task->inflated) prepared.emplace(PreparedContent{task->content, task->digest});
  return RestoreFileEntry(errorText, targetFolder, m_archive, *m_entries[current], sourceNamesClash, stop,
                          prepared ? &*prepared : nullptr);
}

std::shared_ptr<CInflateTask> CRestorePrefetch::Take(size_t current) {
  Fill(current);
  if (current < m_first || current >= m_next) return nullptr;
  std::shared_ptr<CInflateTask>& slot = m_tasks[current - m_first];
  std::shared_ptr<CInflateTask> task = std::move(slot);
  if (task) {
    m_workers.Wait(*task);
    // The slot is left null, so Fill does not subtract this charge again when it pops the slot.
    m_bytes -= task->charge;
  }
  return task;
}

}  // namespace pellum
