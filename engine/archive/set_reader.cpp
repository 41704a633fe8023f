#include "archive/set_reader.h"

#include <algorithm>
#include <vector>

#include "archive/background_digest.h"
#include "archive/digest.h"
#include "archive/seal.h"

namespace pellum {

bool CSetReader::Open(const WString& path, int messageId, WString& errorText, Expect expect, Table table) {
  m_path = path;
  m_messageId = messageId;
  m_fromIndex = false;
  m_tailExpected = false;
  const TailCheck check = table == Table::Own ? TailCheck::WhenDamaged : TailCheck::ByCaller;
  if (!OpenSetFile(path, messageId, m_file, m_trailer, errorText, check)) return false;
  if (table != Table::Streams && !ExpectTail(errorText)) return false;
  // The index stands in for the table only as a copy of the sealed table of
  // exactly this set: the seal's tail digest and extent, the trailer's count.
  m_fromIndex = table == Table::IndexWhenSound && m_tailExpected &&
                m_index.Open(m_path, m_tailDigest, static_cast<uint64_t>(m_file.Length()) - m_trailer.tableOffset,
                             TableEntryCount(m_trailer));
  // A sound index was checked against the seal whole; the table is not read.
  if (m_fromIndex) m_tailExpected = false;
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
  m_tailMatched = false;
  // The tail (table and trailer) is hashed on one thread of its own while
  // the records are decoded and handed over here.
  CBackgroundDigest tail(1);
  const bool read = ForEachRecord(
      [&](uint64_t position, ArchiveEntry* entry) {
        return entry && EntryFitsLayout(*entry, m_trailer) && apply(position, std::move(*entry));
      },
      m_tailExpected ? &tail : nullptr);
  if (!read || !m_tailExpected) return read;
  // What follows the records up to the end (the trailer) belongs to the tail.
  const int64_t length = m_file.Length();
  const uint64_t at = m_trailer.tableOffset + TableEntryCount(m_trailer) * kEntryBytes;
  if (length < 0 || at > static_cast<uint64_t>(length)) return false;
  std::vector<uint8_t> rest(static_cast<size_t>(static_cast<uint64_t>(length) - at));
  if (!m_file.ReadExactAt(at, rest.data(), rest.size())) return false;
  tail.Feed(rest.data(), rest.size());
  Digest digest, none;
  tail.Finish(digest, none);
  m_tailMatched = digest == m_tailDigest;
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

bool CSetReader::ForEachRecord(const std::function<bool(uint64_t, ArchiveEntry*)>& apply, CBackgroundDigest* digest) {
  constexpr uint64_t kWindow = 256;
  const uint64_t count = TableEntryCount(m_trailer);
  // Each window read is handed to the digest (copied into its chunks and
  // hashed on its thread) while it is decoded here.
  std::vector<uint8_t> window;
  for (uint64_t first = 0; first < count; first += kWindow) {
    const uint64_t n = std::min<uint64_t>(kWindow, count - first);
    window.resize(static_cast<size_t>(n * kEntryBytes));
    if (!m_file.ReadExactAt(m_trailer.tableOffset + first * kEntryBytes, window.data(), window.size())) {
      return false;
    }
    if (digest) digest->Feed(window.data(), window.size());
    for (uint64_t i = 0; i < n; ++i) {
      ArchiveEntry entry;
      const bool decoded = DecodeEntry(window.data() + i * kEntryBytes, entry);
      if (!apply(first + i, decoded ? &entry : nullptr)) return false;
    }
  }
  return true;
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
