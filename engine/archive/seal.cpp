/*
 * Writes and checks seals, which are sha256sum-format text files beside a set that hold the
 * whole-file SHA-256 and a note with the digest and byte count of the set's tail. FormatSeal and
 * ParseSeal convert between CSeal and text. ReadSeal and WriteSeal add the file access, and
 * ReadSeal also demands that the seal name the file it sits beside. A set is sealed from a
 * CRunningSeal's digests when its tap saw exactly the finished file; otherwise the set is read
 * back once. CheckSetTail rehashes only the tail the note names, while CheckSetWhole rehashes the
 * entire file.
 */
#include "archive/seal.h"

#include <algorithm>

#include "archive/digest.h"
#include "atomic_file.h"
#include "text.h"

namespace pellum {
namespace {

constexpr char16_t kSealExtension[] = u".sha256";
constexpr size_t kMaxSealBytes = 64 * 1024;
// Read buffer size for every digest pass, so memory stays bounded whatever the file's length.
constexpr size_t kChunk = 1 << 20;
// ParseSeal strips this with sizeof minus one, because sizeof counts the terminating NUL.
constexpr char kNotePrefix[] = "# tarnwell-";
constexpr char kTailNote[] = "tail-sha256";

// sha256sum's escaping: a name holding "\" or a line break is written with
// a leading "\" on the line and those characters escaped.
std::string EscapedName(const std::string& name, bool& escaped) {
  std::string out;
  escaped = false;
  for (char c : name) {
    if (c == '\\') out += "\\\\", escaped = true;
    else if (c == '\n') out += "\\n", escaped = true;
    else if (c == '\r') out += "\\r", escaped = true;
    else out.push_back(c);
  }
  return out;
}

// Reverses EscapedName. A lone trailing backslash or an unknown escape such as \t returns false,
// which makes the whole seal unparsable.
bool UnescapeName(const std::string& text, std::string& name) {
  name.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      name.push_back(text[i]);
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': name.push_back('\\'); break;
      case 'n': name.push_back('\n'); break;
      case 'r': name.push_back('\r'); break;
      default: return false;
    }
  }
  return true;
}

// A leading "\" marks an escaped name and is dropped before the fixed layout is checked. The
// minimum of 67 is 64 hex digits, a space, a mode character and at least one name character. "*"
// is accepted as sha256sum's binary marker, though FormatSeal always writes two spaces.
bool ParseSumLine(const std::string& line, CSeal& seal) {
  const bool escaped = !line.empty() && line[0] == '\\';
  const std::string body = escaped ? line.substr(1) : line;
  // "<64 hex><space><space or *><name>"
  if (body.size() < 67 || body[64] != ' ' || (body[65] != ' ' && body[65] != '*')) return false;
  if (!ParseHexDigest(body.substr(0, 64), seal.digest)) return false;
  // The raw name is kept unless the line was escaped, in which case it is replaced by the
  // unescaped form.
  std::string name = body.substr(66);
  if (escaped && !UnescapeName(body.substr(66), name)) return false;
  if (name.empty()) return false;
  seal.fileName = platform::FromNative(name);
  return true;
}

// Narrowing each WString unit to char is exact here because Decimal yields only ASCII digits.
std::string DecimalText(uint64_t value) {
  const WString digits = Decimal(value);
  return std::string(digits.begin(), digits.end());
}

}  // namespace

// The note must read "<64 hex> <count>" with its first space at index 64 exactly; a missing note
// fails because find gives npos. The count is capped at 19 digits, so its largest value,
// 9999999999999999999, stays below the uint64_t maximum and the loop cannot overflow.
bool TailOf(const CSeal& seal, Digest& digest, uint64_t& bytes) {
  const std::string note = seal.Note(kTailNote);
  const size_t space = note.find(' ');
  if (space != 64 || !ParseHexDigest(note.substr(0, 64), digest)) return false;
  const std::string count = note.substr(65);
  if (count.empty() || count.size() > 19) return false;
  bytes = 0;
  for (char c : count) {
    if (c < '0' || c > '9') return false;
    bytes = bytes * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// Returns the first note with this key when keys repeat.
std::string CSeal::Note(const std::string& key) const {
  for (const auto& [name, value] : notes)
    if (name == key) return value;
  return std::string();
}

WString SealPathOf(const WString& path) { return path + kSealExtension; }

std::string HexOf(const Digest& digest) {
  std::string hex;
  for (uint8_t byte : digest) {
    // High nibble first, in lowercase, so 32 bytes give the 64 characters ParseHexDigest expects.
    hex.push_back("0123456789abcdef"[byte >> 4]);
    hex.push_back("0123456789abcdef"[byte & 0xF]);
  }
  return hex;
}

// Accepts either case; any length other than 64 fails.
bool ParseHexDigest(const std::string& hex, Digest& digest) {
  if (hex.size() != 64) return false;
  const auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < 32; ++i) {
    const int high = value(hex[2 * i]), low = value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    digest[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

std::string FormatSeal(const CSeal& seal) {
  bool escaped = false;
  const std::string name = EscapedName(platform::ToNative(seal.fileName), escaped);
  // Two spaces mark text mode as sha256sum writes it. Notes follow as "#" lines, which sha256sum
  // ignores.
  std::string text = (escaped ? "\\" : "") + HexOf(seal.digest) + "  " + name + "\n";
  for (const auto& [key, value] : seal.notes) text += kNotePrefix + key + " " + value + "\n";
  return text;
}

// Fills a local CSeal so the caller's seal is untouched on failure. Blank lines and "#" lines
// without the note prefix are skipped, and a prefixed note without a space fails.
bool ParseSeal(const std::string& text, CSeal& seal) {
  CSeal parsed;
  int sums = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (line.rfind(kNotePrefix, 0) != 0) continue;
      const std::string rest = line.substr(sizeof kNotePrefix - 1);
      const size_t space = rest.find(' ');
      if (space == std::string::npos) return false;
      parsed.notes.emplace_back(rest.substr(0, space), rest.substr(space + 1));
      continue;
    }
    // Counting before parsing makes a second sum line fail even when it is well-formed.
    if (++sums > 1 || !ParseSumLine(line, parsed)) return false;
  }
  // Catches text holding no sum line at all, such as an empty text or one of comments only.
  if (sums != 1) return false;
  seal = std::move(parsed);
  return true;
}

SealVerdict ReadSeal(const WString& path, CSeal& seal, WString& why) {
  const WString sealPath = SealPathOf(path);
  // A missing seal is Unsealed, not Damaged.
  if (!platform::PathExists(sealPath)) return SealVerdict::Unsealed;
  std::string text;
  platform::FileError error;
  if (!ReadSmallFile(sealPath, kMaxSealBytes, text, error)) {
    why = u"its seal cannot be read: " + platform::FileErrorText(error);
    return SealVerdict::Damaged;
  }
  // Comparing the name makes a seal that was copied or left beside a renamed set read as Damaged.
  if (!ParseSeal(text, seal) || seal.fileName != FileNameOf(path)) {
    why = u"its seal " + sealPath + u" is damaged (it is not a SHA-256 line for this file).";
    return SealVerdict::Damaged;
  }
  return SealVerdict::Sound;
}

bool WriteSeal(const WString& path, const CSeal& seal, platform::FileError& error) {
  return ReplaceFileAtomically(SealPathOf(path), FormatSeal(seal), error);
}

bool DigestOfRange(const platform::CFile& file, uint64_t from, uint64_t length, Digest& digest) {
  CSha256 hash;
  // Sizing the buffer as min(length, kChunk) keeps a small range from allocating a whole chunk. A
  // zero length yields the digest of empty input.
  std::string buffer(static_cast<size_t>(std::min<uint64_t>(length, kChunk)), '\0');
  while (length > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, buffer.size()));
    if (!file.ReadExactAt(from, buffer.data(), n)) return false;
    hash.Update(buffer.data(), n);
    from += n;
    length -= n;
  }
  digest = hash.Final();
  return true;
}

namespace {

CSeal SetSeal(const WString& setPath, const Digest& whole, const Digest& tail, uint64_t tailBytes) {
  CSeal seal;
  seal.digest = whole;
  seal.fileName = FileNameOf(setPath);
  seal.notes.emplace_back(kTailNote, HexOf(tail) + " " + DecimalText(tailBytes));
  return seal;
}

}  // namespace

void CRunningSeal::Written(const void* data, size_t size) {
  if (m_sound) m_digest.Feed(data, size);  // else the set is read back: nothing to hash
  m_bytes += size;
}

void CRunningSeal::MarkTail() {
  m_tailMarked = true;
  // SealOf later requires this byte count to equal the table offset.
  m_tailFrom = m_bytes;
  m_digest.MarkTail();
}

bool CRunningSeal::SealOf(const WString& setPath, uint64_t tableOffset, uint64_t length, CSeal& seal) {
  // Refuses after any call to Moved, when no mark was set, when the mark is not at the table, or
  // when the bytes seen differ from the file length. Each refusal makes WriteSetSeal read the file
  // back.
  if (!m_sound || !m_tailMarked || m_tailFrom != tableOffset || m_bytes != length) return false;
  Digest whole{}, tail{};
  m_digest.Finish(whole, tail);
  seal = SetSeal(setPath, whole, tail, length - tableOffset);
  m_sound = false;  // the digests are spent
  return true;
}

bool WriteSetSeal(const WString& setPath, uint64_t tableOffset, uint64_t length, CRunningSeal& running,
                  platform::FileError& error) {
  CSeal seal;
  // Falls back to the read-back overload, so a set is still sealed when the tap's bytes cannot be
  // trusted.
  if (!running.SealOf(setPath, tableOffset, length, seal)) return WriteSetSeal(setPath, tableOffset, error);
  return WriteSeal(setPath, seal, error);
}

bool WriteSetSeal(const WString& setPath, uint64_t tableOffset, platform::FileError& error) {
  platform::CFile file;
  if (!file.Open(setPath, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::Read,
                 &error))
    return false;
  const int64_t length = file.Length();
  // An offset beyond the file is reported as an I/O error on the set.
  if (length < 0 || tableOffset > static_cast<uint64_t>(length)) {
    error = {platform::FileCause::HardwareIO, setPath};
    return false;
  }
  const uint64_t tail = static_cast<uint64_t>(length) - tableOffset;
  // One pass: the head, then the tail, which is hashed on its own as well.
  CSha256 whole;
  CSha256 tailHash;
  std::string buffer(kChunk, '\0');
  uint64_t at = 0;
  while (at < static_cast<uint64_t>(length)) {
    // Before the table, reads stop at tableOffset so no chunk straddles the boundary. For a
    // 160-byte file with its table at 100, one 100-byte read goes to the whole hash only, then one
    // 60-byte read goes to both hashes.
    const uint64_t limit = at < tableOffset ? tableOffset : static_cast<uint64_t>(length);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit - at, kChunk));
    if (!file.ReadExactAt(at, buffer.data(), n)) {
      error = {platform::FileCause::HardwareIO, setPath};
      return false;
    }
    whole.Update(buffer.data(), n);
    if (at >= tableOffset) tailHash.Update(buffer.data(), n);
    at += n;
  }
  const Digest tailDigest = tailHash.Final();
  return WriteSeal(setPath, SetSeal(setPath, whole.Final(), tailDigest, tail), error);
}

SealVerdict CheckSetTail(const platform::CFile& archive, const WString& setPath, WString& why) {
  CSeal seal;
  const SealVerdict verdict = ReadSeal(setPath, seal, why);
  if (verdict != SealVerdict::Sound) return verdict;
  Digest expected{}, actual{};
  uint64_t bytes = 0;
  if (!TailOf(seal, expected, bytes)) {
    why = u"its seal " + SealPathOf(setPath) + u" is damaged (the entry table digest cannot be read).";
    return SealVerdict::Damaged;
  }
  const int64_t length = archive.Length();
  // The range is counted back from the file's current end, so a file that grew or shrank hashes
  // different bytes and mismatches. A count larger than the file is Damaged instead of wrapping.
  if (length < 0 || bytes > static_cast<uint64_t>(length) ||
      !DigestOfRange(archive, static_cast<uint64_t>(length) - bytes, bytes, actual) || actual != expected) {
    why = u"its entry table or trailer does not match its seal " + SealPathOf(setPath) + u".";
    return SealVerdict::Damaged;
  }
  return SealVerdict::Sound;
}

SealVerdict CheckSetWhole(const WString& setPath, WString& why) {
  CSeal seal;
  const SealVerdict verdict = ReadSeal(setPath, seal, why);
  if (verdict != SealVerdict::Sound) return verdict;
  platform::CFile file;
  platform::FileError error;
  if (!file.Open(setPath, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::Read,
                 &error)) {
    // A set that cannot be opened is reported as Damaged, with the open error as the reason.
    why = platform::FileErrorText(error);
    return SealVerdict::Damaged;
  }
  const int64_t length = file.Length();
  Digest actual{};
  if (length < 0 || !DigestOfRange(file, 0, static_cast<uint64_t>(length), actual) || actual != seal.digest) {
    why = u"the file does not match the SHA-256 of its seal " + SealPathOf(setPath) + u".";
    return SealVerdict::Damaged;
  }
  return SealVerdict::Sound;
}

}  // namespace pellum
