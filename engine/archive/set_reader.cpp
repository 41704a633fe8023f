#include "archive/set_reader.h"

#include <algorithm>
#include <vector>

#include "archive/digest.h"
#include "archive/seal.h"

namespace pellum {

bool CSetReader::Open(const WString& path, int messageId, WString& errorText, Expect expect, Table table) {
  m_path = path;
  m_messageId = messageId;
  m_fromIndex = false;
  m_tailExpected = false;
  if (table != Table::IndexWhenSound) {
    const TailCheck check = table == Table::Own ? TailCheck::WhenDamaged : TailCheck::ByCaller;
    if (!OpenSetFile(path, messageId, m_file, m_trailer, errorText, check)) return false;
    if (table == Table::Own && !ExpectTail(errorText)) return false;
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
    // A trailer that does not match the seal is reported as such.
    if (m_tailExpected && !CheckTableSeal(m_file, path, errorText)) return false;
    SetDamaged(errorText);
    return false;
  }
  return true;
}

bool CSetReader::ExpectTail(WString& errorText) {
  CSeal seal;
  WString why;
  const SealVerdict verdict = ReadSeal(m_path, seal, why);
  if (verdict == SealVerdict::Damaged) {
    m_file.Close();
    SetSealDamageMessage(errorText, m_path, why);
    return false;
  }
  if (verdict == SealVerdict::Unsealed) return true;
  uint64_t bytes = 0;
  const int64_t length = m_file.Length();
  if (TailOf(seal, m_tailDigest, bytes) && length >= 0 &&
      bytes == static_cast<uint64_t>(length) - m_trailer.tableOffset) {
    m_tailExpected = true;
    return true;
  }
  // A note that does not cover exactly the table and trailer: checked the
  // long way, now.
  return CheckTableSeal(m_file, m_path, errorText);
}

bool CSetReader::ForEachOwnEntry(const std::function<bool(uint64_t position, ArchiveEntry&& entry)>& apply) {
  constexpr uint64_t kBatch = 256;  // about 1 MiB of records per read
  const uint64_t count = TableEntryCount(m_trailer);
  const int64_t length = m_file.Length();
  m_tailMatched = false;
  if (length < 0) return false;
  CSha256 tail;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(count, kBatch) * kEntryBytes) + kTrailerBytes);
  uint64_t at = m_trailer.tableOffset;
  for (uint64_t done = 0; done < count;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count - done, kBatch));
    if (!m_file.ReadExactAt(at, buffer.data(), n * kEntryBytes)) return false;
    if (m_tailExpected) tail.Update(buffer.data(), n * kEntryBytes);
    for (size_t i = 0; i < n; ++i, ++done) {
      ArchiveEntry entry;
      if (!DecodeEntry(buffer.data() + i * kEntryBytes, entry) || !EntryFitsLayout(entry, m_trailer) ||
          !apply(done, std::move(entry))) {
        return false;
      }
    }
    at += n * kEntryBytes;
  }
  if (!m_tailExpected) return true;
  // What follows the records up to the end (the trailer) belongs to the tail.
  const size_t rest = static_cast<size_t>(static_cast<uint64_t>(length) - std::min<uint64_t>(at, length));
  buffer.resize(std::max(buffer.size(), rest));
  if (!m_file.ReadExactAt(at, buffer.data(), rest)) return false;
  tail.Update(buffer.data(), rest);
  m_tailMatched = tail.Final() == m_tailDigest;
  return true;
}

bool CSetReader::TableVerdict(bool read, WString& errorText) {
  if (m_tailExpected && !(read && m_tailMatched)) {
    WString why;
    if (CheckSetTail(m_file, m_path, why) == SealVerdict::Damaged || read) {
      // read and not matched, yet sound now: the file changed under the pass.
      if (why.empty()) why = u"its entry table or trailer does not match its seal " + SealPathOf(m_path) + u".";
      SetSealDamageMessage(errorText, m_path, why);
      return false;
    }
  }
  if (!read) SetDamaged(errorText);
  return read;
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
  return ForEachOwnEntry(apply);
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
  return TableVerdict(read, errorText);
}

bool CSetReader::ReadTable(EntryList& entries, WString& errorText) {
  // The count fits the file's length (the trailer was checked), so reserving is bounded by it.
  if (!m_fromIndex) entries.reserve(entries.size() + TableEntryCount(m_trailer));
  const bool read = ForEachEntry([&](uint64_t, ArchiveEntry&& entry) {
    entries.push_back(std::move(entry));
    return true;
  });
  return TableVerdict(read, errorText);
}

}  // namespace pellum
