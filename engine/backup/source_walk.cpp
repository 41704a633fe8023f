#include "backup/source_walk.h"

#include <cstring>

#include "archive/path_mapping.h"
#include "backup/source_survey.h"
#include "messages.h"
#include "text.h"

namespace pellum {

namespace {

char16_t UpperUnit(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// The files one thread of a size pass found, summed.
class CSizeSink : public CSurveySink {
 public:
  void Take(WalkStep& step) override {
    if (step.kind != WalkStep::Kind::File) return;
    bytes += step.data.size;
    ++files;
  }
  uint64_t bytes = 0, files = 0;
};

// What one thread of a scan found: its items, sorted, and their totals.
class CScanSink : public CSurveySink {
 public:
  explicit CScanSink(uint32_t relativeStart) : m_relativeStart(relativeStart) {}
  void Take(WalkStep& step) override {
    ++count;
    if (step.kind != WalkStep::Kind::Folder) bytes += step.data.size;
    items.try_emplace(std::move(step.path), CurrentItem{m_relativeStart, step.data.attributes, step.data.id,
                                                        step.data.times.lastWrite, step.data.size});
  }
  CurrentItemMap items;
  uint64_t bytes = 0, count = 0;

 private:
  uint32_t m_relativeStart;
};

// Moves the items of `from` into `into` in one pass over both (each is
// sorted, so every item joins at the end of the merged map); of two equal
// keys the one already in `into` stays.
void MergeItems(CurrentItemMap& into, CurrentItemMap& from) {
  if (into.empty()) {
    into.swap(from);
    return;
  }
  const PathKeyLess less;
  CurrentItemMap merged;
  auto a = into.begin();
  auto b = from.begin();
  while (a != into.end() && b != from.end()) {
    if (less(b->first, a->first)) {
      merged.insert(merged.end(), from.extract(b++));
      continue;
    }
    if (!less(a->first, b->first)) ++b;  // the same key: the first found stays
    merged.insert(merged.end(), into.extract(a++));
  }
  while (a != into.end()) merged.insert(merged.end(), into.extract(a++));
  while (b != from.end()) merged.insert(merged.end(), from.extract(b++));
  into.swap(merged);
}

}  // namespace

bool PathKeyLess::operator()(std::u16string_view a, std::u16string_view b) const {
  // Keys of one map share long leading folders: identical code units (equal
  // folded too) are skipped eight at a time, only differing ones are folded.
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n) {
    while (i + 8 <= n && std::memcmp(a.data() + i, b.data() + i, 8 * sizeof(char16_t)) == 0) i += 8;
    const size_t end = std::min(n, i + 8);
    for (; i < end; ++i) {
      if (a[i] == b[i]) continue;
      const char16_t x = UpperUnit(a[i]), y = UpperUnit(b[i]);
      if (x != y) return x < y;
    }
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Names that differ only in letter case are two items on a case-sensitive
  // file system: they sort next to each other, in code-unit order.
  return a < b;
}

std::u16string_view RelativePathOf(const CurrentItemMap::value_type& item) {
  return std::u16string_view(item.first).substr(std::min<size_t>(item.second.relativeStart, item.first.size()));
}

ItemKind KindOf(const platform::FindData& data) {
  if (platform::IsLinkAttributes(data.attributes)) return ItemKind::Link;
  return (data.attributes & platform::kAttrDirectory) ? ItemKind::Folder : ItemKind::File;
}

bool EndsInDotComponent(const WString& path) {
  const size_t last = platform::FindLastSeparator(path);
  const std::u16string_view name = std::u16string_view(path).substr(last == WString::npos ? 0 : last + 1);
  return name == u"." || name == u"..";
}

bool GetPathSize(const WString& path, uint64_t& total, const CWalkExclusions* exclusions, uint64_t* files) {
  if (path.empty()) return false;
  platform::FindData data;
  if (!platform::FindPath(path, data, platform::LinkMode::Follow)) return false;
  // Every file below counts with its size; links count with their own size
  // (the length of their target text) and are never followed.
  CSizeSink found[2];
  SurveySource(path, exclusions, found[0], &found[1]);
  for (const CSizeSink& sink : found) {
    total += sink.bytes;
    if (files) *files += sink.files;
  }
  return true;
}

bool EstimateSourceSize(const WString& source, uint64_t& size, WString& errorText, const CWalkExclusions* exclusions) {
  size = 0;
  if (source.empty()) {
    SetMessage(errorText, IDS_R27_SOURCE_EMPTY);
    return false;
  }
  GetPathSize(source, size, exclusions);  // a missing source counts 0 bytes
  return true;
}

bool ScanSources(const CBackupProfile& profile, CurrentItemMap& items, uint64_t& totalBytes,
                 uint64_t& itemCount, WString& errorText) {
  items.clear();
  totalBytes = 0;
  itemCount = 0;
  const CWalkExclusions exclusions(profile);
  bool found = true;
  for (const WString& source : profile.sources) {
    if (source.empty()) {
      if (found) SetMessage(errorText, IDS_R27_SOURCE_EMPTY);
      return false;
    }
    platform::FindData data;
    if (!platform::FindPath(source, data, platform::LinkMode::Follow)) {
      if (found) SetMessage(errorText, IDS_R28_FIND_SOURCE);
      found = false;
      continue;
    }
    const WString parent = ParentOfSource(source);
    const uint32_t relativeStart = static_cast<uint32_t>(
        parent.empty() ? 0 : (platform::IsSeparator(parent.back()) ? parent.size() : parent.size() + 1));
    CScanSink found[2]{CScanSink(relativeStart), CScanSink(relativeStart)};
    SurveySource(source, &exclusions, found[0], &found[1]);
    for (CScanSink& sink : found) {
      itemCount += sink.count;
      totalBytes += sink.bytes;
      MergeItems(items, sink.items);
    }
  }
  return found;
}

bool CheckSourceNamesClash(const std::vector<WString>& sources) {
  std::vector<WString> names;
  for (const WString& source : sources) {
    platform::FindData data;
    if (source.empty() || !platform::FindPath(source, data, platform::LinkMode::Follow)) continue;
    // The source's own final name as its path spells it (a followed link
    // keeps the link's name).
    const size_t last = platform::FindLastSeparator(source);
    names.push_back(last == WString::npos ? source : source.substr(last + 1));
  }
  for (size_t i = 0; i < names.size(); ++i) {
    for (size_t j = i + 1; j < names.size(); ++j) {
      if (EqualIgnoringAsciiCase(names[i], names[j])) return true;
    }
  }
  return false;
}

}  // namespace pellum
