// The byte layout of a backup set file (".twa") and the record primitives
// shared by every writer and reader. docs/archive-format.md has the tables.
//
// A set file is: [deleted-path records] [stored streams] [entry table] [trailer].
// Every record is read and written as one whole fixed-size buffer; a reader
// believes nothing of a file until the trailer and each entry have been
// checked against the file's length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "../platform/platform.h"

namespace pellum {

inline constexpr size_t kEntryBytes = 4180;
inline constexpr size_t kTrailerBytes = 2097;
inline constexpr size_t kDeletedPathBytes = 2048;

// Field offsets of an entry record.
inline constexpr size_t kEntryRelativePath = 0;
inline constexpr size_t kEntryFullPath = 2048;
inline constexpr size_t kEntryAttributes = 4096;
inline constexpr size_t kEntryFileSize = 4100;
inline constexpr size_t kEntryStoredSize = 4108;
inline constexpr size_t kEntryChecksum = 4116;
inline constexpr size_t kEntryDataOffset = 4148;
inline constexpr size_t kEntryCreationTime = 4156;
inline constexpr size_t kEntryLastWriteTime = 4164;
inline constexpr size_t kEntryLastAccessTime = 4172;

// Field offsets of the trailer.
inline constexpr size_t kTrailerTableOffset = 0;
inline constexpr size_t kTrailerSourceBytes = 8;
inline constexpr size_t kTrailerSourceItemCount = 16;
inline constexpr size_t kTrailerDeletedCount = 24;
inline constexpr size_t kTrailerAddedCount = 32;
inline constexpr size_t kTrailerChangedCount = 40;
inline constexpr size_t kTrailerSetKind = 48;
inline constexpr size_t kTrailerArchivePath = 49;

// The SHA-256 digest of a file's content; all zero for a folder.
using Digest = std::array<uint8_t, 32>;

// setKind of the trailer; the same numbers as the backup methods.
enum SetKind : uint8_t { kSetFull = 0, kSetIncremental = 1, kSetDifferential = 2 };

// One file, folder or link of a set. In memory the two paths are held in one
// string (the relative path is normally the tail of the full path); the fixed
// 2048-byte fields exist only while a record is encoded or decoded.
class ArchiveEntry {
 public:
  std::u16string_view fullPath() const { return std::u16string_view(m_paths).substr(0, m_fullLength); }
  std::u16string_view relativePath() const {
    return std::u16string_view(m_paths).substr(m_relativeStart, m_relativeLength);
  }
  void SetPaths(std::u16string_view fullPath, std::u16string_view relativePath);

  bool IsFolder() const;  // attribute bit 0x10
  bool IsLink() const;    // link file type in the attribute high half

  uint32_t attributes = 0;
  uint64_t fileSize = 0;
  uint64_t storedSize = 0;
  Digest checksum{};
  uint64_t dataOffset = 0;
  platform::FileTime creationTime = 0;
  platform::FileTime lastWriteTime = 0;
  platform::FileTime lastAccessTime = 0;

 private:
  WString m_paths;
  uint32_t m_fullLength = 0;
  uint32_t m_relativeStart = 0;
  uint32_t m_relativeLength = 0;
};

// The entries of one run, in the order they were added: the entry table.
using EntryList = std::vector<ArchiveEntry>;

struct ArchiveTrailer {
  uint64_t tableOffset = 0;
  uint64_t sourceBytes = 0;
  uint64_t sourceItemCount = 0;
  uint64_t deletedCount = 0;
  uint64_t addedCount = 0;
  uint64_t changedCount = 0;
  uint8_t setKind = kSetFull;
  WString archivePath;
};

// Number of records in the entry table: sourceItemCount in a full set,
// addedCount + changedCount otherwise.
uint64_t TableEntryCount(const ArchiveTrailer& trailer);

// Record codecs. Encoding fails when a path is longer than 1023 code units;
// decoding fails when a text field has no terminator.
bool EncodeEntry(const ArchiveEntry& entry, uint8_t* record);
bool DecodeEntry(const uint8_t* record, ArchiveEntry& entry);
bool EncodeTrailer(const ArchiveTrailer& trailer, uint8_t* record);
bool DecodeTrailer(const uint8_t* record, ArchiveTrailer& trailer);

// True when the trailer describes a layout that exactly fills a file of
// fileLength bytes: regions in order, counts and offsets without overflow.
bool TrailerFitsLength(const ArchiveTrailer& trailer, uint64_t fileLength);
// True when a decoded entry fits the layout of its set: a stream lies wholly
// inside the data region, a folder carries no stream.
bool EntryFitsLayout(const ArchiveEntry& entry, const ArchiveTrailer& trailer);

// Writes one entry record at the current position.
bool WriteEntry(platform::CFile& archive, const ArchiveEntry& entry);
// Writes every entry in list order, 4180 bytes each.
bool WriteEntryTable(platform::CFile& archive, const EntryList& entries);
// Writes the 2097-byte trailer at the current position.
bool WriteTrailer(const ArchiveTrailer& trailer, platform::CFile& archive);
// One 2048-byte deleted-path record.
bool WriteDeletedPath(platform::CFile& archive, std::u16string_view fullPath);

// Reads the trailer at the current position (no seek) and checks it against
// the archive's length; false for a short read or a layout that does not fit.
bool ReadTrailer(platform::CFile& archive, ArchiveTrailer& trailer);
// Reads one entry at the current position (no seek) and checks it against
// the set's layout.
bool ReadEntry(platform::CFile& archive, const ArchiveTrailer& trailer, ArchiveEntry& entry);
// Seeks to table record `first` and appends `count` checked entries to out.
// The range must lie inside the table the trailer describes.
bool ReadEntryTable(platform::CFile& archive, const ArchiveTrailer& trailer, uint64_t first,
                    uint64_t count, EntryList& out);
// Reads one deleted-path record at the current position.
bool ReadDeletedPath(platform::CFile& archive, WString& fullPath);

// Opens a set file for reading (shared with other readers), checks its entry
// table and trailer against its seal when it has one (R44 + the path + what
// is wrong when they do not match), and reads its checked trailer. On failure errorText becomes the message `messageId`
// followed by the file-error text: the cause of a failed open, or "past its
// end" for a file whose trailer does not fit its length.
// With TailCheck::ByCaller the seal is not read here: the caller either
// believes the table through another check (the set's index) or calls
// CheckTableSeal before it reads the table. With TailCheck::WhenDamaged the
// caller checks the table against the seal while it reads it, and the seal
// is read here only when the trailer does not hold (R44 comes first then).
enum class TailCheck { First, ByCaller, WhenDamaged };
bool OpenSetFile(const WString& path, int messageId, platform::CFile& archive, ArchiveTrailer& trailer,
                 WString& errorText, TailCheck tailCheck = TailCheck::First);
// Checks the entry table and trailer of an open set against its seal when it
// has one; R44 + the path + what is wrong when they do not match (the set is
// closed then).
bool CheckTableSeal(platform::CFile& archive, const WString& path, WString& errorText);
// Sets errorText to R44 + the set's path + why (what its seal shows).
void SetSealDamageMessage(WString& errorText, const WString& path, const WString& why);
// Sets errorText to message `messageId` + the damaged-file text for path.
void SetDamagedSetMessage(WString& errorText, int messageId, const WString& path);

}  // namespace pellum
