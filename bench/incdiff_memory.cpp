// Memory of the incremental/differential run's in-memory state for many
// items: the base state (KnownFileMap), the scan (CurrentItemMap), the entry
// list of a run that stores every item, and the restore map with its split
// lists. Each structure is filled with the same synthetic paths the loaders
// would insert, and the heap in use is read before and after.
//
//   incdiff_memory [items [path-units]]  (default 200000 items, paths of
//                                   59 UTF-16 units; a longer length
//                                   deepens the source folder to it)
//   incdiff_memory --real [files]   real runs on that many tiny files: a full
//                                   backup, an incremental backup with one
//                                   file changed, and the restore of that
//                                   time point, each with its peak RSS
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "exports.h"
#include "profile/profile.h"

#include "archive/archive_format.h"
#include "backup/known_files.h"
#include "restore/incdiff_restore.h"

using namespace pellum;

namespace {

// Small chunks from the heap plus large ones mapped on their own.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

std::string ProcStatus(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return line;
  return key;
}

WString Narrow(const std::string& text) { return WString(text.begin(), text.end()); }

// The source folder of every path (deepened for longer paths).
std::string g_source = "/home/someone/Documents/Projects";

// A realistic path: a source folder in a home folder, two folder levels.
WString PathOf(size_t i, size_t& parentLength) {
  char buffer[1100];
  std::snprintf(buffer, sizeof buffer, "%s/d%03zu/sub%02zu/file_%06zu.txt", g_source.c_str(), i / 2000,
                (i / 100) % 20, i);
  parentLength = std::string("/home/someone/Documents").size();
  return Narrow(buffer);
}

// An entry for item i with its full and relative path.
ArchiveEntry EntryOf(size_t i) {
  size_t parentLength = 0;
  const WString path = PathOf(i, parentLength);
  ArchiveEntry entry;
  entry.SetPaths(path, std::u16string_view(path).substr(parentLength + 1));
  return entry;
}

void Report(const char* what, size_t bytes, size_t items) {
  std::printf("%-34s %10.1f MiB  %6.1f bytes/item\n", what, bytes / 1048576.0, double(bytes) / double(items));
}

long StatusKiB(const char* key) {
  const std::string line = ProcStatus(key);
  return std::strtol(line.c_str() + std::strlen(key) + 1, nullptr, 10);
}

// Peak RSS of one call above the RSS before it, in KiB.
template <typename Call>
long PeakOf(const char* what, Call call) {
  malloc_trim(0);                                  // freed memory goes back first
  std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM to the current RSS
  const long before = StatusKiB("VmRSS:");
  const auto start = std::chrono::steady_clock::now();
  const int result = call();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = StatusKiB("VmHWM:") - before;
  std::printf("%-34s result %d, %6.1f s, peak RSS +%ld KiB\n", what, result, seconds, peak);
  return peak;
}

int RealRuns(size_t files) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / "tarnwell-memory";
  fs::remove_all(root);
  fs::create_directories(root / "home");
  setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
  const fs::path source = root / "data" / "Projects";
  for (size_t i = 0; i < files; ++i) {
    const fs::path folder = source / ("d" + std::to_string(i / 1000));
    if (i % 1000 == 0) fs::create_directories(folder);
    std::ofstream(folder / ("file_" + std::to_string(i) + ".txt")) << i;
  }
  const size_t items = files + (files + 999) / 1000 + 1;
  std::printf("%zu files, %zu items\n", files, items);

  CBackupProfile profile;
  profile.name = u"memory";
  profile.sources = {platform::FromNative(source.string())};
  profile.method = 1;
  profile.destination = platform::FromNative((root / "sets").string());
  profile.compressionLevel = 1;
  fs::create_directories(root / "sets");
  WString errorText;
  if (!WriteProfileFile(GetProfilePath(profile.name), profile, errorText)) return 1;

  auto report = [items](long peak) { std::printf("%34s %.1f bytes/item\n", "", peak * 1024.0 / items); };
  PeakOf("full backup", [] { return RunBackup(u"memory", nullptr, nullptr); });
  std::ofstream(source / "d0" / "file_0.txt") << "changed";
  report(PeakOf("incremental backup", [] { return RunBackup(u"memory", nullptr, nullptr); }));
  if (!ReadProfileFile(GetProfilePath(profile.name), errorText, profile)) return 1;
  const WString set = profile.versionChains.back().back();
  const WString target = platform::FromNative((root / "restored").string());
  fs::create_directories(root / "restored");
  report(PeakOf("restore of the incremental set", [&] {
    return RunRestore(u"memory", set.c_str(), target.c_str(), nullptr, nullptr);
  }));
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add);
  }
  fs::remove_all(root);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--real") == 0) {
    return RealRuns(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200000);
  }
  const size_t items = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200000;
  size_t parentLength = 0;
  const size_t wanted = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0;
  const size_t plain = PathOf(0, parentLength).size();
  if (wanted > plain + 1 && wanted < 1000) g_source += "/" + std::string(wanted - plain - 1, 'f');
  const size_t sampleLength = PathOf(items / 2, parentLength).size();
  std::printf("%zu items, paths of %zu UTF-16 units\n", items, sampleLength);

  // In the order of a run: the scan, then the base state keyed by the
  // scan's own paths (every path was seen before), the classification.
  const size_t start = HeapInUse();
  CurrentItemMap current;
  for (size_t i = 0; i < items; ++i) {
    CurrentItem item;
    item.relativeStart = static_cast<uint32_t>(parentLength + 1);
    current.try_emplace(PathOf(i, parentLength), item);
  }
  const size_t afterCurrent = HeapInUse();
  Report("scan (CurrentItemMap)", afterCurrent - start, items);

  CKnownFiles known(&current);
  for (size_t i = 0; i < items; ++i) {
    ArchiveEntry entry = EntryOf(i);
    entry.checksum[0] = static_cast<uint8_t>(i);
    known.Learn(entry.fullPath(), KnownItem::Of(entry), false);
  }
  const size_t afterKnown = HeapInUse();
  Report("base state (CKnownFiles)", afterKnown - afterCurrent, items);

  // Classification results for a run in which every item changed.
  ChangedSet changed;
  for (auto it = current.begin(); it != current.end(); ++it) changed.push_back(it);
  const size_t afterSets = HeapInUse();
  Report("changed set (iterators)", afterSets - afterKnown, items);

  // The run frees the base state once the deleted paths are written, and
  // reserves the entry list for the added and changed items; each item
  // leaves the scan once its entry is made.
  known.Clear();
  const size_t afterFree = HeapInUse();
  EntryList entries;
  entries.reserve(changed.size());
  size_t entriesPeak = afterFree;
  for (const auto& item : changed) {
    ArchiveEntry entry;
    entry.SetPaths(item->first, RelativePathOf(*item));
    entries.push_back(std::move(entry));
    current.erase(item);
    if (entries.size() % 1024 == 1) entriesPeak = std::max(entriesPeak, HeapInUse());
  }
  const size_t afterEntries = HeapInUse();
  entriesPeak = std::max(entriesPeak, afterEntries);
  Report("entry list, scan released", afterEntries - start, items);
  Report("backup peak: scan + base state", afterSets - start, items);
  Report("backup peak: storing", entriesPeak - start, items);
  std::printf("%s\n", ProcStatus("VmHWM").c_str());

  EntryList().swap(entries);
  ChangedSet().swap(changed);
  malloc_trim(0);

  const size_t restoreStart = HeapInUse();
  RestoreMap map;
  for (size_t i = 0; i < items; ++i) {
    ArchiveEntry entry = EntryOf(i);
    entry.storedSize = 10;
    map.Add(0, std::move(entry));
  }
  const size_t afterMap = HeapInUse();
  Report("restore map", afterMap - restoreStart, items);
  std::vector<const RestoreItem*> files;
  std::vector<const ArchiveEntry*> folders;
  SplitRestoreMap(map, {u"/sets/p_full_c1_s1.twa"}, files, folders);
  const size_t afterSplit = HeapInUse();
  Report("restore file and folder lists", afterSplit - afterMap, items);
  Report("restore, all structures at once", afterSplit - restoreStart, items);
  std::printf("%s\n", ProcStatus("VmHWM").c_str());
  return 0;
}
