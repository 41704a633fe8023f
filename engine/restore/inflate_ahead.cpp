#include "restore/inflate_ahead.h"

#include <exception>

#include "archive/archive_stream.h"
#include "archive/digest.h"
#include "archive/entry_restore.h"
#include "messages.h"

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

CInflateAhead::CInflateAhead(CReadAhead& ahead, platform::CFile& archive, std::vector<const ArchiveEntry*> entries)
    : m_ahead(ahead),
      m_archive(archive),
      m_entries(std::move(entries)),
      m_window(ahead),
      m_finisher(ahead.Workers().Threads() != 0) {
  // The restore's reserve (room for idle buffers and the pieces of large
  // streams) stays out of the work ahead for the whole run.
  m_ahead.HoldReserve();
}

CInflateAhead::~CInflateAhead() {
  m_ahead.ReleaseReserve();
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

namespace {
// Content from this size on is written on the finisher's thread; below it,
// handing the file over and waiting for it costs more than the write.
constexpr size_t kFinishApartBytes = 128 * 1024;
}  // namespace

void CInflateAhead::MakeReady(size_t next, CRestoreTarget& target) {
  if (next >= m_entries.size()) return;
  const ArchiveEntry& entry = *m_entries[next];
  if (entry.IsFolder() || entry.IsLink()) return;
  auto ready = std::make_unique<CReady>();
  ready->index = next;
  ready->task = Take(next);
  m_ready = std::move(ready);
  if (!m_ready->task || !m_ready->task->inflated || m_ready->task->digest != entry.checksum) return;
  auto file = std::make_unique<CScratchFile>();
  WString ignored;
  if (OpenScratch(target, entry, true, *file, ignored)) m_ready->file = std::move(file);
}

bool CInflateAhead::RestoreFile(size_t current, CRestoreTarget& target, const StopCheck& stop,
                                WString& errorText) {
  std::shared_ptr<CInflateTask> task;
  std::unique_ptr<CScratchFile> file;
  if (m_ready && m_ready->index == current) {
    task = std::move(m_ready->task);
    file = std::move(m_ready->file);
  } else {
    task = Take(current);
  }
  m_ready.reset();
  const ArchiveEntry& entry = *m_entries[current];
  // Content that did not come through whole and sound is inflated here, the
  // streaming way, which gives the verdict.
  if (!task || !task->inflated || task->digest != entry.checksum) {
    file.reset();
    return RestoreFileEntry(errorText, target, m_archive, entry, stop, &m_ahead);
  }
  if (!file) {
    file = std::make_unique<CScratchFile>();
    if (!OpenScratch(target, entry, false, *file, errorText)) return false;
  }
  StreamResult asked;
  if (!AskInflateStops(entry.storedSize, stop, asked)) throw CTarnwellException(kStopRequested);
  const PreparedContent content{task->Content(), task->digest};
  if (content.content.size() < kFinishApartBytes) return PlaceContent(*file, entry, content, errorText);
  bool placed = false;
  WString placeError;
  std::exception_ptr failure;
  {
    // The file is finished on the finisher's thread while the next one is
    // made ready here; both are done before anything is reported.
    CFileFinisher::CWaitGuard finished(m_finisher);
    m_finisher.Start([&]() noexcept {
      try {
        placed = PlaceContent(*file, entry, content, placeError);
      } catch (...) {
        failure = std::current_exception();
      }
    });
    MakeReady(current + 1, target);
  }
  if (failure) std::rethrow_exception(failure);
  if (!placed) errorText = std::move(placeError);
  return placed;
}

}  // namespace pellum
