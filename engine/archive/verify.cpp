#include "verify.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "../profile/chains.h"
#include "../text.h"
#include "archive_format.h"
#include "digest.h"

namespace pellum {
namespace {

constexpr size_t kChunk = 65536;
constexpr size_t kBatch = 256;  // entries read from the table at a time

WString Say(const std::string& ascii) { return Widen(ascii.c_str()); }
// Decimal text of a count (the engine's own formatting: std::to_string would
// export a template symbol from the shared library).
std::string Num(uint64_t v) {
  const WString digits = Decimal(v);
  return std::string(digits.begin(), digits.end());
}

void Damage(SetFileReport& report, const WString& entry, const std::string& text) {
  report.damage.push_back({entry, Say(text)});
}

// Why a decoded trailer does not fit a file of `length` bytes, in words.
std::string WhyTrailerDoesNotFit(const ArchiveTrailer& t, uint64_t length) {
  if (t.setKind > kSetDifferential) return "The trailer names an unknown set kind (" + Num(t.setKind) + ").";
  if (t.setKind == kSetFull && (t.deletedCount != 0 || t.addedCount != 0 || t.changedCount != 0))
    return "The trailer of this full set carries incremental counts.";
  const uint64_t tableEnd = length - kTrailerBytes;
  if (t.deletedCount > t.tableOffset / kDeletedPathBytes)
    return "The deleted-path section (" + Num(t.deletedCount) + " records) runs past the start of the entry table.";
  return "The entry table (" + Num(TableEntryCount(t)) + " entries at offset " + Num(t.tableOffset) +
         ") does not end where the trailer begins (offset " + Num(tableEnd) + ").";
}

// Inflates storedSize bytes from the file's current position, hashing what
// comes out. Returns an empty text when the stream is complete, exactly
// fills its bytes and its content matches digest.
std::string CheckStream(platform::CFile& file, uint64_t storedSize, const Digest& digest, uint64_t& contentBytes) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) return "The stream cannot be inflated: out of memory.";
  struct End { z_stream* s; ~End() { inflateEnd(s); } } end{&zs};

  CSha256 sha;
  std::vector<uint8_t> in(kChunk), out(kChunk);
  uint64_t left = storedSize;
  int rc = Z_OK;
  while (left > 0 && rc != Z_STREAM_END) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
    if (!file.ReadExact(in.data(), want)) return "The stream cannot be read from the file.";
    left -= want;
    zs.next_in = in.data();
    zs.avail_in = static_cast<uInt>(want);
    do {
      zs.next_out = out.data();
      zs.avail_out = kChunk;
      rc = inflate(&zs, Z_NO_FLUSH);
      if (rc == Z_NEED_DICT) return "The stream is corrupt (it asks for a preset dictionary).";
      if (rc == Z_DATA_ERROR)
        return std::string("The stream is corrupt (") + (zs.msg ? zs.msg : "bad data") + ").";
      if (rc == Z_MEM_ERROR) return "The stream cannot be inflated: out of memory.";
      size_t produced = kChunk - zs.avail_out;
      sha.Update(out.data(), produced);
      contentBytes += produced;
    } while (zs.avail_out == 0 && rc != Z_STREAM_END);
  }
  if (rc != Z_STREAM_END) return "The stream is cut short: it ends before its last block.";
  uint64_t extra = left + zs.avail_in;
  if (extra > 0) return "The stream ends " + Num(extra) + " bytes before the end of its stored size.";
  if (sha.Final() != digest) return "The content does not match the entry's SHA-256 digest.";
  return {};
}

// Checks the set against its seal: the whole file, and apart its table and
// trailer (the digest a restore checks), so the report says what no longer
// matches.
void CheckSeal(const WString& path, const platform::CFile& file, SetFileReport& report) {
  WString wholeWhy, tailWhy;
  const SealVerdict whole = CheckSetWhole(path, wholeWhy);
  const SealVerdict tail = file.IsOpen() ? CheckSetTail(file, path, tailWhy) : whole;
  report.seal = whole == SealVerdict::Damaged || tail == SealVerdict::Damaged ? SealVerdict::Damaged : whole;
  if (whole == SealVerdict::Damaged) report.damage.push_back({WString(), u"The set file is damaged: " + wholeWhy});
  if (tail == SealVerdict::Damaged && tailWhy != wholeWhy)
    report.damage.push_back({WString(), u"The set file is damaged: " + tailWhy});
}

bool CheckSetContent(const WString& path, SetFileReport& report, const std::function<bool()>& stop) {
  report = SetFileReport{};
  platform::CFile file;
  platform::FileError error;
  if (!file.Open(path, platform::Access::Read, platform::Disposition::OpenExisting,
                 platform::Share::Read, &error)) {
    report.damage.push_back({WString(), u"Cannot open the set file: " + platform::FileErrorText(error)});
    return false;
  }
  const int64_t signedLength = file.Length();
  if (signedLength < 0) {
    Damage(report, WString(), "The length of the set file cannot be read.");
    return false;
  }
  const uint64_t length = static_cast<uint64_t>(signedLength);
  if (length < kTrailerBytes) {
    Damage(report, WString(), "The file is " + Num(length) +
                                  " bytes long, too short to hold the 2097-byte trailer of a backup set.");
    return false;
  }

  uint8_t record[kTrailerBytes];
  ArchiveTrailer t;
  if (!file.Seek(static_cast<int64_t>(length - kTrailerBytes), platform::SeekOrigin::Begin) ||
      !file.ReadExact(record, kTrailerBytes)) {
    Damage(report, WString(), "The trailer cannot be read.");
    return false;
  }
  if (!DecodeTrailer(record, t)) {
    Damage(report, WString(), "The trailer's archive path has no terminator.");
    return false;
  }
  report.setKind = t.setKind;
  if (!TrailerFitsLength(t, length)) {
    Damage(report, WString(), WhyTrailerDoesNotFit(t, length));
    return false;
  }
  const uint64_t count = TableEntryCount(t);
  report.readable = true;
  report.entries = count;
  report.deletedPaths = t.deletedCount;

  if (t.deletedCount > 0 && file.Seek(0, platform::SeekOrigin::Begin)) {
    WString deleted;
    for (uint64_t i = 0; i < t.deletedCount; ++i)
      if (!ReadDeletedPath(file, deleted) || deleted.empty()) {
        Damage(report, WString(), "Deleted-path record " + Num(i + 1) + " holds no valid path.");
        break;
      }
  }

  const uint64_t dataStart = t.deletedCount * kDeletedPathBytes;
  std::vector<uint8_t> table;
  uint64_t streamBytes = 0;
  for (uint64_t first = 0; first < count; first += kBatch) {
    const uint64_t n = std::min<uint64_t>(kBatch, count - first);
    table.resize(static_cast<size_t>(n * kEntryBytes));
    if (!file.Seek(static_cast<int64_t>(t.tableOffset + first * kEntryBytes), platform::SeekOrigin::Begin) ||
        !file.ReadExact(table.data(), table.size())) {
      Damage(report, WString(), "The entry table cannot be read.");
      return false;
    }
    for (uint64_t i = 0; i < n; ++i) {
      if (stop && stop()) return false;
      const WString number = Say("(entry " + Num(first + i + 1) + ")");
      ArchiveEntry e;
      if (!DecodeEntry(table.data() + i * kEntryBytes, e)) {
        Damage(report, number, "A path field of the entry has no terminator.");
        continue;
      }
      const WString name = e.relativePath().empty() ? number : WString(e.relativePath());
      if (e.relativePath().empty()) Damage(report, name, "The entry has no path.");
      if (e.IsFolder()) {
        ++report.folders;
        if (!EntryFitsLayout(e, t)) Damage(report, name, "The folder entry carries a stream.");
        continue;
      }
      ++report.files;
      if (!EntryFitsLayout(e, t)) {
        Damage(report, name, "The stream (offset " + Num(e.dataOffset) + ", " + Num(e.storedSize) +
                                 " bytes) lies outside the data region.");
        continue;
      }
      streamBytes += e.storedSize;
      if (!file.Seek(static_cast<int64_t>(e.dataOffset), platform::SeekOrigin::Begin)) {
        Damage(report, name, "The stream cannot be read from the file.");
        continue;
      }
      std::string problem = CheckStream(file, e.storedSize, e.checksum, report.contentBytes);
      report.storedBytes += e.storedSize;
      if (!problem.empty()) Damage(report, name, problem);
    }
  }
  if (streamBytes != t.tableOffset - dataStart)
    Damage(report, WString(), "The streams of the entries take " + Num(streamBytes) +
                                  " bytes, but the data region is " + Num(t.tableOffset - dataStart) +
                                  " bytes long.");
  return true;
}

}  // namespace

bool VerifySetFile(const WString& path, SetFileReport& report, const std::function<bool()>& stop) {
  const bool checked = CheckSetContent(path, report, stop);
  platform::CFile file;
  file.Open(path, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::Read);
  CheckSeal(path, file, report);
  return checked;
}

int ReadProfileChains(const WString& profileName, std::vector<VersionChain>& chains, WString& errorText) {
  if (!IsValidProfileName(profileName)) {
    errorText = u"Invalid profile name.";
    return 0;
  }
  CBackupProfile profile;
  if (!ReadProfileFile(GetProfilePath(profileName), errorText, profile)) return 0;
  chains = profile.versionChains;
  return 1;
}

int ResolveTimePointSets(const WString& profileName, const WString& setPath, std::vector<WString>& sets,
                         WString& errorText) {
  std::vector<VersionChain> chains;
  if (!ReadProfileChains(profileName, chains, errorText)) return 0;
  return ResolveRestoreSets(setPath, chains, sets, errorText);
}

}  // namespace pellum
