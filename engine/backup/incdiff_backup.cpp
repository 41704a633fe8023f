#include "backup/incdiff_backup.h"

#include "archive/path_mapping.h"
#include "backup/free_space.h"
#include "backup/source_walk.h"
#include "backup/table_seal_check.h"
#include "messages.h"
#include "profile/chains.h"

namespace pellum {

namespace {

// The parent an item's relative path is taken from: its full path before the
// relative path, without the separator (kept when it is the root itself).
WString ParentOfItem(const CurrentItemMap::value_type& item) {
  const size_t start = std::min<size_t>(item.second.relativeStart, item.first.size());
  WString parent = item.first.substr(0, start);
  if (parent.size() > 1 && platform::IsSeparator(parent.back())) parent.pop_back();
  return parent;
}

// Drops every item of the scan but the added and changed ones (each list in
// map order).
void KeepOnly(CurrentItemMap& current, const ItemSet& added, const ItemSet& changed) {
  size_t a = 0, c = 0;
  for (auto it = current.begin(); it != current.end();) {
    if (a < added.size() && added[a] == it) {
      ++a;
      ++it;
    } else if (c < changed.size() && changed[c] == it) {
      ++c;
      ++it;
    } else {
      it = current.erase(it);
    }
  }
}

}  // namespace

bool CFileIncDiffBackup::WriteDeletedPaths(const DeletedList& deleted, WString& errorText) {
  for (const auto& item : deleted) {
    if (!m_set.WriteDeletedPath(item->first, errorText)) return false;
  }
  return true;
}

bool CFileIncDiffBackup::WriteItemEntries(const ItemSet& items, WString& errorText, CurrentItemMap* release) {
  // The files among the next items, as the scan described them, are read
  // ahead; each item is looked up when its turn comes, exactly as it is
  // stored (a file that changed since is settled then).
  using Window = CAheadWindow<size_t, CFileStreamTask>;
  Window ahead(ReadAhead());
  size_t next = 0;
  const auto pull = [&](Window::Entry& entry) {
    if (next == items.size()) return false;
    entry.step = next;
    const auto& item = *items[next++];
    const CurrentItem& listed = item.second;
    if (!listed.IsFolder() && !platform::IsLinkAttributes(listed.attributes)) {
      if (CFileStreamTask::Fits(listed.size)) {
        // As the scan listed it: read ahead only that file.
        entry.task = std::make_shared<CFileStreamTask>(item.first, listed.size, listed.id, LookupModeOf(item));
      } else {
        entry.inPieces = true;
      }
    }
    return true;
  };
  for (;;) {
    ahead.Fill(pull);
    if (ahead.Empty()) return true;
    const Window::Entry entry = ahead.Pop();
    const auto& item = *items[entry.step];
    const WString& path = item.first;
    const platform::LinkMode mode = LookupModeOf(item);
    platform::FindData data;
    if (!platform::FindPath(path, data, mode)) {
      SetMessage(errorText, IDS_R26_FIND_FILE);
      AppendFileError(errorText, platform::FileError{platform::FileCause::NotFound, path});
      return false;
    }
    // Another file than the scan listed (a folder on its way swapped for a
    // link since): treated as vanished, never read.
    if (data.id != item.second.id) {
      if (entry.task) ReadAhead().Take(*entry.task);
      SetMessage(errorText, IDS_R26_FIND_FILE);
      AppendFileError(errorText, platform::FileError{platform::FileCause::Changed, path});
      return false;
    }
    const WString parent = ParentOfItem(item);
    // A file read ahead that is no longer a file is dropped (AddFileEntry
    // settles the ones it stores).
    if (entry.task && KindOf(data) != ItemKind::File) ReadAhead().Take(*entry.task);
    if (KindOf(data) == ItemKind::Folder) {
      if (!AddFolderEntry(parent, path, data, errorText)) return false;
      m_run.ReportProgress(m_bytesDone, m_sourceBytes);
    } else if (!AddFileEntry(parent, path, data, mode, errorText,
                             KindOf(data) == ItemKind::File ? entry.task : nullptr)) {
      return false;
    }
    // Its entry holds its paths now.
    if (release) release->erase(items[entry.step]);
    m_run.CheckStop();
  }
}

bool RunIncDiffBackup(WString& errorText, CBackupProfile& profile, CFileIncDiffBackup& backup) {
  CRunContext& run = backup.Run();
  // The full set's table is checked against its seal while the sources are
  // scanned (the base state itself comes from the set's index).
  CTableSealCheck fullSetCheck;
  if (!profile.versionChains.empty() && !profile.versionChains.back().empty()) {
    fullSetCheck.Start(profile.versionChains.back().front());
  }
  // One walk of the sources serves the free-space check and the scan; what
  // the scan found wrong is told where the scan's turn comes.
  CurrentItemMap current;
  uint64_t sourceBytes = 0, itemCount = 0;
  WString scanError;
  const bool scanned = ScanSources(profile, current, sourceBytes, itemCount, scanError);
  if (!CheckDestinationFreeSpace(profile, sourceBytes, run, errorText)) return false;
  if (profile.versionChains.empty() || profile.versionChains.back().empty()) {
    SetMessage(errorText, IDS_R36_CHAIN_INCOMPLETE);
    return false;
  }
  const VersionChain chain = profile.versionChains.back();
  if (!CheckChainComplete(chain, errorText)) return false;

  backup.SetMethod(profile.method);
  const WString setPath = profile.MakeSetFilePath();
  if (!backup.BeginSet(setPath, profile.compressionLevel, 0, errorText)) return false;

  CKnownFiles known(&current);
  if (!LoadKnownFiles(chain.front(), known, errorText, &fullSetCheck)) return false;
  run.CheckStop();
  if (!scanned) {
    errorText = scanError;
    return false;
  }

  if (profile.method == 1 && !ApplyIncrementalSets(profile, known, errorText)) return false;
  DeletedList deleted;
  AddedSet added;
  ChangedSet changed;
  std::vector<WString> alarms;
  if (!ClassifyItems(known.Map(), current, deleted, added, changed, errorText, &backup.ReadAhead(), &alarms)) {
    return false;
  }
  // Still stored as changed; the caller hears of each one.
  for (const WString& path : alarms) backup.Run().SendWarningText(MessageText(IDS_W05_CONTENT_CHANGED) + u" " + path);
  run.CheckStop();

  if (!backup.WriteDeletedPaths(deleted, errorText)) return false;
  const uint64_t deletedCount = deleted.size();
  // The base state is done with (its keys are the scan's), and so is every
  // scanned item that is not stored: storing holds only what is still to
  // store and the entries made.
  deleted = DeletedList();
  known.Clear();
  KeepOnly(current, added, changed);
  uint64_t workTotal = 0, workFiles = 0;
  for (const ItemSet* set : {&added, &changed}) {
    for (const auto& item : *set) {
      workTotal += item->second.size;
      if (!item->second.IsFolder()) ++workFiles;
    }
  }
  backup.SetWorkTotal(workTotal);
  run.SetFilesTotal(workFiles);
  backup.Set().Entries().reserve(added.size() + changed.size());
  run.SendProgress(10);

  if (!backup.WriteItemEntries(added, errorText, &current)) return false;
  if (!backup.WriteItemEntries(changed, errorText, &current)) return false;

  ArchiveTrailer trailer;
  trailer.sourceBytes = sourceBytes;
  trailer.sourceItemCount = itemCount;
  trailer.deletedCount = deletedCount;
  trailer.addedCount = added.size();
  trailer.changedCount = changed.size();
  if (!backup.Set().Finish(trailer, backup.GetBackupKind(), errorText)) return false;

  profile.versionChains.back().push_back(setPath);
  profile.sourceNamesClash = CheckSourceNamesClash(profile.sources) ? 1 : 0;
  return true;
}

}  // namespace pellum
