/*
 * Writes and reads the compact index beside a set file: an 88-byte header (magic, entry count,
 * tail byte count, tail digest, body digest) followed by variable-length little-endian records.
 * CSetIndexWriter first writes a zeroed header, then the record body, hashing it as it goes,
 * optionally on its own thread. Finish joins that thread, reads the set's seal, and overwrites the
 * header only when everything held; otherwise it deletes the file. CSetIndex::Open checks every
 * header field and the body digest against what the caller expects before ForEachEntry streams
 * records through a refilling buffer.
 */
#include "archive/set_index.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "archive/digest.h"
#include "archive/seal.h"
#include "text.h"

namespace pellum {
namespace {

constexpr char kMagic[8] = {'T', 'W', 'I', 'N', 'D', 'E', 'X', '1'};
// Header: magic, entry count, tail byte count, tail digest, body digest.
constexpr size_t kHeaderCount = 8;
constexpr size_t kHeaderTailBytes = 16;
constexpr size_t kHeaderTailDigest = 24;
constexpr size_t kHeaderBodyDigest = 56;
// The offsets follow from 8-byte fields and 32-byte digests: 8+8=16, 16+8=24, 24+32=56, 56+32=88.
constexpr size_t kHeaderBytes = 88;
// Record: attributes, file size, stored size, data offset, the three times,
// digest, then the lengths of the full and the relative path in code units
// and their units.
constexpr size_t kRecordFixed = 4 + 6 * 8 + 32 + 2 + 2;
constexpr size_t kMaxPathUnits = 1023;
// Two paths of 1023 units at two bytes each: 88 + 4092 = 4180 bytes. DecodeRecord refuses any
// record longer than this.
constexpr size_t kMaxRecord = kRecordFixed + 2 * kMaxPathUnits * 2;
// Buffers take kBuffer + kMaxRecord, so one more record appended past the flush threshold, or read
// past the refill threshold, still fits.
constexpr size_t kBuffer = 1 << 20;

// Each UTF-16 unit is written low byte first, the order DecodeRecord rebuilds.
void PutUnits(std::vector<uint8_t>& out, std::u16string_view text) {
  for (char16_t unit : text) {
    out.push_back(static_cast<uint8_t>(unit & 0xFF));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  }
}

// p is not used after PutUnits, whose pushes may move the vector's storage.
void AppendRecord(std::vector<uint8_t>& out, const ArchiveEntry& entry) {
  const size_t at = out.size();
  out.resize(at + kRecordFixed);
  uint8_t* p = out.data() + at;
  PutLE(p, entry.attributes, 4);
  PutLE(p + 4, entry.fileSize, 8);
  PutLE(p + 12, entry.storedSize, 8);
  PutLE(p + 20, entry.dataOffset, 8);
  PutLE(p + 28, entry.creationTime, 8);
  PutLE(p + 36, entry.lastWriteTime, 8);
  PutLE(p + 44, entry.lastAccessTime, 8);
  std::memcpy(p + 52, entry.checksum.data(), entry.checksum.size());
  PutLE(p + 84, entry.fullPath().size(), 2);
  PutLE(p + 86, entry.relativePath().size(), 2);
  PutUnits(out, entry.fullPath());
  PutUnits(out, entry.relativePath());
}

// Decodes one record of `available` bytes at p; 0 when it does not decode,
// else its length.
size_t DecodeRecord(const uint8_t* p, size_t available, ArchiveEntry& entry, std::u16string& scratch) {
  if (available < kRecordFixed) return 0;
  const size_t fullUnits = static_cast<size_t>(GetLE(p + 84, 2));
  const size_t relativeUnits = static_cast<size_t>(GetLE(p + 86, 2));
  // For example, 4 full and 3 relative units give 88 + 2*7 = 102 bytes.
  const size_t length = kRecordFixed + 2 * (fullUnits + relativeUnits);
  // The limits are checked before scratch is resized, so a damaged length field cannot drive a
  // large allocation.
  if (fullUnits > kMaxPathUnits || relativeUnits > kMaxPathUnits || available < length) return 0;
  scratch.resize(fullUnits + relativeUnits);
  const uint8_t* units = p + kRecordFixed;
  for (size_t i = 0; i < scratch.size(); ++i) {
    scratch[i] = static_cast<char16_t>(units[2 * i] | (units[2 * i + 1] << 8));
    // A table path ends at its first NUL; one inside a path is damage.
    if (scratch[i] == 0) return 0;
  }
  const std::u16string_view both(scratch);
  // Every failure returns before this point, so entry is only changed by a record that decodes.
  entry.SetPaths(both.substr(0, fullUnits), both.substr(fullUnits));
  entry.attributes = static_cast<uint32_t>(GetLE(p, 4));
  entry.fileSize = GetLE(p + 4, 8);
  entry.storedSize = GetLE(p + 12, 8);
  entry.dataOffset = GetLE(p + 20, 8);
  entry.creationTime = GetLE(p + 28, 8);
  entry.lastWriteTime = GetLE(p + 36, 8);
  entry.lastAccessTime = GetLE(p + 44, 8);
  std::memcpy(entry.checksum.data(), p + 52, entry.checksum.size());
  return length;
}

}  // namespace

WString IndexPathOf(const WString& setPath) { return setPath + u".index"; }

// Because onThread is false, Finish writes the body on the caller's thread.
bool WriteSetIndex(const WString& setPath, const EntryList& entries) {
  CSetIndexWriter writer;
  writer.Start(setPath, entries, false);
  return writer.Finish();
}

CSetIndexWriter::~CSetIndexWriter() { Abandon(); }

void CSetIndexWriter::Start(const WString& setPath, const EntryList& entries, bool onThread) {
  // Abandon joins any earlier unfinished run and removes its file before the members its thread
  // reads are replaced.
  Abandon();
  m_setPath = setPath;
  m_entries = &entries;
  m_started = true;
  m_bodyWritten = false;
  if (!onThread) return;
  try {
    // The lambda holds this, so the writer must outlive the thread; the destructor's Abandon joins
    // it. If creation throws, m_thread stays unjoinable and Finish writes the body.
    m_thread = std::thread([this] { WriteBody(); });
  } catch (const std::system_error&) {
    // Finish writes the body.
  }
}

void CSetIndexWriter::WriteBody() {
  const WString path = IndexPathOf(m_setPath);
  const EntryList& entries = *m_entries;
  // The header goes last: a torn index has no valid header or no valid body digest.
  const uint8_t zeros[kHeaderBytes] = {};
  bool written = m_file.Open(path, platform::Access::Write, platform::Disposition::CreateAlways,
                             platform::Share::None) &&
                 m_file.Write(zeros, sizeof zeros);
  std::vector<uint8_t> buffer;
  buffer.reserve(kBuffer + kMaxRecord);
  CSha256 body;
  // The loop stops at the first failed write. With no entries, nothing is written and the body
  // digest is that of zero bytes.
  for (size_t i = 0; written && i < entries.size(); ++i) {
    AppendRecord(buffer, entries[i]);
    // Each write is hashed in the same order, so the digest covers exactly the bytes after the
    // header.
    if (buffer.size() >= kBuffer || i + 1 == entries.size()) {
      body.Update(buffer.data(), buffer.size());
      written = written && m_file.Write(buffer.data(), buffer.size());
      buffer.clear();
    }
  }
  m_bodyDigest = body.Final();
  // Finish reads these only after the join or after calling WriteBody itself.
  m_bodyWritten = written;
}

bool CSetIndexWriter::Finish() {
  // Finish without Start returns false and touches no file.
  if (!m_started) return false;
  if (m_thread.joinable()) {
    m_thread.join();
  } else {
    WriteBody();
  }
  // Clearing this first keeps a later Abandon or the destructor from deleting an index that was
  // finished.
  m_started = false;
  const WString path = IndexPathOf(m_setPath);
  CSeal seal;
  WString why;
  Digest tailDigest{};
  uint64_t tailBytes = 0;
  // The header is written only when the body was written, the seal is Sound, and it yields a tail
  // digest and byte count.
  bool written = m_bodyWritten && ReadSeal(m_setPath, seal, why) == SealVerdict::Sound &&
                 TailOf(seal, tailDigest, tailBytes);
  if (written) {
    uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, kMagic, sizeof kMagic);
    PutLE(header + kHeaderCount, m_entries->size(), 8);
    PutLE(header + kHeaderTailBytes, tailBytes, 8);
    std::memcpy(header + kHeaderTailDigest, tailDigest.data(), tailDigest.size());
    std::memcpy(header + kHeaderBodyDigest, m_bodyDigest.data(), m_bodyDigest.size());
    written = m_file.Seek(0, platform::SeekOrigin::Begin) && m_file.Write(header, sizeof header) && m_file.Close();
  }
  // Any failure removes the file, including a failed Close after the header was written.
  if (!written) {
    m_file.Close();
    platform::DeleteFile(path);
  }
  return written;
}

void CSetIndexWriter::Abandon() {
  if (!m_started) return;
  if (m_thread.joinable()) m_thread.join();
  m_started = false;
  m_file.Close();
  platform::DeleteFile(IndexPathOf(m_setPath));
}

bool CSetIndex::Open(const WString& setPath, const Digest& tailDigest, uint64_t tailBytes, uint64_t entryCount) {
  const WString path = IndexPathOf(setPath);
  if (!platform::PathExists(path) ||
      !m_file.Open(path, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::Read)) {
    return false;
  }
  uint8_t header[kHeaderBytes];
  const int64_t length = m_file.Length();
  Digest named{}, stored{}, actual{};
  if (length < static_cast<int64_t>(kHeaderBytes) || !m_file.ReadExactAt(0, header, sizeof header) ||
      std::memcmp(header, kMagic, sizeof kMagic) != 0 || GetLE(header + kHeaderCount, 8) != entryCount ||
      GetLE(header + kHeaderTailBytes, 8) != tailBytes) {
    m_file.Close();
    return false;
  }
  std::memcpy(named.data(), header + kHeaderTailDigest, named.size());
  std::memcpy(stored.data(), header + kHeaderBodyDigest, stored.size());
  // Each record takes at least kRecordFixed bytes, so a count that does not
  // fit the length is refused before it drives anything.
  const uint64_t bodyBytes = static_cast<uint64_t>(length) - kHeaderBytes;
  // For example, 880 body bytes allow at most 10 records. The count is checked before the full
  // digest pass over the body.
  if (named != tailDigest || entryCount > bodyBytes / kRecordFixed ||
      !DigestOfRange(m_file, kHeaderBytes, bodyBytes, actual) || actual != stored) {
    m_file.Close();
    return false;
  }
  m_entryCount = entryCount;
  return true;
}

bool CSetIndex::ForEachEntry(const std::function<bool(uint64_t position, ArchiveEntry&& entry)>& apply) {
  const int64_t length = m_file.Length();
  // Length is read again here; if the file changed since Open, decoding or the final check fails.
  if (!m_file.IsOpen() || length < static_cast<int64_t>(kHeaderBytes)) return false;
  std::vector<uint8_t> buffer(kBuffer + kMaxRecord);
  uint64_t at = kHeaderBytes;  // file offset of buffer[end]
  size_t begin = 0, end = 0;
  std::u16string scratch;
  for (uint64_t position = 0; position < m_entryCount; ++position) {
    // The refill moves the unread tail to the front and reads as much as fits. A record of up to
    // kMaxRecord bytes is then whole in the buffer unless the file ends first.
    if (end - begin < kMaxRecord && at < static_cast<uint64_t>(length)) {
      std::memmove(buffer.data(), buffer.data() + begin, end - begin);
      end -= begin;
      begin = 0;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size() - end, length - at));
      if (!m_file.ReadExactAt(at, buffer.data() + end, n)) return false;
      at += n;
      end += n;
    }
    ArchiveEntry entry;
    const size_t used = DecodeRecord(buffer.data() + begin, end - begin, entry, scratch);
    // This also catches a record cut short at the end of the file.
    if (used == 0) return false;
    begin += used;
    if (!apply(position, std::move(entry))) return false;
  }
  // Exactly the records the header counts, nothing after them.
  return begin == end && at == static_cast<uint64_t>(length);
}

}  // namespace pellum
