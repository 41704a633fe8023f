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
//
// A file whose content was inflated ahead, when large enough, is finished
// (written, given its times and attributes, renamed into place) on a second
// thread (restore/file_finisher.h) while the run thread takes the next
// file's content and opens its scratch file; the run thread waits for the
// file before it returns it as done.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "../archive/archive_format.h"
#include "../archive/read_ahead.h"
#include "../platform/platform.h"
#include "../stop_check.h"
#include "file_finisher.h"

namespace pellum {

class CRestoreTarget;
class CScratchFile;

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
  CInflateAhead(CReadAhead& ahead, platform::CFile& archive, std::vector<const ArchiveEntry*> entries);
  // Waits for the reads still under way (they use the archive); a scratch
  // file opened ahead is removed.
  ~CInflateAhead();
  CInflateAhead(const CInflateAhead&) = delete;
  CInflateAhead& operator=(const CInflateAhead&) = delete;

  size_t Size() const { return m_entries.size(); }
  const ArchiveEntry& Entry(size_t index) const { return *m_entries[index]; }

  // Restores file or link entry `current` (RestoreFileEntry), with the
  // content inflated ahead when there is one, and returns once it is in
  // place or has failed. Entries are restored in order; the ones skipped on
  // the way (folders) drop their place.
  bool RestoreFile(size_t current, CRestoreTarget& target, const StopCheck& stop, WString& errorText);

 private:
  // Entry `current`'s work ahead, waited for (null when it had none).
  std::shared_ptr<CInflateTask> Take(size_t current);
  // Takes the work ahead of entry `next` when it is a file and, when its
  // content came through, opens its scratch file if that has no other effect.
  void MakeReady(size_t next, CRestoreTarget& target);

  // The next file, made ready while the one before was finished.
  struct CReady {
    size_t index = 0;
    std::shared_ptr<CInflateTask> task;
    std::unique_ptr<CScratchFile> file;  // null when not opened ahead
  };

  CReadAhead& m_ahead;
  platform::CFile& m_archive;
  std::vector<const ArchiveEntry*> m_entries;
  CAheadWindow<size_t, CInflateTask> m_window;
  size_t m_pulled = 0;
  std::unique_ptr<CReady> m_ready;
  CFileFinisher m_finisher;
};

}  // namespace pellum
