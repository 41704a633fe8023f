#include "restore/inflate_ahead.h"

#include <optional>

#include "archive/archive_stream.h"
#include "archive/digest.h"
#include "archive/entry_restore.h"

namespace pellum {

CInflateTask::CInflateTask(const platform::CFile& archive, const ArchiveEntry& entry)
    : CAheadTask(static_cast<size_t>(entry.fileSize), entry.storedSize),
      m_archive(archive),
      m_offset(entry.dataOffset),
      m_storedSize(entry.storedSize),
      m_fileSize(entry.fileSize) {}

void CInflateTask::Run(CWorkerScratch& scratch) noexcept {
  try {
    ByteBuffer& stored = scratch.Buffer();
    stored.resize(static_cast<size_t>(m_storedSize));
    if (!m_archive.ReadExactAt(m_offset, stored.data(), stored.size())) return;
    ByteBuffer& content = Buffer();
    content.resize(static_cast<size_t>(m_fileSize));
    if (!InflateWholeStream(stored.data(), stored.size(), content.data(), content.size())) return;
    digest = Sha256Of(content.data(), content.size());
    inflated = true;
  } catch (...) {
    inflated = false;
  }
}

CInflateAhead::~CInflateAhead() {
  while (!m_window.Empty()) {
    const auto entry = m_window.Pop();
    if (entry.task) m_ahead.Take(*entry.task);
  }
}

std::shared_ptr<CInflateTask> CInflateAhead::Take(size_t current) {
  m_window.Fill([&](CAheadWindow<size_t, CInflateTask>::Entry& entry) {
    if (m_pulled == m_entries.size()) return false;
    entry.step = m_pulled;
    const ArchiveEntry& next = *m_entries[m_pulled++];
    if (!next.IsFolder() && !next.IsLink() && InflatesWhole(next.storedSize, next.fileSize)) {
      entry.task = std::make_shared<CInflateTask>(m_archive, next);
    }
    return true;
  });
  while (!m_window.Empty()) {
    auto entry = m_window.Pop();
    if (entry.task) m_ahead.Take(*entry.task);
    if (entry.step == current) return std::move(entry.task);
    if (entry.step > current) break;  // not in order: nothing of it was kept
  }
  return nullptr;
}

bool CInflateAhead::RestoreFile(size_t current, CRestoreTarget& target, const StopCheck& stop,
                                WString& errorText) {
  const std::shared_ptr<CInflateTask> task = Take(current);
  std::optional<PreparedContent> prepared;
  if (task && task->inflated) prepared.emplace(PreparedContent{task->Content(), task->digest});
  return RestoreFileEntry(errorText, target, m_archive, *m_entries[current], stop, prepared ? &*prepared : nullptr,
                          &m_ahead);
}

}  // namespace pellum
