#include "archive/set_reader.h"

namespace pellum {

bool CSetReader::Open(const WString& path, int messageId, WString& errorText, Expect expect) {
  m_path = path;
  m_messageId = messageId;
  if (!OpenSetFile(path, messageId, m_file, m_trailer, errorText)) return false;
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

void CSetReader::SetDamaged(WString& errorText) const { SetDamagedSetMessage(errorText, m_messageId, m_path); }

bool CSetReader::Replay(CReplay& replay, WString& errorText) {
  const bool full = m_trailer.setKind == kSetFull;
  const uint64_t added = full ? m_trailer.sourceItemCount : m_trailer.addedCount;
  const uint64_t changed = full ? 0 : m_trailer.changedCount;
  bool read = m_file.Seek(0, platform::SeekOrigin::Begin);
  for (uint64_t i = 0; read && i < m_trailer.deletedCount; ++i) {
    WString path;
    read = ReadDeletedPath(m_file, path);
    if (read) replay.Deleted(std::move(path));
  }
  read = read &&
         ForEachTableEntry(m_file, m_trailer, 0, added, [&](ArchiveEntry&& entry) { replay.Added(std::move(entry)); }) &&
         ForEachTableEntry(m_file, m_trailer, added, changed,
                           [&](ArchiveEntry&& entry) { replay.Changed(std::move(entry)); });
  if (!read) SetDamaged(errorText);
  return read;
}

bool CSetReader::ReadTable(EntryList& entries, WString& errorText) {
  if (ReadEntryTable(m_file, m_trailer, 0, TableEntryCount(m_trailer), entries)) return true;
  SetDamaged(errorText);
  return false;
}

}  // namespace pellum
