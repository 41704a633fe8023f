#include "archive/set_reader.h"

#include "archive/seal.h"

namespace pellum {

bool CSetReader::Open(const WString& path, int messageId, WString& errorText, Expect expect, Table table) {
  m_path = path;
  m_messageId = messageId;
  m_fromIndex = false;
  if (table == Table::Own) {
    if (!OpenSetFile(path, messageId, m_file, m_trailer, errorText)) return false;
  } else {
    if (!OpenSetFile(path, messageId, m_file, m_trailer, errorText, TailCheck::ByCaller)) return false;
    m_fromIndex = OpenIndex();
    if (!m_fromIndex && !CheckTableSeal(m_file, path, errorText)) return false;
  }
  const uint8_t kind = m_trailer.setKind;
  const bool fits = expect == Expect::Any || (expect == Expect::Full && kind == kSetFull) ||
                    (expect == Expect::Incremental && kind == kSetIncremental) ||
                    (expect == Expect::Later && kind != kSetFull);
  if (!fits) {
    SetDamaged(errorText);
    return false;
  }
  return true;
}

bool CSetReader::OpenIndex() {
  // The index stands in for the table only as a copy of the sealed table of
  // exactly this set: the seal's tail digest and extent, the trailer's count.
  CSeal seal;
  WString why;
  Digest tailDigest{};
  uint64_t tailBytes = 0;
  const int64_t length = m_file.Length();
  return ReadSeal(m_path, seal, why) == SealVerdict::Sound && TailOf(seal, tailDigest, tailBytes) && length >= 0 &&
         tailBytes == static_cast<uint64_t>(length) - m_trailer.tableOffset &&
         m_index.Open(m_path, tailDigest, tailBytes, TableEntryCount(m_trailer));
}

void CSetReader::SetDamaged(WString& errorText) const { SetDamagedSetMessage(errorText, m_messageId, m_path); }

bool CSetReader::ForEachEntry(const std::function<bool(uint64_t position, ArchiveEntry&& entry)>& apply) {
  if (m_fromIndex) {
    return m_index.ForEachEntry([&](uint64_t position, ArchiveEntry&& entry) {
      return EntryFitsLayout(entry, m_trailer) && apply(position, std::move(entry));
    });
  }
  uint64_t position = 0;
  bool applied = true;
  return ForEachTableEntry(m_file, m_trailer, 0, TableEntryCount(m_trailer),
                           [&](ArchiveEntry&& entry) {
                             if (applied) applied = apply(position++, std::move(entry));
                           }) &&
         applied;
}

bool CSetReader::Replay(CReplay& replay, WString& errorText) {
  const bool full = m_trailer.setKind == kSetFull;
  const uint64_t added = full ? m_trailer.sourceItemCount : m_trailer.addedCount;
  bool read = m_file.Seek(0, platform::SeekOrigin::Begin);
  for (uint64_t i = 0; read && i < m_trailer.deletedCount; ++i) {
    WString path;
    read = ReadDeletedPath(m_file, path);
    if (read) replay.Deleted(std::move(path));
  }
  read = read && ForEachEntry([&](uint64_t position, ArchiveEntry&& entry) {
           if (position < added) {
             replay.Added(std::move(entry));
           } else {
             replay.Changed(std::move(entry));
           }
           return true;
         });
  if (!read) SetDamaged(errorText);
  return read;
}

bool CSetReader::ReadTable(EntryList& entries, WString& errorText) {
  const bool read = m_fromIndex ? ForEachEntry([&](uint64_t, ArchiveEntry&& entry) {
    entries.push_back(std::move(entry));
    return true;
  })
                                : ReadEntryTable(m_file, m_trailer, 0, TableEntryCount(m_trailer), entries);
  if (read) return true;
  SetDamaged(errorText);
  return false;
}

}  // namespace pellum
