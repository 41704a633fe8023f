/*
 * Encodes and decodes the fixed-size records of a set file (entry, trailer and deleted path) and
 * checks each decoded value against the file's length before a reader relies on it. Writers encode
 * a whole record into a buffer and write it in one call, or in batches of 64 for the entry table.
 * Readers first read the trailer and check that its offset and counts exactly account for the
 * file's length, then read entries and check that each stream lies inside the data region.
 * OpenSetFile ties these steps to the seal check, whose timing the TailCheck argument chooses, and
 * fills errorText on any failure.
 */
#include "archive/archive_format.h"

#include "archive/seal.h"

#include <cstring>
#include <limits>

#include "messages.h"
#include "text.h"

namespace pellum {

namespace {

constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// a + b, false on overflow.
bool Add(uint64_t a, uint64_t b, uint64_t& sum) {
  // The test comes before the addition, so a wrapped sum is never formed; e.g. a = 2^64 − 1 with b
  // = 1 fails.
  if (a > kMax - b) return false;
  sum = a + b;
  return true;
}

// a * b, false on overflow.
bool Multiply(uint64_t a, uint64_t b, uint64_t& product) {
  // Dividing bounds the factor without overflow; b of 0 always succeeds with a product of 0.
  if (b != 0 && a > kMax / b) return false;
  product = a * b;
  return true;
}

// A 2048-byte text field is valid when a zero code unit ends it.
bool BlockTerminated(const uint8_t* block) {
  // Only aligned UTF-16 code units are tested, so a zero byte pair that straddles two units does
  // not count; a field with no zero unit is rejected.
  for (size_t i = 0; i < kBlockBytes; i += 2) {
    if (block[i] == 0 && block[i + 1] == 0) return true;
  }
  return false;
}

bool PutText(uint8_t* block, std::u16string_view text) {
  // Zeroing the whole field first makes the bytes after the text zero rather than whatever the
  // buffer held.
  std::memset(block, 0, kBlockBytes);
  return PutBlock(block, WString(text));
}

// Records moved per read or write call when a whole table is transferred.
constexpr size_t kTableBatch = 64;

}  // namespace

void ArchiveEntry::SetPaths(std::u16string_view fullPath, std::u16string_view relativePath) {
  // When relativePath is a suffix of fullPath, only the full path is stored and the relative path
  // is a view into its tail: full "C:\a\b.txt" (10 units) with relative "b.txt" gives start 5 and
  // length 5. Otherwise the relative path is appended after the full one and starts at the full
  // length.
  const bool tail = relativePath.size() <= fullPath.size() &&
                    fullPath.substr(fullPath.size() - relativePath.size()) == relativePath;
  m_paths.assign(fullPath);
  m_fullLength = static_cast<uint32_t>(fullPath.size());
  m_relativeLength = static_cast<uint32_t>(relativePath.size());
  if (tail) {
    m_relativeStart = static_cast<uint32_t>(fullPath.size() - relativePath.size());
  } else {
    m_relativeStart = m_fullLength;
    m_paths.append(relativePath);
  }
  m_paths.shrink_to_fit();
}

bool ArchiveEntry::IsFolder() const { return (attributes & platform::kAttrDirectory) != 0; }

bool ArchiveEntry::IsLink() const { return platform::IsLinkAttributes(attributes); }

uint64_t TableEntryCount(const ArchiveTrailer& trailer) {
  // A full set lists every source item, and other kinds list only added and changed items; an
  // overflowing sum gives kMax, which TrailerFitsLength rejects.
  if (trailer.setKind == kSetFull) return trailer.sourceItemCount;
  uint64_t count = 0;
  return Add(trailer.addedCount, trailer.changedCount, count) ? count : kMax;
}

bool EncodeEntry(const ArchiveEntry& entry, uint8_t* record) {
  std::memset(record, 0, kEntryBytes);
  if (!PutText(record + kEntryRelativePath, entry.relativePath())) return false;
  if (!PutText(record + kEntryFullPath, entry.fullPath())) return false;
  PutLE(record + kEntryAttributes, entry.attributes, 4);
  PutLE(record + kEntryFileSize, entry.fileSize, 8);
  PutLE(record + kEntryStoredSize, entry.storedSize, 8);
  std::memcpy(record + kEntryChecksum, entry.checksum.data(), entry.checksum.size());
  PutLE(record + kEntryDataOffset, entry.dataOffset, 8);
  PutLE(record + kEntryCreationTime, entry.creationTime, 8);
  PutLE(record + kEntryLastWriteTime, entry.lastWriteTime, 8);
  PutLE(record + kEntryLastAccessTime, entry.lastAccessTime, 8);
  return true;
}

bool DecodeEntry(const uint8_t* record, ArchiveEntry& entry) {
  // Both text fields are tested before anything is decoded, so a failed decode leaves entry
  // unchanged.
  if (!BlockTerminated(record + kEntryRelativePath) || !BlockTerminated(record + kEntryFullPath)) {
    return false;
  }
  entry.SetPaths(TakeBlock(record + kEntryFullPath), TakeBlock(record + kEntryRelativePath));
  entry.attributes = static_cast<uint32_t>(GetLE(record + kEntryAttributes, 4));
  entry.fileSize = GetLE(record + kEntryFileSize, 8);
  entry.storedSize = GetLE(record + kEntryStoredSize, 8);
  std::memcpy(entry.checksum.data(), record + kEntryChecksum, entry.checksum.size());
  entry.dataOffset = GetLE(record + kEntryDataOffset, 8);
  entry.creationTime = GetLE(record + kEntryCreationTime, 8);
  entry.lastWriteTime = GetLE(record + kEntryLastWriteTime, 8);
  entry.lastAccessTime = GetLE(record + kEntryLastAccessTime, 8);
  return true;
}

bool EncodeTrailer(const ArchiveTrailer& trailer, uint8_t* record) {
  std::memset(record, 0, kTrailerBytes);
  PutLE(record + kTrailerTableOffset, trailer.tableOffset, 8);
  PutLE(record + kTrailerSourceBytes, trailer.sourceBytes, 8);
  PutLE(record + kTrailerSourceItemCount, trailer.sourceItemCount, 8);
  PutLE(record + kTrailerDeletedCount, trailer.deletedCount, 8);
  PutLE(record + kTrailerAddedCount, trailer.addedCount, 8);
  PutLE(record + kTrailerChangedCount, trailer.changedCount, 8);
  record[kTrailerSetKind] = trailer.setKind;
  return PutText(record + kTrailerArchivePath, trailer.archivePath);
}

bool DecodeTrailer(const uint8_t* record, ArchiveTrailer& trailer) {
  if (!BlockTerminated(record + kTrailerArchivePath)) return false;
  trailer.tableOffset = GetLE(record + kTrailerTableOffset, 8);
  trailer.sourceBytes = GetLE(record + kTrailerSourceBytes, 8);
  trailer.sourceItemCount = GetLE(record + kTrailerSourceItemCount, 8);
  trailer.deletedCount = GetLE(record + kTrailerDeletedCount, 8);
  trailer.addedCount = GetLE(record + kTrailerAddedCount, 8);
  trailer.changedCount = GetLE(record + kTrailerChangedCount, 8);
  trailer.setKind = record[kTrailerSetKind];
  trailer.archivePath = TakeBlock(record + kTrailerArchivePath);
  return true;
}

bool TrailerFitsLength(const ArchiveTrailer& trailer, uint64_t fileLength) {
  // setKind must be 0, 1 or 2, and a full set may carry no deleted, added or changed counts.
  if (trailer.setKind > kSetDifferential) return false;
  if (trailer.setKind == kSetFull &&
      (trailer.deletedCount != 0 || trailer.addedCount != 0 || trailer.changedCount != 0)) {
    return false;
  }
  uint64_t deletedBytes = 0, tableBytes = 0, end = 0;
  // Deleted-path records start at 0 and must end by tableOffset; the table, TableEntryCount
  // records of 4180 bytes, starts at tableOffset, and the 2097-byte trailer must end exactly at
  // the file's length. E.g. a full set with 2 items, no deleted paths and tableOffset 1000 must be
  // 1000 + 8360 + 2097 = 11457 bytes.
  if (!Multiply(trailer.deletedCount, kDeletedPathBytes, deletedBytes)) return false;
  if (deletedBytes > trailer.tableOffset) return false;
  const uint64_t count = TableEntryCount(trailer);
  if (count == kMax || !Multiply(count, kEntryBytes, tableBytes)) return false;
  if (!Add(trailer.tableOffset, tableBytes, end) || !Add(end, kTrailerBytes, end)) return false;
  return end == fileLength;
}

bool EntryFitsLayout(const ArchiveEntry& entry, const ArchiveTrailer& trailer) {
  // A folder passes only with storedSize 0; its dataOffset is not examined.
  if (entry.IsFolder()) return entry.storedSize == 0;
  uint64_t end = 0;
  if (!Add(entry.dataOffset, entry.storedSize, end)) return false;
  // A file's stream must be nonempty, begin after the deleted-path records and end by the table;
  // e.g. with 3 deleted paths its data starts at 6144 or later.
  return entry.storedSize > 0 && entry.dataOffset >= trailer.deletedCount * kDeletedPathBytes &&
         end <= trailer.tableOffset;
}

bool WriteEntry(platform::CFile& archive, const ArchiveEntry& entry) {
  uint8_t record[kEntryBytes];
  return EncodeEntry(entry, record) && archive.Write(record, kEntryBytes);
}

bool WriteEntryTable(platform::CFile& archive, const EntryList& entries) {
  // One buffer of 64 records is reused: each full batch is written in one call and the remainder
  // after the loop, so 130 entries take writes of 64, 64 and 2 records.
  std::vector<uint8_t> batch(kEntryBytes * kTableBatch);
  size_t filled = 0;
  for (const ArchiveEntry& entry : entries) {
    if (!EncodeEntry(entry, batch.data() + filled * kEntryBytes)) return false;
    if (++filled == kTableBatch) {
      if (!archive.Write(batch.data(), filled * kEntryBytes)) return false;
      filled = 0;
    }
  }
  return filled == 0 || archive.Write(batch.data(), filled * kEntryBytes);
}

bool WriteTrailer(const ArchiveTrailer& trailer, platform::CFile& archive) {
  uint8_t record[kTrailerBytes];
  return EncodeTrailer(trailer, record) && archive.Write(record, kTrailerBytes);
}

bool WriteDeletedPath(platform::CFile& archive, std::u16string_view fullPath) {
  uint8_t record[kDeletedPathBytes];
  return PutText(record, fullPath) && archive.Write(record, kDeletedPathBytes);
}

bool ReadTrailer(platform::CFile& archive, ArchiveTrailer& trailer) {
  uint8_t record[kTrailerBytes];
  const int64_t length = archive.Length();
  // A file shorter than one trailer is rejected before reading; the caller must already have
  // positioned the file at the trailer.
  if (length < static_cast<int64_t>(kTrailerBytes)) return false;
  if (!archive.ReadExact(record, kTrailerBytes)) return false;
  ArchiveTrailer read;
  if (!DecodeTrailer(record, read) || !TrailerFitsLength(read, static_cast<uint64_t>(length))) return false;
  // The caller's trailer is assigned only after both checks pass, so on failure it keeps its
  // earlier values.
  trailer = std::move(read);
  return true;
}

bool ReadEntry(platform::CFile& archive, const ArchiveTrailer& trailer, ArchiveEntry& entry) {
  uint8_t record[kEntryBytes];
  return archive.ReadExact(record, kEntryBytes) && DecodeEntry(record, entry) &&
         EntryFitsLayout(entry, trailer);
}

bool ReadEntryTable(platform::CFile& archive, const ArchiveTrailer& trailer, uint64_t first, uint64_t count,
                    EntryList& out) {
  const uint64_t table = TableEntryCount(trailer);
  // Written as count > table − first so the range test cannot overflow; first equal to table with
  // count 0 is allowed and appends nothing.
  if (first > table || count > table - first) return false;
  if (!archive.Seek(static_cast<int64_t>(trailer.tableOffset + first * kEntryBytes),
                    platform::SeekOrigin::Begin)) {
    return false;
  }
  // count fits the file's length (the trailer was checked), so reserving is bounded by it.
  out.reserve(out.size() + count);
  std::vector<uint8_t> batch(kEntryBytes * kTableBatch);
  while (count > 0) {
    // Up to 64 records per read call; on a decode or layout failure false is returned, and the
    // entries already appended stay in out.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, kTableBatch));
    if (!archive.ReadExact(batch.data(), n * kEntryBytes)) return false;
    for (size_t i = 0; i < n; ++i) {
      ArchiveEntry entry;
      if (!DecodeEntry(batch.data() + i * kEntryBytes, entry) || !EntryFitsLayout(entry, trailer)) {
        return false;
      }
      out.push_back(std::move(entry));
    }
    count -= n;
  }
  return true;
}

bool ReadDeletedPath(platform::CFile& archive, WString& fullPath) {
  uint8_t record[kDeletedPathBytes];
  if (!archive.ReadExact(record, kDeletedPathBytes) || !BlockTerminated(record)) return false;
  fullPath = TakeBlock(record);
  return true;
}

void SetDamagedSetMessage(WString& errorText, int messageId, const WString& path) {
  SetMessage(errorText, messageId);
  AppendFileError(errorText, platform::FileError{platform::FileCause::EndOfFile, path});
}

void SetSealDamageMessage(WString& errorText, const WString& path, const WString& why) {
  SetMessage(errorText, IDS_R44_SET_DAMAGED);
  errorText += u" " + path + u": " + why;
}

bool CheckTableSeal(platform::CFile& archive, const WString& path, WString& errorText) {
  WString why;
  // Only a Damaged verdict fails; with any other verdict the caller goes on with the file still
  // open. On failure the file is closed, so the caller must not use it.
  if (CheckSetTail(archive, path, why) != SealVerdict::Damaged) return true;
  archive.Close();
  SetSealDamageMessage(errorText, path, why);
  return false;
}

bool OpenSetFile(const WString& path, int messageId, platform::CFile& archive, ArchiveTrailer& trailer,
                 WString& errorText, TailCheck tailCheck) {
  platform::FileError error;
  if (!archive.Open(path, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::Read,
                    &error)) {
    SetMessage(errorText, messageId);
    AppendFileError(errorText, error);
    return false;
  }
  // A sealed set's table and trailer are checked before they are believed.
  if (tailCheck == TailCheck::First && !CheckTableSeal(archive, path, errorText)) return false;
  // Positions the file kTrailerBytes before its end; even if the seek succeeds on a shorter file,
  // ReadTrailer's length check rejects it.
  if (!archive.Seek(-static_cast<int64_t>(kTrailerBytes), platform::SeekOrigin::End) ||
      !ReadTrailer(archive, trailer)) {
    // A trailer that does not hold is reported as the seal sees it, if it does.
    if (tailCheck == TailCheck::WhenDamaged && !CheckTableSeal(archive, path, errorText)) return false;
    archive.Close();
    SetDamagedSetMessage(errorText, messageId, path);
    return false;
  }
  return true;
}

}  // namespace pellum
