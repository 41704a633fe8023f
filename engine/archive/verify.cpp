#include "verify.h"

#include <cryptopp/sha.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "../profile/chains.h"
#include "../text.h"

namespace pellum {
namespace {

// Record sizes of a set file: one entry, the trailer, one deleted path.
constexpr uint64_t kEntryBytes = 4180;
constexpr uint64_t kTrailerBytes = 2097;
constexpr uint64_t kDeletedBytes = 2048;
constexpr size_t kChunk = 65536;
constexpr size_t kBatch = 256;  // entries read from the table at a time

struct Trailer {
  uint64_t tableOffset = 0, sourceBytes = 0, sourceItemCount = 0;
  uint64_t deletedCount = 0, addedCount = 0, changedCount = 0;
  uint8_t setKind = 0;
};

struct Entry {
  WString relativePath;
  uint32_t attributes = 0;
  uint64_t fileSize = 0, storedSize = 0, dataOffset = 0;
  uint8_t checksum[32] = {};
};

Trailer ParseTrailer(const uint8_t* p) {
  Trailer t;
  t.tableOffset = GetLE(p + 0, 8);
  t.sourceBytes = GetLE(p + 8, 8);
  t.sourceItemCount = GetLE(p + 16, 8);
  t.deletedCount = GetLE(p + 24, 8);
  t.addedCount = GetLE(p + 32, 8);
  t.changedCount = GetLE(p + 40, 8);
  t.setKind = p[48];
  return t;
}

Entry ParseEntry(const uint8_t* p) {
  Entry e;
  e.relativePath = TakeBlock(p);
  e.attributes = static_cast<uint32_t>(GetLE(p + 4096, 4));
  e.fileSize = GetLE(p + 4100, 8);
  e.storedSize = GetLE(p + 4108, 8);
  std::memcpy(e.checksum, p + 4116, 32);
  e.dataOffset = GetLE(p + 4148, 8);
  return e;
}

WString Say(const std::string& ascii) { return Widen(ascii.c_str()); }
std::string Num(uint64_t v) { return std::to_string(v); }

void Damage(SetFileReport& report, const WString& entry, const std::string& text) {
  report.damage.push_back({entry, Say(text)});
}

// Inflates storedSize bytes from the file's current position, hashing what
// comes out. Returns an empty text when the stream is complete, exactly
// fills its bytes and its content matches digest.
std::string CheckStream(platform::CFile& file, uint64_t storedSize, const uint8_t* digest,
                        uint64_t& contentBytes) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit(&zs) != Z_OK) return "The stream cannot be inflated: out of memory.";
  struct End { z_stream* s; ~End() { inflateEnd(s); } } end{&zs};

  CryptoPP::SHA256 sha;
  static thread_local uint8_t in[kChunk];
  static thread_local uint8_t out[kChunk];
  uint64_t left = storedSize;
  int rc = Z_OK;
  while (left > 0 && rc != Z_STREAM_END) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
    if (!file.ReadExact(in, want)) return "The stream cannot be read from the file.";
    left -= want;
    zs.next_in = in;
    zs.avail_in = static_cast<uInt>(want);
    do {
      zs.next_out = out;
      zs.avail_out = kChunk;
      rc = inflate(&zs, Z_NO_FLUSH);
      if (rc == Z_NEED_DICT) return "The stream is corrupt (it asks for a preset dictionary).";
      if (rc == Z_DATA_ERROR)
        return std::string("The stream is corrupt (") + (zs.msg ? zs.msg : "bad data") + ").";
      if (rc == Z_MEM_ERROR) return "The stream cannot be inflated: out of memory.";
      size_t produced = kChunk - zs.avail_out;
      sha.Update(out, produced);
      contentBytes += produced;
    } while (zs.avail_out == 0 && rc != Z_STREAM_END);
  }
  if (rc != Z_STREAM_END) return "The stream is cut short: it ends before its last block.";
  uint64_t extra = left + zs.avail_in;
  if (extra > 0) return "The stream ends " + Num(extra) + " bytes before the end of its stored size.";
  uint8_t actual[CryptoPP::SHA256::DIGESTSIZE];
  sha.Final(actual);
  if (std::memcmp(actual, digest, sizeof actual) != 0)
    return "The content does not match the entry's SHA-256 digest.";
  return {};
}

}  // namespace

bool VerifySetFile(const WString& path, SetFileReport& report, const std::function<bool()>& stop) {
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

  uint8_t trailerBytes[kTrailerBytes];
  if (!file.Seek(static_cast<int64_t>(length - kTrailerBytes), platform::SeekOrigin::Begin) ||
      !file.ReadExact(trailerBytes, kTrailerBytes)) {
    Damage(report, WString(), "The trailer cannot be read.");
    return false;
  }
  const Trailer t = ParseTrailer(trailerBytes);
  const uint64_t tableEnd = length - kTrailerBytes;
  report.setKind = t.setKind;
  if (t.setKind > 2) {
    Damage(report, WString(), "The trailer names an unknown set kind (" + Num(t.setKind) + ").");
    return false;
  }
  uint64_t count = 0;
  if (t.setKind == 0) {
    if (t.deletedCount != 0 || t.addedCount != 0 || t.changedCount != 0) {
      Damage(report, WString(), "The trailer of this full set carries incremental counts.");
      return false;
    }
    count = t.sourceItemCount;
  } else {
    count = t.addedCount + t.changedCount;
    if (count < t.addedCount) count = UINT64_MAX;  // overflow: cannot fit below
  }
  if (t.tableOffset > tableEnd || count > (tableEnd - t.tableOffset) / kEntryBytes ||
      t.tableOffset + count * kEntryBytes != tableEnd) {
    Damage(report, WString(),
           "The entry table (" + Num(count) + " entries at offset " + Num(t.tableOffset) +
               ") does not end where the trailer begins (offset " + Num(tableEnd) + ").");
    return false;
  }
  if (t.deletedCount > t.tableOffset / kDeletedBytes) {
    Damage(report, WString(), "The deleted-path section (" + Num(t.deletedCount) +
                                  " records) runs past the start of the entry table.");
    return false;
  }
  report.readable = true;
  report.entries = count;
  report.deletedPaths = t.deletedCount;

  const uint64_t dataStart = t.deletedCount * kDeletedBytes;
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
      const Entry e = ParseEntry(table.data() + i * kEntryBytes);
      const WString name = e.relativePath.empty()
                               ? Say("(entry " + Num(first + i + 1) + " without a path)")
                               : e.relativePath;
      if (e.relativePath.empty()) Damage(report, name, "The entry has no path.");
      if (e.attributes & platform::kAttrDirectory) {
        ++report.folders;
        if (e.storedSize != 0 || e.dataOffset != 0 || e.fileSize != 0)
          Damage(report, name, "The folder entry carries stream sizes or an offset.");
        continue;
      }
      ++report.files;
      if (e.dataOffset < dataStart || e.dataOffset > t.tableOffset ||
          e.storedSize > t.tableOffset - e.dataOffset || e.storedSize == 0) {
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
