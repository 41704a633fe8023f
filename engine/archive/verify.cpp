#include "verify.h"

#include <string>

#include "../profile/chains.h"
#include "../text.h"
#include "archive_format.h"
#include "archive_stream.h"
#include "set_reader.h"

namespace pellum {
namespace {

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

// What is wrong with one stored stream, in words; empty when it inflates
// completely, exactly fills its stored bytes and its content matches digest.
// The stream is inflated by the codec into a sink that only counts.
std::string CheckStream(CSetReader& reader, const ArchiveEntry& e, const StopCheck& stop, SetFileReport& report,
                        bool& stopped) {
  platform::CFile& file = reader.File();
  if (!file.Seek(static_cast<int64_t>(e.dataOffset), platform::SeekOrigin::Begin))
    return "The stream cannot be read from the file.";
  StreamResult result;
  InflateDetail detail;
  const int rc = InflateStreamInto(
      file, e.storedSize, stop, [](const uint8_t*, size_t) { return kStreamOk; }, result, &detail);
  report.storedBytes += e.storedSize;
  report.contentBytes += result.bytesRead;
  switch (rc) {
    case kStreamOk:
      break;
    case kStreamStopped:
      stopped = true;
      return {};
    case kStreamIoError:
      return "The stream cannot be read from the file.";
    case kStreamMemError:
      return "The stream cannot be inflated: out of memory.";
    default:
      if (detail.needsDictionary) return "The stream is corrupt (it asks for a preset dictionary).";
      if (!detail.corruption.empty()) return "The stream is corrupt (" + detail.corruption + ").";
      return "The stream is cut short: it ends before its last block.";
  }
  if (detail.unusedBytes > 0)
    return "The stream ends " + Num(detail.unusedBytes) + " bytes before the end of its stored size.";
  if (result.digest != e.checksum) return "The content does not match the entry's SHA-256 digest.";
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

// Opens the set and checks that its trailer describes a layout that fits the
// file; false, with the reason as damage, when it does not.
bool CheckLayout(CSetReader& reader, const WString& path, SetFileReport& report) {
  platform::FileError error;
  switch (reader.OpenToSurvey(path, error)) {
    case CSetReader::Survey::CannotOpen:
      report.damage.push_back({WString(), u"Cannot open the set file: " + platform::FileErrorText(error)});
      return false;
    case CSetReader::Survey::NoLength:
      Damage(report, WString(), "The length of the set file cannot be read.");
      return false;
    case CSetReader::Survey::TooShort:
      Damage(report, WString(), "The file is " + Num(reader.Length()) +
                                    " bytes long, too short to hold the 2097-byte trailer of a backup set.");
      return false;
    case CSetReader::Survey::TrailerUnreadable:
      Damage(report, WString(), "The trailer cannot be read.");
      return false;
    case CSetReader::Survey::TrailerUnterminated:
      Damage(report, WString(), "The trailer's archive path has no terminator.");
      return false;
    case CSetReader::Survey::Read:
      break;
  }
  const ArchiveTrailer& t = reader.Trailer();
  report.setKind = t.setKind;
  if (!TrailerFitsLength(t, reader.Length())) {
    Damage(report, WString(), WhyTrailerDoesNotFit(t, reader.Length()));
    return false;
  }
  report.readable = true;
  report.entries = TableEntryCount(t);
  report.deletedPaths = t.deletedCount;
  return true;
}

// One table record: its layout, and for a file its stream. Returns the
// stored bytes the record claims inside the data region (0 when none).
uint64_t CheckRecord(CSetReader& reader, uint64_t position, const ArchiveEntry* e, const StopCheck& stop,
                     SetFileReport& report, bool& stopped) {
  const WString number = Say("(entry " + Num(position + 1) + ")");
  if (!e) {
    Damage(report, number, "A path field of the entry has no terminator.");
    return 0;
  }
  const WString name = e->relativePath().empty() ? number : WString(e->relativePath());
  if (e->relativePath().empty()) Damage(report, name, "The entry has no path.");
  const bool fits = EntryFitsLayout(*e, reader.Trailer());
  if (e->IsFolder()) {
    ++report.folders;
    if (!fits) Damage(report, name, "The folder entry carries a stream.");
    return 0;
  }
  ++report.files;
  if (!fits) {
    Damage(report, name, "The stream (offset " + Num(e->dataOffset) + ", " + Num(e->storedSize) +
                             " bytes) lies outside the data region.");
    return 0;
  }
  const std::string problem = CheckStream(reader, *e, stop, report, stopped);
  if (!problem.empty()) Damage(report, name, problem);
  return e->storedSize;
}

bool CheckSetContent(CSetReader& reader, const WString& path, SetFileReport& report, const StopCheck& stop) {
  report = SetFileReport{};
  if (!CheckLayout(reader, path, report)) return false;
  const ArchiveTrailer& t = reader.Trailer();
  uint64_t sound = 0;  // deleted-path records that hold a path, before the first that does not
  const bool pathsRead = reader.ForEachDeletedPath([&](WString&& deleted) { return !deleted.empty() && ++sound; });
  if (!pathsRead || sound < t.deletedCount)
    Damage(report, WString(), "Deleted-path record " + Num(sound + 1) + " holds no valid path.");

  uint64_t streamBytes = 0;
  bool stopped = false;
  const bool tableRead = reader.ForEachRecord([&](uint64_t position, ArchiveEntry* e) {
    if (stop && stop()) stopped = true;
    if (!stopped) streamBytes += CheckRecord(reader, position, e, stop, report, stopped);
    return !stopped;
  });
  if (stopped) return false;
  if (!tableRead) {
    Damage(report, WString(), "The entry table cannot be read.");
    return false;
  }
  const uint64_t dataStart = t.deletedCount * kDeletedPathBytes;
  if (streamBytes != t.tableOffset - dataStart)
    Damage(report, WString(), "The streams of the entries take " + Num(streamBytes) +
                                  " bytes, but the data region is " + Num(t.tableOffset - dataStart) +
                                  " bytes long.");
  return true;
}

}  // namespace

bool VerifySetFile(const WString& path, SetFileReport& report, const std::function<bool()>& stop) {
  CSetReader reader;
  const bool checked = CheckSetContent(reader, path, report, stop);
  CheckSeal(path, reader.File(), report);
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
