// Inflating the next files of a restore ahead of the run thread.
//
// While the run thread writes one entry back (scratch file, checks, rename),
// the stream workers read the streams of the next few file entries from the
// set (positioned reads, so the run thread's own position is untouched),
// inflate them whole and take their SHA-256. The run thread takes each result
// in table order and still decides everything itself: a stream that did not
// inflate ahead, or whose digest differs, goes the streaming way, which gives
// the verdict and the error text exactly as before. At most kAheadBytes of
// content and kAheadEntries entries are held at a time. Both restores use
// it: the full restore over its table, the incremental and differential
// restore over the files it takes from each set of the chain.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "../archive/archive_format.h"
#include "../archive/stream_workers.h"
#include "../platform/platform.h"
#include "../stop_check.h"

namespace pellum {

class CInflateTask : public CStreamTask {
 public:
  CInflateTask(const platform::CFile& archive, const ArchiveEntry& entry);
  void Run(CDeflater& deflater) noexcept override;

  bool inflated = false;  // content holds exactly fileSize bytes of a complete stream
  ByteBuffer content;
  Digest digest{};
  uint64_t charge = 0;

 private:
  const platform::CFile& m_archive;
  uint64_t m_offset, m_storedSize, m_fileSize;
};

class CRestorePrefetch {
 public:
  static constexpr uint64_t kAheadBytes = 48u << 20;
  static constexpr size_t kAheadEntries = 1024;

  // The entries to restore, in order, all of the set open in `archive`;
  // the archive and the workers must outlive the prefetch.
  CRestorePrefetch(platform::CFile& archive, std::vector<const ArchiveEntry*> entries, CStreamWorkers& workers)
      : m_archive(archive), m_entries(std::move(entries)), m_workers(workers) {}
  // Waits for the reads still under way (they use the archive).
  ~CRestorePrefetch();
  CRestorePrefetch(const CRestorePrefetch&) = delete;
  CRestorePrefetch& operator=(const CRestorePrefetch&) = delete;

  size_t Size() const { return m_entries.size(); }
  const ArchiveEntry& Entry(size_t index) const { return *m_entries[index]; }

  // Queues the entries after `current` as the budget allows, then hands over
  // entry `current`'s inflated content (null when it was not read ahead).
  std::shared_ptr<CInflateTask> Take(size_t current);
  // Restores file or link entry `current` (RestoreFileEntry), with the
  // content inflated ahead when there is one.
  bool RestoreFile(size_t current, const WString& targetFolder, bool sourceNamesClash, const StopCheck& stop,
                   WString& errorText);

 private:
  void Fill(size_t current);

  platform::CFile& m_archive;
  std::vector<const ArchiveEntry*> m_entries;
  CStreamWorkers& m_workers;
  std::deque<std::shared_ptr<CInflateTask>> m_tasks;  // entries [m_first, m_next)
  size_t m_first = 0, m_next = 0;
  uint64_t m_bytes = 0;
};

}  // namespace pellum
