#include "archive/set_reader.h"

#include "archive/seal.h"

#include <algorithm>
#include <vector>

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

CSetReader::Survey CSetReader::OpenToSurvey(const WString& path, platform::FileError& openError) {
  m_path = path;
  m_fromIndex = false;
  m_trailer = ArchiveTrailer{};
  if (!m_file.Open(path, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::Read,
                   &openError)) {
    return Survey::CannotOpen;
  }
  const int64_t length = m_file.Length();
  if (length < 0) return Survey::NoLength;
  m_length = static_cast<uint64_t>(length);
  if (m_length < kTrailerBytes) return Survey::TooShort;
  uint8_t record[kTrailerBytes];
  if (!m_file.ReadExactAt(m_length - kTrailerBytes, record, kTrailerBytes)) return Survey::TrailerUnreadable;
  return DecodeTrailer(record, m_trailer) ? Survey::Read : Survey::TrailerUnterminated;
}

bool CSetReader::ForEachDeletedPath(const std::function<bool(WString&&)>& apply) {
  if (!m_file.Seek(0, platform::SeekOrigin::Begin)) return false;
  for (uint64_t i = 0; i < m_trailer.deletedCount; ++i) {
    WString path;
    if (!ReadDeletedPath(m_file, path)) return false;
    if (!apply(std::move(path))) return true;
  }
  return true;
}

bool CSetReader::ForEachRecord(const std::function<bool(uint64_t, ArchiveEntry*)>& apply) {
  constexpr uint64_t kWindow = 256;
  const uint64_t count = TableEntryCount(m_trailer);
  std::vector<uint8_t> window;
  for (uint64_t first = 0; first < count; first += kWindow) {
    const uint64_t n = std::min<uint64_t>(kWindow, count - first);
    window.resize(static_cast<size_t>(n * kEntryBytes));
    if (!m_file.ReadExactAt(m_trailer.tableOffset + first * kEntryBytes, window.data(), window.size())) {
      return false;
    }
    for (uint64_t i = 0; i < n; ++i) {
      ArchiveEntry entry;
      const bool decoded = DecodeEntry(window.data() + i * kEntryBytes, entry);
      if (!apply(first + i, decoded ? &entry : nullptr)) return false;
    }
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
  return ForEachRecord([&](uint64_t position, ArchiveEntry* entry) {
    return entry && EntryFitsLayout(*entry, m_trailer) && apply(position, std::move(*entry));
  });
}

bool CSetReader::Replay(CReplay& replay, WString& errorText) {
  const bool full = m_trailer.setKind == kSetFull;
  const uint64_t added = full ? m_trailer.sourceItemCount : m_trailer.addedCount;
  bool read = ForEachDeletedPath([&](WString&& path) {
    replay.Deleted(std::move(path));
    return true;
  });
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
