/*
 * Finds backup set files in the profile's destination and adopts the complete ones into its
 * version chains, after checking that each trailer matches the kind and file name. ListSetFiles
 * parses file names into (chain, set) places. CAdopter rechecks the recorded sets, then extends
 * whole chains and opens new ones with the sets that follow on, removing each settled place from
 * its map so that what remains is reported as left out. AdoptBeforeBackup does the same for the
 * path the next backup would write, and FinishAdopting marks adopted sets read-only and warns
 * about left-out ones.
 */
#include "profile/adopt.h"

#include <algorithm>
#include <map>
#include <set>

#include "archive/archive_format.h"
#include "atomic_file.h"
#include "messages.h"
#include "text.h"

namespace pellum {
namespace {

constexpr char16_t kSetExtension[] = u".twa";
// Chains are positional: a set file may start a chain at most this far past
// the recorded ones (the chains between are kept empty).
constexpr uint64_t kMaxChainsAhead = 65536;

struct KindInfix {
  const char16_t* infix;
  uint8_t kind;
};
constexpr KindInfix kInfixes[] = {{u"_full_c", kSetFull}, {u"_inc_c", kSetIncremental}, {u"_diff_c", kSetDifferential}};

bool StartsWith(const WString& text, size_t at, std::u16string_view prefix) {
  return text.size() >= at + prefix.size() && std::u16string_view(text).substr(at, prefix.size()) == prefix;
}

// Plain decimal, no leading zero, at most 12 digits; advances at.
bool ReadNumber(const WString& text, size_t& at, uint64_t& value) {
  const size_t start = at;
  value = 0;
  // The 12-digit cap keeps value below 10^12, far from overflow; a 13th digit is left unread, so
  // the caller's next check (such as for "_s") fails on it. A leading zero is refused, so "7"
  // reads as 7 and "07" fails.
  while (at < text.size() && text[at] >= u'0' && text[at] <= u'9' && at - start < 12) {
    value = value * 10 + static_cast<uint64_t>(text[at] - u'0');
    ++at;
  }
  return at > start && text[start] != u'0';
}

// The kind a set path names by its infix, as the restore reads it.
bool KindOfRecordedPath(const WString& path, uint8_t& kind) {
  const WString name = FileNameOf(path);
  // Looser than ParseSetFileName (no "c" after the infix) and tried in this order, so a name
  // holding "_full_" counts as full whatever else it holds.
  if (name.find(u"_full_") != WString::npos) kind = kSetFull;
  else if (name.find(u"_inc_") != WString::npos) kind = kSetIncremental;
  else if (name.find(u"_diff_") != WString::npos) kind = kSetDifferential;
  else return false;
  return true;
}

struct Found {
  WString path;
  uint8_t kind = 0;
  platform::FileTime lastWrite = 0;
};
using FoundMap = std::map<std::pair<uint64_t, uint64_t>, std::vector<Found>>;

FoundMap ListSetFiles(const WString& destination, const WString& stem) {
  FoundMap found;
  platform::CFolderListing listing;
  if (destination.empty() || !listing.Open(destination)) return found;
  platform::FindData data;
  while (listing.Next(data)) {
    if ((data.attributes & platform::kAttrDirectory) != 0 || platform::IsLinkAttributes(data.attributes)) continue;
    SetFileName parsed;
    if (!ParseSetFileName(data.name, stem, parsed)) continue;
    found[{parsed.chain, parsed.set}].push_back(
        {destination + platform::kSeparator + data.name, parsed.kind, data.times.lastWrite});
  }
  // The newest first where two files claim one place (an "_inc_" and a "_diff_" set).
  for (auto& [place, files] : found)
    std::sort(files.begin(), files.end(), [](const Found& a, const Found& b) { return a.lastWrite > b.lastWrite; });
  return found;
}

// Settles the profile's chains against the found files; m_found only shrinks, and whatever is
// still in it after Run is reported as cut off by a gap.
class CAdopter {
 public:
  CAdopter(CBackupProfile& profile, const WString& stem, AdoptReport& report)
      : m_profile(profile), m_found(ListSetFiles(profile.destination, stem)), m_report(report) {}

  void Run() {
    std::vector<VersionChain>& chains = m_profile.versionChains;
    const size_t recorded = chains.size();
    for (size_t n = 0; n < recorded; ++n) {
      // A chain with a missing set is not extended, since a set after the gap could not be
      // restored.
      if (RefindRecorded(n + 1, chains[n])) Extend(n + 1, chains[n]);
    }
    uint64_t last = 0;
    for (const auto& [place, files] : m_found) last = std::max(last, place.first);
    // With 2 chains recorded and a file for chain 900000, last becomes 65538; files for chains
    // past it stay in m_found and are reported.
    last = std::min<uint64_t>(last, recorded + kMaxChainsAhead);
    for (uint64_t n = recorded + 1; n <= last; ++n) {
      VersionChain chain;
      // An empty chain asks Extend for a full set numbered 1; when there is none, the chain stays
      // empty so the numbers of later chains keep their places.
      Extend(n, chain);
      chains.push_back(std::move(chain));
    }
    // No empty chain at the end: the next full backup takes that number.
    while (chains.size() > recorded && chains.back().empty()) chains.pop_back();
    ReportLeftOver();
  }

 private:
  // Recorded sets stay; one that is gone is looked for under its own name in
  // the destination. False when a recorded set is missing (a gap).
  bool RefindRecorded(uint64_t chainNumber, VersionChain& chain) {
    bool whole = true;
    for (size_t m = 0; m < chain.size(); ++m) {
      if (platform::PathExists(chain[m])) {
        Consume(chainNumber, m + 1, chain[m]);
        continue;
      }
      const WString moved = m_profile.destination + platform::kSeparator + FileNameOf(chain[m]);
      uint8_t kind = 0;
      WString why;
      if (moved != chain[m] && KindOfRecordedPath(moved, kind) && platform::PathExists(moved) &&
          IsCompleteSet(moved, kind, why)) {
        chain[m] = moved;
        Consume(chainNumber, m + 1, moved);
        m_report.adopted.push_back(moved);
      } else {
        // The place stays the recorded set's, so Consume leaves out every found file at it.
        Consume(chainNumber, m + 1, chain[m]);
        whole = false;
      }
    }
    return whole;
  }

  // Appends complete sets numbered right after the chain's last one.
  void Extend(uint64_t chainNumber, VersionChain& chain) {
    for (;;) {
      const auto it = m_found.find({chainNumber, chain.size() + 1});
      if (it == m_found.end()) return;
      const bool wantFull = chain.empty();
      const Found* taken = nullptr;
      for (const Found& file : it->second) {
        if ((file.kind == kSetFull) != wantFull) continue;
        WString why;
        if (IsCompleteSet(file.path, file.kind, why)) {
          taken = &file;
          break;
        }
        // Files are sorted newest first, so an incomplete newer file is reported and the next
        // older one is tried.
        LeaveOut(file.path, why);
      }
      // With no complete file of the right kind, the chain ends; found files at later places
      // remain for ReportLeftOver.
      if (!taken) return;
      chain.push_back(taken->path);
      m_report.adopted.push_back(taken->path);
      Consume(chainNumber, chain.size(), taken->path);
    }
  }

  // Settles one place: files at it other than path are left out, and the place leaves m_found, so
  // it is neither adopted again nor reported as a gap.
  void Consume(uint64_t chainNumber, uint64_t setNumber, const WString& path) {
    const auto it = m_found.find({chainNumber, setNumber});
    if (it == m_found.end()) return;
    auto& files = it->second;
    for (const Found& file : files)
      if (file.path != path) LeaveOut(file.path, u"another set file holds its place.");
    m_found.erase(it);
  }

  void LeaveOut(const WString& path, const WString& why) {
    if (!m_reportedPaths.insert(path).second) return;
    m_report.leftOut.push_back(path + u": " + why);
  }

  void ReportLeftOver() {
    for (const auto& [place, files] : m_found)
      for (const Found& file : files)
        LeaveOut(file.path, u"chain " + Decimal(place.first) + u" has a gap before set " + Decimal(place.second) +
                                u", so this set cannot be restored.");
  }

  CBackupProfile& m_profile;
  FoundMap m_found;
  AdoptReport& m_report;
  std::set<WString> m_reportedPaths;
};

bool IsOlderThan(const WString& path, const WString& other) {
  platform::FindData a, b;
  if (!platform::FindPath(path, a, platform::LinkMode::NoFollow) ||
      !platform::FindPath(other, b, platform::LinkMode::NoFollow))
    return false;
  return a.times.lastWrite < b.times.lastWrite;
}

}  // namespace

// Reads stem, kind infix, chain number, "_s", set number and ".twa", with nothing after. With stem
// "docs", "docs_full_c3_s1.twa" gives full, chain 3, set 1; "docs_inc_c3_s1.twa" and
// "docs_full_c3_s2.twa" both fail, since only set 1 is full.
bool ParseSetFileName(const WString& fileName, const WString& stem, SetFileName& parsed) {
  if (!StartsWith(fileName, 0, stem)) return false;
  size_t at = stem.size();
  const KindInfix* match = nullptr;
  for (const KindInfix& infix : kInfixes)
    if (StartsWith(fileName, at, infix.infix)) match = &infix;
  if (!match) return false;
  at += std::char_traits<char16_t>::length(match->infix);
  SetFileName result;
  result.kind = match->kind;
  if (!ReadNumber(fileName, at, result.chain) || !StartsWith(fileName, at, u"_s")) return false;
  at += 2;
  if (!ReadNumber(fileName, at, result.set) || !StartsWith(fileName, at, kSetExtension)) return false;
  if (at + 4 != fileName.size() || (result.kind == kSetFull) != (result.set == 1)) return false;
  parsed = result;
  return true;
}

bool IsCompleteSet(const WString& path, uint8_t kind, WString& why) {
  platform::CFile archive;
  ArchiveTrailer trailer;
  if (!OpenSetFile(path, IDS_R25_OPEN_RECOVERY_SOURCE, archive, trailer, why)) return false;
  if (trailer.setKind != kind) {
    why = u"its trailer says it is a set of another kind.";
    return false;
  }
  if (FileNameOf(trailer.archivePath) != FileNameOf(path)) {
    why = u"its trailer says it was written as " + trailer.archivePath + u".";
    return false;
  }
  return true;
}

void AdoptSetFiles(CBackupProfile& profile, const WString& stem, AdoptReport& report) {
  CAdopter(profile, stem, report).Run();
}

// Tries the path the next backup would write, again and again: a complete set there is adopted and
// the next path is tried. The method is returned once the path is free or holds a writable
// leftover.
int32_t AdoptBeforeBackup(CBackupProfile& profile, AdoptReport& report) {
  std::vector<VersionChain>& chains = profile.versionChains;
  bool newChain = false;
  for (;;) {
    // The method is full when a new chain is asked for, when the profile's method is full, or when
    // there is no chain or the last one is empty.
    const int32_t method = newChain || profile.method == kSetFull || chains.empty() || chains.back().empty()
                               ? int32_t{kSetFull}
                               : profile.method;
    CBackupProfile next = profile;
    next.method = method;
    const WString path = next.MakeSetFilePath();
    if (!platform::PathExists(path)) return method;
    const uint8_t kind = method == kSetFull ? kSetFull : method == kSetIncremental ? kSetIncremental : kSetDifferential;
    WString why;
    if (IsCompleteSet(path, kind, why)) {
      // A kind other than full is only chosen when the last chain holds a set, so
      // chains.back().back() exists.
      if (kind != kSetFull && IsOlderThan(path, chains.back().back())) {
        // Left from an earlier history of this chain: it does not build on
        // the chain's last set, so the chain goes on in a new one.
        report.leftOut.push_back(path + u": it is older than the last set of its chain.");
        newChain = true;
        continue;
      }
      if (kind == kSetFull) chains.push_back(VersionChain{path});
      else chains.back().push_back(path);
      report.adopted.push_back(path);
      newChain = false;
      continue;
    }
    // A writable leftover of a stopped or killed run is replaced.
    if (!platform::IsWriteProtected(path)) return method;
    // A damaged set that is write-protected is never touched: its number is skipped.
    report.leftOut.push_back(path + u": " + why);
    // An empty chain holds the skipped full set's number; a skipped later set makes the next try a
    // full set in a new chain.
    if (kind == kSetFull) chains.push_back(VersionChain{});
    else newChain = true;
  }
}

// Adopted sets become read-only, so a later AdoptBeforeBackup finds them write-protected and never
// replaces one; the left-out lines follow the message in one warning.
void FinishAdopting(const AdoptReport& report) {
  for (const WString& path : report.adopted) platform::SetAttributes(path, platform::kAttrReadOnly);
  if (report.leftOut.empty()) return;
  WString text = MessageText(IDS_W03_SETS_LEFT_OUT);
  for (const WString& line : report.leftOut) text += u"\n" + line;
  platform::ShowWarning(text);
}

}  // namespace pellum
