/*
 * Restores one full set. The table is read and checked, optionally cut to a selection, and the
 * free space is tested against the recorded file sizes. Entries are then written in table order
 * with file contents inflated ahead on worker threads, and folders get their times last. Failed
 * entries are collected and reported together at the end.
 */
#include "restore/full_restore.h"

#include <algorithm>
#include <optional>

#include "archive/archive_format.h"
#include "archive/entry_restore.h"
#include "archive/set_reader.h"
#include "free_space.h"
#include "messages.h"
#include "restore/inflate_ahead.h"
#include "restore/restore_target.h"
#include "restore/skipped_entries.h"

namespace pellum {

uint64_t RecordedBytes(const EntryList& entries) {
  uint64_t total = 0;
  for (const ArchiveEntry& entry : entries) {
    // Only files count, so a set of folders alone gives 0.
    if (!entry.IsFolder()) total += entry.fileSize;
  }
  return total;
}

bool CheckRestoreFreeSpace(uint64_t total, const WString& targetFolder, const CRunContext& run,
                           WString& errorText) {
  // Tested first, so R12 comes before any free-space query.
  if (targetFolder.empty()) {
    SetMessage(errorText, IDS_R12_RECOVERY_DIR_EMPTY);
    return false;
  }
  return CheckFreeSpace(targetFolder, total, kRestoreSpareBytes, run, IDS_R13_RECOVERY_SPACE, IDS_W01_RECOVERY_SPACE,
                        errorText);
}

bool RestoreFullSet(CRunContext& run, const WString& setPath, const WString& targetFolder, bool sourceNamesClash,
                    WString& errorText, const CPathScope* selection) {
  CSetReader reader;
  if (!reader.Open(setPath, IDS_R25_OPEN_RECOVERY_SOURCE, errorText, CSetReader::Expect::Full)) return false;
  platform::CFile& archive = reader.File();
  // The whole table is read and checked before anything is written.
  EntryList entries;
  if (!reader.ReadTable(entries, errorText)) return false;
  if (selection) {
    // Pruning first makes free space, progress and the files total describe only the chosen
    // entries.
    std::erase_if(entries, [&](const ArchiveEntry& entry) { return !selection->Holds(entry); });
    std::vector<std::u16string_view> paths;
    for (const ArchiveEntry& entry : entries) paths.push_back(entry.fullPath());
    // Sorted once so each required path is found by binary search rather than a scan.
    std::sort(paths.begin(), paths.end());
    const auto holds = [&](std::u16string_view path) { return std::binary_search(paths.begin(), paths.end(), path); };
    if (!CheckRequiredPaths(*selection, holds, errorText)) return false;
  }
  // The free space and the progress count what the entries record.
  const uint64_t total = RecordedBytes(entries);
  // With no target folder the free-space test is skipped, since it would refuse an empty folder
  // with R12.
  if (!targetFolder.empty() && !CheckRestoreFreeSpace(total, targetFolder, run, errorText)) return false;
  CRestoreTarget target(targetFolder, sourceNamesClash);

  run.SetFilesTotal(static_cast<uint64_t>(
      std::count_if(entries.begin(), entries.end(), [](const ArchiveEntry& entry) { return !entry.IsFolder(); })));
  run.SendProgress(10);
  const StopCheck stop = run.Stop();
  uint64_t bytesDone = 0;
  CSkippedEntries skipped;
  // The next files are inflated ahead on the stream workers (declared after
  // the archive they read, so they are gone before it closes).
  CStreamWorkers workers(-1, CStreamWorkers::DefaultThreads());
  CReadAhead readAhead(workers, CInflateAhead::Reserve());
  std::vector<const ArchiveEntry*> order;
  order.reserve(entries.size());
  for (const ArchiveEntry& entry : entries) order.push_back(&entry);
  // order points into entries, which stays unchanged through the loop, so the index i given to
  // RestoreFile matches entries[i].
  CInflateAhead ahead(readAhead, archive, std::move(order));
  for (size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& entry = entries[i];
    WString entryError;
    if (entry.IsFolder()) {
      if (!RestoreFolderEntry(target, entry, entryError)) {
        skipped.Add(entry.fullPath(), entryError);
      }
    } else {
      // Only a restored file stops the timer and adds its bytes. After a failure the next Start
      // overwrites the start reading, so that time is not counted.
      run.Timer().Start();
      if (ahead.RestoreFile(i, target, stop, entryError)) {
        run.Timer().Stop();
        bytesDone += entry.fileSize;
        run.FileDone(bytesDone, total);
      } else {
        skipped.Add(entry.fullPath(), entryError);
      }
    }
    // Throws when a stop is asked, leaving the skipped entries unreported.
    run.CheckStop();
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
