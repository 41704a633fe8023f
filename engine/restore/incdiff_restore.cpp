#include "restore/incdiff_restore.h"

#include <algorithm>
#include <numeric>

#include "archive/entry_restore.h"
#include "messages.h"
#include "profile/chains.h"
#include "progress.h"
#include "restore/full_restore.h"

namespace pellum {

bool ReplaySet(const WString& path, uint32_t index, RestoreMap& map, const CPathScope* scope,
               WString& errorText) {
  platform::CFile archive;
  ArchiveTrailer trailer;
  if (!OpenSetFile(path, IDS_R25_OPEN_RECOVERY_SOURCE, archive, trailer, errorText)) return false;
  const bool kindFits = index == 0 ? trailer.setKind == kSetFull : trailer.setKind != kSetFull;
  if (!kindFits || !archive.Seek(0, platform::SeekOrigin::Begin)) {
    SetDamagedSetMessage(errorText, IDS_R25_OPEN_RECOVERY_SOURCE, path);
    return false;
  }
  for (uint64_t i = 0; i < trailer.deletedCount; ++i) {
    WString deleted;
    if (!ReadDeletedPath(archive, deleted)) {
      SetDamagedSetMessage(errorText, IDS_R25_OPEN_RECOVERY_SOURCE, path);
      return false;
    }
    map.Remove(deleted);
  }
  const uint64_t addedCount = index == 0 ? trailer.sourceItemCount : trailer.addedCount;
  const bool read =
      ForEachTableEntry(archive, trailer, 0, addedCount,
                   [&](ArchiveEntry&& entry) {
                     if (!scope || scope->Holds(entry)) map.Add(index, std::move(entry));
                   }) &&
      ForEachTableEntry(archive, trailer, addedCount, index == 0 ? 0 : trailer.changedCount,
                   [&](ArchiveEntry&& entry) {
                     if (!scope || scope->Holds(entry)) map.Replace(index, std::move(entry));
                   });
  if (!read) {
    SetDamagedSetMessage(errorText, IDS_R25_OPEN_RECOVERY_SOURCE, path);
    return false;
  }
  return true;
}

void RestoreMap::Add(uint32_t setIndex, ArchiveEntry entry) {
  if (m_items.find(entry.fullPath()) != m_items.end()) return;
  m_items.insert(RestoreItem{setIndex, std::move(entry)});
}

void RestoreMap::Replace(uint32_t setIndex, ArchiveEntry entry) {
  const auto it = m_items.find(entry.fullPath());
  auto hint = it;
  if (it != m_items.end()) hint = m_items.erase(it);
  m_items.insert(hint, RestoreItem{setIndex, std::move(entry)});
}

void RestoreMap::Remove(std::u16string_view fullPath) {
  const auto it = m_items.find(fullPath);
  if (it != m_items.end()) m_items.erase(it);
}

bool BuildRestoreMap(WString& errorText, RestoreMap& map, const std::vector<WString>& sets,
                     const CPathScope* scope) {
  for (size_t i = 0; i < sets.size(); ++i) {
    if (!ReplaySet(sets[i], static_cast<uint32_t>(i), map, scope, errorText)) return false;
  }
  return true;
}

void SplitRestoreMap(const RestoreMap& map, const std::vector<WString>& sets,
                     std::vector<const RestoreItem*>& files, std::vector<const ArchiveEntry*>& folders) {
  files.clear();
  folders.clear();
  for (const RestoreItem& item : map.items()) {
    if (item.entry.IsFolder()) {
      folders.push_back(&item.entry);
    } else {
      files.push_back(&item);
    }
  }
  std::sort(files.begin(), files.end(), [&](const RestoreItem* a, const RestoreItem* b) {
    if (a->setIndex != b->setIndex) return sets[a->setIndex] < sets[b->setIndex];
    return a->entry.dataOffset < b->entry.dataOffset;
  });
}

bool RestoreIncDiffSet(const std::vector<VersionChain>& versionChains, WString& errorText, const WString& setPath,
                       const WString& targetFolder, bool sourceNamesClash, const CPathScope* selection) {
  ArchiveTrailer chosen;
  {
    platform::CFile archive;
    if (!OpenSetFile(setPath, IDS_R25_OPEN_RECOVERY_SOURCE, archive, chosen, errorText)) return false;
  }
  if (!selection && !targetFolder.empty() && !CheckRestoreFreeSpace(chosen.sourceBytes, targetFolder, errorText)) {
    return false;
  }
  std::vector<WString> sets;
  if (!ResolveRestoreSets(setPath, versionChains, sets, errorText)) return false;

  RestoreMap map;
  if (!BuildRestoreMap(errorText, map, sets, selection)) return false;
  uint64_t total = chosen.sourceBytes;
  if (selection) {
    const auto holds = [&](std::u16string_view path) { return map.items().find(path) != map.items().end(); };
    if (!CheckRequiredPaths(*selection, holds, errorText)) return false;
    total = 0;
    for (const RestoreItem& item : map.items()) total += item.entry.fileSize;
    if (!targetFolder.empty() && !CheckRestoreFreeSpace(total, targetFolder, errorText)) return false;
  }
  CheckStopRequested();

  std::vector<const RestoreItem*> files;
  std::vector<const ArchiveEntry*> folders;
  SplitRestoreMap(map, sets, files, folders);
  SendProgress(10);

  for (const ArchiveEntry* folder : folders) {
    if (!RestoreFolderEntry(targetFolder, *folder, sourceNamesClash, errorText)) return false;
  }
  CheckStopRequested();

  CWorkTimer timer;
  uint64_t bytesDone = 0;
  // Sets in ordinal order, the order of the file list; each opened once.
  std::vector<uint32_t> order(sets.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return sets[a] < sets[b]; });
  auto next = files.begin();
  for (const uint32_t index : order) {
    platform::CFile archive;
    ArchiveTrailer trailer;
    if (!OpenSetFile(sets[index], IDS_R33_OPEN_VISITED, archive, trailer, errorText)) return false;
    for (; next != files.end() && (*next)->setIndex == index; ++next) {
      const ArchiveEntry& entry = (*next)->entry;
      // The entry was checked against this set's layout when the map was
      // built; a set changed since then must still hold it.
      if (!EntryFitsLayout(entry, trailer)) {
        SetDamagedSetMessage(errorText, IDS_R33_OPEN_VISITED, sets[index]);
        return false;
      }
      timer.Start();
      if (!RestoreFileEntry(errorText, targetFolder, archive, entry, sourceNamesClash)) return false;
      timer.Stop();
      bytesDone += entry.fileSize;
      ReportProgress(EstimateRemainingTime(timer.Elapsed(), bytesDone, total), bytesDone, total);
      CheckStopRequested();
    }
  }
  // Folders get their recorded times and permissions once their contents
  // are in place, deepest first.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    FinishFolderEntry(targetFolder, **it, sourceNamesClash);
  }
  return true;
}

}  // namespace pellum
