#include "restore/full_restore.h"

#include <optional>

#include "archive/archive_format.h"
#include "archive/entry_restore.h"
#include "backup/free_space.h"
#include "messages.h"
#include "progress.h"
#include "restore/restore_prefetch.h"
#include "restore/restore_target.h"
#include "restore/skipped_entries.h"

namespace pellum {

uint64_t RecordedBytes(const EntryList& entries) {
  uint64_t total = 0;
  for (const ArchiveEntry& entry : entries) {
    if (!entry.IsFolder()) total += entry.fileSize;
  }
  return total;
}

bool CheckRestoreFreeSpace(uint64_t total, const WString& targetFolder, WString& errorText) {
  if (targetFolder.empty()) {
    SetMessage(errorText, IDS_R12_RECOVERY_DIR_EMPTY);
    return false;
  }
  uint64_t freeBytes = 0;
  if (!QueryFreeBytes(targetFolder, freeBytes)) return true;
  if (freeBytes < total) {
    SetMessage(errorText, IDS_R13_RECOVERY_SPACE);
    return false;
  }
  if (freeBytes - total < kRestoreSpareBytes) ShowWarningMessage(IDS_W01_RECOVERY_SPACE);
  return true;
}

bool RestoreFullSet(const WString& setPath, const WString& targetFolder, bool sourceNamesClash,
                    WString& errorText) {
  platform::CFile archive;
  ArchiveTrailer trailer;
  if (!OpenSetFile(setPath, IDS_R25_OPEN_RECOVERY_SOURCE, archive, trailer, errorText)) return false;
  if (trailer.setKind != kSetFull) {
    SetDamagedSetMessage(errorText, IDS_R25_OPEN_RECOVERY_SOURCE, setPath);
    return false;
  }
  // The whole table is read and checked before anything is written.
  EntryList entries;
  if (!ReadEntryTable(archive, trailer, 0, trailer.sourceItemCount, entries)) {
    SetDamagedSetMessage(errorText, IDS_R25_OPEN_RECOVERY_SOURCE, setPath);
    return false;
  }
  if (!targetFolder.empty() && !CheckRestoreFreeSpace(RecordedBytes(entries), targetFolder, errorText)) {
    return false;
  }
  CRestoreTarget target(targetFolder, sourceNamesClash);

  SendProgress(10);
  CWorkTimer timer;
  uint64_t bytesDone = 0;
  CSkippedEntries skipped;
  // The next files are inflated ahead on the stream workers (declared after
  // the archive they read, so they are gone before it closes).
  CStreamWorkers workers(-1, CStreamWorkers::DefaultThreads());
  CRestorePrefetch ahead(archive, entries, workers);
  for (size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& entry = entries[i];
    WString entryError;
    if (entry.IsFolder()) {
      if (!RestoreFolderEntry(target, entry, entryError)) {
        skipped.Add(entry.fullPath(), entryError);
      }
    } else {
      timer.Start();
      const std::shared_ptr<CInflateTask> task = ahead.Take(i);
      std::optional<PreparedContent> prepared;
      if (task && task->inflated) prepared.emplace(PreparedContent{task->content, task->digest});
      if (RestoreFileEntry(entryError, target, archive, entry, prepared ? &*prepared : nullptr)) {
        timer.Stop();
        bytesDone += entry.fileSize;
        ReportProgress(EstimateRemainingTime(timer.Elapsed(), bytesDone, trailer.sourceBytes), bytesDone,
                       trailer.sourceBytes);
      } else {
        skipped.Add(entry.fullPath(), entryError);
      }
    }
    CheckStopRequested();
  }
  // Folders get their recorded times and permissions once their contents
  // are in place, deepest first.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->IsFolder()) FinishFolderEntry(target, *it);
  }
  if (skipped.Any()) {
    errorText = skipped.Text(entries.size());
    return false;
  }
  return true;
}

}  // namespace pellum
