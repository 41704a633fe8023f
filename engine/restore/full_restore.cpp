#include "restore/full_restore.h"

#include <algorithm>
#include <optional>

#include "archive/archive_format.h"
#include "archive/entry_restore.h"
#include "backup/free_space.h"
#include "messages.h"
#include "progress.h"
#include "restore/restore_prefetch.h"
#include "restore/skipped_entries.h"

namespace pellum {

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
                    WString& errorText, const CPathScope* selection) {
  platform::CFile archive;
  ArchiveTrailer trailer;
  if (!OpenSetFile(setPath, IDS_R25_OPEN_RECOVERY_SOURCE, archive, trailer, errorText)) return false;
  if (trailer.setKind != kSetFull) {
    SetDamagedSetMessage(errorText, IDS_R25_OPEN_RECOVERY_SOURCE, setPath);
    return false;
  }
  if (!selection && !targetFolder.empty() &&
      !CheckRestoreFreeSpace(trailer.sourceBytes, targetFolder, errorText)) {
    return false;
  }
  // The whole table is read and checked before anything is written.
  EntryList entries;
  if (!ReadEntryTable(archive, trailer, 0, trailer.sourceItemCount, entries)) {
    SetDamagedSetMessage(errorText, IDS_R25_OPEN_RECOVERY_SOURCE, setPath);
    return false;
  }
  uint64_t total = trailer.sourceBytes;
  if (selection) {
    std::erase_if(entries, [&](const ArchiveEntry& entry) { return !selection->Holds(entry); });
    std::vector<std::u16string_view> paths;
    for (const ArchiveEntry& entry : entries) paths.push_back(entry.fullPath());
    std::sort(paths.begin(), paths.end());
    const auto holds = [&](std::u16string_view path) { return std::binary_search(paths.begin(), paths.end(), path); };
    if (!CheckRequiredPaths(*selection, holds, errorText)) return false;
    total = 0;
    for (const ArchiveEntry& entry : entries) total += entry.fileSize;
    if (!targetFolder.empty() && !CheckRestoreFreeSpace(total, targetFolder, errorText)) return false;
  }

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
      if (!RestoreFolderEntry(targetFolder, entry, sourceNamesClash, entryError)) {
        skipped.Add(entry.fullPath(), entryError);
      }
    } else {
      timer.Start();
      const std::shared_ptr<CInflateTask> task = ahead.Take(i);
      std::optional<PreparedContent> prepared;
      if (task && task->inflated) prepared.emplace(PreparedContent{task->content, task->digest});
      if (RestoreFileEntry(entryError, targetFolder, archive, entry, sourceNamesClash,
                           prepared ? &*prepared : nullptr)) {
        timer.Stop();
        bytesDone += entry.fileSize;
        ReportProgress(EstimateRemainingTime(timer.Elapsed(), bytesDone, total), bytesDone, total);
      } else {
        skipped.Add(entry.fullPath(), entryError);
      }
    }
    CheckStopRequested();
  }
  // Folders get their recorded times and permissions once their contents
  // are in place, deepest first.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (it->IsFolder()) FinishFolderEntry(targetFolder, *it, sourceNamesClash);
  }
  if (skipped.Any()) {
    errorText = skipped.Text(entries.size());
    return false;
  }
  return true;
}

}  // namespace pellum
