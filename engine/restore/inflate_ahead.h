// Inflating the next files of a restore ahead of the run thread.
//
// While the run thread writes one entry back (scratch file, checks, rename),
// the run's read-ahead (archive/read_ahead.h) has the stream workers read
// the streams of the next file entries from the set (positioned reads, so
// the run thread's own position is untouched), inflate them whole into
// pooled buffers and take their SHA-256. The run thread takes each result in
// order and still decides everything itself: a stream that did not inflate
// ahead, or whose digest differs, goes the streaming way, which gives the
// verdict and the error text exactly as before. Both restores use it: the
// full restore over its table, the incremental and differential restore
// over the files it takes from each set of the chain.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "../archive/archive_format.h"
#include "../archive/read_ahead.h"
#include "../platform/platform.h"
#include "../stop_check.h"

namespace pellum {

class CRestoreTarget;

class CInflateTask : public CAheadTask {
 public:
  CInflateTask(const platform::CFile& archive, const ArchiveEntry& entry);
  void Run(CWorkerScratch& scratch) noexcept override;

  // When inflated: exactly fileSize bytes of a complete stream.
  const ByteBuffer& Content() const { return Buffer(); }
  bool inflated = false;
  Digest digest{};

 private:
  const platform::CFile& m_archive;
  uint64_t m_offset, m_storedSize, m_fileSize;
};

class CInflateAhead {
 public:
  // What a restore's read-ahead keeps out of the work ahead: room for idle
  // buffers, so that content of the next sizes finds one to reuse (file
  // sizes vary; with the whole budget taken by work ahead, most returned
  // buffers would not fit the next need and new ones would be made).
  static uint64_t Reserve() { return CReadAhead::DefaultBudget() / 2; }

  // The entries to restore, in order, all of the set open in `archive`; the
  // archive and the read-ahead must outlive this.
  CInflateAhead(CReadAhead& ahead, platform::CFile& archive, std::vector<const ArchiveEntry*> entries)
      : m_ahead(ahead), m_archive(archive), m_entries(std::move(entries)), m_window(ahead) {}
  // Waits for the reads still under way (they use the archive).
  ~CInflateAhead();
  CInflateAhead(const CInflateAhead&) = delete;
  CInflateAhead& operator=(const CInflateAhead&) = delete;

  size_t Size() const { return m_entries.size(); }
  const ArchiveEntry& Entry(size_t index) const { return *m_entries[index]; }

  // Restores file or link entry `current` (RestoreFileEntry), with the
  // content inflated ahead when there is one. Entries are restored in
  // order; the ones skipped on the way (folders) drop their place.
  bool RestoreFile(size_t current, CRestoreTarget& target, const StopCheck& stop, WString& errorText);

 private:
  // Entry `current`'s work ahead, waited for (null when it had none).
  std::shared_ptr<CInflateTask> Take(size_t current);

  CReadAhead& m_ahead;
  platform::CFile& m_archive;
  std::vector<const ArchiveEntry*> m_entries;
  CAheadWindow<size_t, CInflateTask> m_window;
  size_t m_pulled = 0;
};

}  // namespace pellum
