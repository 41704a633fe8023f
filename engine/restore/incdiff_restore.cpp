#include "restore/incdiff_restore.h"

#include <algorithm>
#include <numeric>

#include "archive/entry_restore.h"
#include "archive/set_reader.h"
#include "messages.h"
#include "profile/chains.h"
#include "restore/inflate_ahead.h"
#include "restore/full_restore.h"
#include "restore/restore_target.h"

namespace pellum {

namespace {

// A set replayed into the restore map: deleted paths leave it, added
// entries join it (an existing key stays), changed entries replace theirs;
// with a scope only the entries it holds are kept.
class CMapReplay : public CSetReader::CReplay {
 public:
  CMapReplay(RestoreMap& map, uint32_t index, const CPathScope* scope) : m_map(map), m_index(index), m_scope(scope) {}
  void Deleted(WString&& fullPath) override { m_map.Remove(fullPath); }
  void Added(ArchiveEntry&& entry) override {
    if (Keeps(entry)) m_map.Add(m_index, std::move(entry));
  }
  void Changed(ArchiveEntry&& entry) override {
    if (Keeps(entry)) m_map.Replace(m_index, std::move(entry));
  }

 private:
  bool Keeps(const ArchiveEntry& entry) const { return !m_scope || m_scope->Holds(entry); }

  RestoreMap& m_map;
  uint32_t m_index;
  const CPathScope* m_scope;
};

}  // namespace

bool ReplaySet(const WString& path, uint32_t index, RestoreMap& map, const CPathScope* scope,
               WString& errorText, CSetReader::Table table) {
  CSetReader reader;
  const auto expect = index == 0 ? CSetReader::Expect::Full : CSetReader::Expect::Later;
  if (!reader.Open(path, IDS_R25_OPEN_RECOVERY_SOURCE, errorText, expect, table)) return false;
  CMapReplay replay(map, index, scope);
  return reader.Replay(replay, errorText);
}

namespace {

// Restores the file entries of the map set by set, each set opened once and
// read ahead, in the order of the file list (sets in ordinal order, within a
// set by stream offset). Fails at the first entry that cannot be restored.
bool RestoreFiles(CRunContext& run, const std::vector<WString>& sets, const std::vector<const RestoreItem*>& files,
                  uint64_t total, CRestoreTarget& target, WString& errorText) {
  const StopCheck stop = run.Stop();
  uint64_t bytesDone = 0;
  std::vector<uint32_t> order(sets.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return sets[a] < sets[b]; });
  CStreamWorkers workers(-1, CStreamWorkers::DefaultThreads());
  CReadAhead readAhead(workers, CInflateAhead::Reserve());
  auto next = files.begin();
  for (const uint32_t index : order) {
    CSetReader reader;
    if (!reader.Open(sets[index], IDS_R33_OPEN_VISITED, errorText, CSetReader::Expect::Any, CSetReader::Table::Streams)) {
      return false;
    }
    std::vector<const ArchiveEntry*> entries;
    for (; next != files.end() && (*next)->setIndex == index; ++next) {
      // The entry was checked against this set's layout when the map was
      // built; a set changed since then must still hold it.
      if (!EntryFitsLayout((*next)->entry, reader.Trailer())) {
        reader.SetDamaged(errorText);
        return false;
      }
      entries.push_back(&(*next)->entry);
    }
    CInflateAhead ahead(readAhead, reader.File(), std::move(entries));
    for (size_t i = 0; i < ahead.Size(); ++i) {
      run.Timer().Start();
      if (!ahead.RestoreFile(i, target, stop, errorText)) return false;
      run.Timer().Stop();
      bytesDone += ahead.Entry(i).fileSize;
      run.FileDone(bytesDone, total);
      run.CheckStop();
    }
  }
  return true;
}

}  // namespace

void RestoreMap::Add(uint32_t setIndex, ArchiveEntry entry) {
  // One search: the first item not before the key is the key's own or the
  // place for it.
  const auto at = m_items.lower_bound(entry.fullPath());
  if (at != m_items.end() && at->entry.fullPath() == entry.fullPath()) return;
  m_items.emplace_hint(at, RestoreItem{setIndex, std::move(entry)});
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
                     const CPathScope* scope, CSetReader::Table table) {
  for (size_t i = 0; i < sets.size(); ++i) {
    if (!ReplaySet(sets[i], static_cast<uint32_t>(i), map, scope, errorText, table)) return false;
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

bool RestoreIncDiffSet(CRunContext& run, const std::vector<VersionChain>& versionChains, WString& errorText,
                       const WString& setPath, const WString& targetFolder, bool sourceNamesClash,
                       const CPathScope* selection) {
  {
    // The chosen set must open; its table is checked with the others' below.
    CSetReader reader;
    if (!reader.Open(setPath, IDS_R25_OPEN_RECOVERY_SOURCE, errorText, CSetReader::Expect::Any,
                     CSetReader::Table::Streams)) {
      return false;
    }
  }
  std::vector<WString> sets;
  if (!ResolveRestoreSets(setPath, versionChains, sets, errorText)) return false;

  RestoreMap map;
  if (!BuildRestoreMap(errorText, map, sets, selection)) return false;
  if (selection) {
    const auto holds = [&](std::u16string_view path) { return map.items().find(path) != map.items().end(); };
    if (!CheckRequiredPaths(*selection, holds, errorText)) return false;
  }
  run.CheckStop();

  std::vector<const RestoreItem*> files;
  std::vector<const ArchiveEntry*> folders;
  SplitRestoreMap(map, sets, files, folders);
  uint64_t recorded = 0;
  for (const RestoreItem* item : files) recorded += item->entry.fileSize;
  if (!targetFolder.empty() && !CheckRestoreFreeSpace(recorded, targetFolder, run, errorText)) return false;
  run.SetFilesTotal(files.size());
  run.SendProgress(10);

  CRestoreTarget target(targetFolder, sourceNamesClash);
  for (const ArchiveEntry* folder : folders) {
    if (!RestoreFolderEntry(target, *folder, errorText)) return false;
  }
  run.CheckStop();

  if (!RestoreFiles(run, sets, files, recorded, target, errorText)) return false;
  // Folders get their recorded times and permissions once their contents
  // are in place, deepest first.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    FinishFolderEntry(target, **it);
  }
  return true;
}

}  // namespace pellum
