// Incremental and differential chains end to end through RunBackup and
// RunRestore: a table of changes to a real source tree, one backup after
// each, and every time point restored into a fresh folder and compared with
// a snapshot of the sources taken when its set was made.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "backup/known_files.h"
#include "backup/source_walk.h"
#include "backup/table_seal_check.h"
#include "exports.h"
#include "messages.h"
#include "profile/profile.h"
#include "testing/temp_dir.h"
#include "text.h"

namespace fs = std::filesystem;
using namespace pellum;
using tarnwell_testing::ReadFile;
using tarnwell_testing::TempDir;
using tarnwell_testing::U16;
using tarnwell_testing::U8;
using tarnwell_testing::WriteFile;

namespace {

// ------------------------------------------------------------ snapshots

struct Item {
  char kind = '?';   // d folder, f file, l link
  std::string data;  // content of a file, target of a link
  fs::perms perms = fs::perms::none;
  int64_t lastWrite = 0;  // 100 ns units, the resolution sets record

  bool operator==(const Item&) const = default;
};
using Snapshot = std::map<std::string, Item>;

int64_t LastWrite(const fs::path& path) {
  using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
  return std::chrono::floor<Ticks>(fs::last_write_time(path).time_since_epoch()).count();
}

// Everything below root (root itself as "."), links not followed.
Snapshot Take(const fs::path& root) {
  Snapshot snap;
  auto describe = [](const fs::path& path) {
    Item item;
    const fs::file_status status = fs::symlink_status(path);
    item.perms = status.permissions();
    if (fs::is_symlink(status)) {
      item.kind = 'l';
      item.data = fs::read_symlink(path).string();
    } else if (fs::is_directory(status)) {
      item.kind = 'd';
      item.lastWrite = LastWrite(path);
    } else {
      item.kind = 'f';
      item.data = ReadFile(path);
      item.lastWrite = LastWrite(path);
    }
    return item;
  };
  if (!fs::exists(root)) return snap;
  snap["."] = describe(root);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    snap[entry.path().lexically_relative(root).string()] = describe(entry.path());
  }
  return snap;
}

std::string Describe(const Item& item) {
  std::ostringstream s;
  s << item.kind << " perms=" << std::oct << static_cast<unsigned>(item.perms) << std::dec
    << " time=" << item.lastWrite << " data=\"" << item.data.substr(0, 40) << '"';
  return s.str();
}

// "" when equal, else one line per difference.
std::string Differences(const Snapshot& want, const Snapshot& got) {
  std::ostringstream s;
  for (const auto& [path, item] : want) {
    const auto it = got.find(path);
    if (it == got.end()) {
      s << "missing " << path << '\n';
    } else if (!(it->second == item)) {
      s << "differs " << path << ": want " << Describe(item) << ", got " << Describe(it->second) << '\n';
    }
  }
  for (const auto& [path, item] : got) {
    if (!want.count(path)) s << "extra " << path << ": " << Describe(item) << '\n';
  }
  return s.str();
}

// ------------------------------------------------------------ set files

struct SetContent {
  ArchiveTrailer trailer;
  std::vector<std::string> deleted;  // full paths
  EntryList entries;
  uint64_t length = 0;
};

SetContent ReadSet(const WString& path) {
  SetContent set;
  platform::CFile file;
  WString errorText;
  EXPECT_TRUE(OpenSetFile(path, IDS_R25_OPEN_RECOVERY_SOURCE, file, set.trailer, errorText)) << U8(errorText);
  set.length = static_cast<uint64_t>(file.Length());
  file.Seek(0, platform::SeekOrigin::Begin);
  for (uint64_t i = 0; i < set.trailer.deletedCount; ++i) {
    WString deleted;
    EXPECT_TRUE(ReadDeletedPath(file, deleted));
    set.deleted.push_back(U8(deleted));
  }
  EXPECT_TRUE(ReadEntryTable(file, set.trailer, 0, TableEntryCount(set.trailer), set.entries));
  return set;
}

std::vector<std::string> Stored(const SetContent& set) {
  std::vector<std::string> paths;
  for (const ArchiveEntry& entry : set.entries) paths.push_back(U8(WString(entry.fullPath())));
  return paths;
}

bool Lists(const std::vector<std::string>& paths, const fs::path& path) {
  for (const std::string& p : paths)
    if (p == path.string()) return true;
  return false;
}

// ------------------------------------------------------------ runs

// Records a run's messages; answers the stopAt-th backup stop question with 1.
struct Recorder {
  std::vector<std::string> errors;
  int stopQuestions = 0;
  int stopAt = 0;

  static int32_t Callback(int32_t message, void* value, void* context) {
    auto* self = static_cast<Recorder*>(context);
    if (message == MSG_ERROR_TEXT) self->errors.push_back(U8(static_cast<const char16_t*>(value)));
    if (message == MSG_QUERY_STOP_BACKUP && ++self->stopQuestions == self->stopAt) *static_cast<int32_t*>(value) = 1;
    return 0;
  }
};

struct Step {
  const char* what;
  std::function<void(const fs::path& src)> change;
  int method = -1;  // the profile is saved again with this method first (chains kept)
};

struct TimePoint {
  WString set;
  Snapshot snapshot;
  std::string what;
};

class IncDiffRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    name = U16(::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dest());
    WriteFile(src() / "a.txt", "alpha");
    WriteFile(src() / "b.txt", "bravo");
    WriteFile(src() / "empty.txt", "");
    WriteFile(src() / ".hidden", "hidden");
    WriteFile(src() / "ro.txt", "read only");
    fs::permissions(src() / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
    WriteFile(src() / "big.bin", std::string(70000, 'z') + "tail");
    WriteFile(src() / "keep" / "c.txt", "charlie");
    WriteFile(src() / "old" / "d.txt", "delta");
    WriteFile(src() / "old" / "sub" / "e.txt", "echo");
    WriteFile(src() / "f.txt", "foxtrot");
    WriteFile(src() / "g" / "h.txt", "hotel");
    tarnwell_testing::TryMakeLink("a.txt", src() / "link");  // where the system can make one
  }

  fs::path src() const { return root.path() / "data" / "src"; }
  fs::path dest() const { return root.path() / "sets"; }

  // Saves the profile through the export, as the program does: an existing
  // profile keeps its chains.
  void SaveProfile(int method) {
    auto record = std::make_unique<ProfileExchange>();
    record->method = method;
    record->sourceCount = 1;
    PellumPutSlot(record->sources[0], U16(src().string()));
    PellumPutSlot(record->destination, U16(dest().string()));
    record->compressionLevel = -1;
    record->freeSpaceMargin = 1;
    ASSERT_EQ(1, pellum::SaveProfile(name.c_str(), record.get()));
  }

  CBackupProfile Profile() const {
    CBackupProfile profile;
    WString errorText;
    EXPECT_TRUE(ReadProfileFile(GetProfilePath(name), errorText, profile)) << U8(errorText);
    return profile;
  }
  WString LastSet() const { return Profile().versionChains.back().back(); }

  int Backup(Recorder& recorder) { return RunBackup(name.c_str(), &Recorder::Callback, &recorder); }
  int Restore(const WString& set, const fs::path& target, Recorder& recorder) {
    return RunRestore(name.c_str(), set.c_str(), U16(target.string()).c_str(), &Recorder::Callback, &recorder);
  }

  TimePoint BackUpNow(const std::string& what) {
    TimePoint point{{}, Take(src()), what};
    Recorder recorder;
    EXPECT_EQ(1, Backup(recorder)) << what << ": " << (recorder.errors.empty() ? "" : recorder.errors[0]);
    point.set = LastSet();
    return point;
  }

  // The full backup, then each step followed by a backup.
  std::vector<TimePoint> RunSteps(int method, const std::vector<Step>& steps) {
    SaveProfile(method);
    std::vector<TimePoint> points{BackUpNow("full")};
    for (const Step& step : steps) {
      if (step.method >= 0) SaveProfile(step.method);
      step.change(src());
      points.push_back(BackUpNow(step.what));
    }
    return points;
  }

  void ExpectRestoresMatch(const TimePoint& point) {
    TempDir target("restore");
    Recorder recorder;
    ASSERT_EQ(1, Restore(point.set, target.path(), recorder))
        << point.what << ": " << (recorder.errors.empty() ? "" : recorder.errors[0]);
    EXPECT_EQ("", Differences(point.snapshot, Take(target.path() / "src"))) << "time point after: " << point.what;
  }

  void ExpectEveryTimePointRestores(const std::vector<TimePoint>& points) {
    for (const TimePoint& point : points) ExpectRestoresMatch(point);
  }

  TempDir root{"incdiff"};
  WString name;
};

const std::vector<Step> kChanges = {
    {"modify a file", [](const fs::path& s) { WriteFile(s / "a.txt", "alpha, changed"); }},
    {"add a folder with two files",
     [](const fs::path& s) {
       WriteFile(s / "new" / "x.txt", "x-ray");
       WriteFile(s / "new" / "y.txt", "yankee");
     }},
    {"delete a file", [](const fs::path& s) { fs::remove(s / "b.txt"); }},
    {"delete a folder", [](const fs::path& s) { fs::remove_all(s / "old"); }},
    {"re-create a deleted file", [](const fs::path& s) { WriteFile(s / "b.txt", "bravo again"); }},
    {"rename a file in letter case only", [](const fs::path& s) { fs::rename(s / "keep" / "c.txt", s / "keep" / "C.txt"); }},
    {"replace a file by a folder",
     [](const fs::path& s) {
       fs::remove(s / "f.txt");
       WriteFile(s / "f.txt" / "inner.txt", "inside");
     }},
    {"replace a folder by a file",
     [](const fs::path& s) {
       fs::remove_all(s / "g");
       WriteFile(s / "g", "golf");
     }},
    {"point a link elsewhere",
     [](const fs::path& s) {
       if (fs::remove(s / "link")) tarnwell_testing::TryMakeLink("b.txt", s / "link");
     }},
};

// Index of each step's set in the chain: the full set is 0.
constexpr size_t kDeleteFileSet = 3, kDeleteFolderSet = 4;

TEST_F(IncDiffRuns, IncrementalChainRestoresEveryTimePoint) {
  const std::vector<TimePoint> points = RunSteps(PELLUM_METHOD_INCREMENTAL, kChanges);
  ASSERT_EQ(kChanges.size() + 1, points.size());
  EXPECT_EQ(1u, Profile().versionChains.size());
  EXPECT_NE(WString::npos, points[1].set.find(name + u"_inc_c1_s2.twa"));
  ExpectEveryTimePointRestores(points);

  // An incremental set lists a deletion once; the folder and what was in it
  // each under its own path.
  const fs::path b = src() / "b.txt";
  EXPECT_TRUE(Lists(ReadSet(points[kDeleteFileSet].set).deleted, b));
  EXPECT_FALSE(Lists(ReadSet(points[kDeleteFileSet + 1].set).deleted, b));
  const SetContent folderGone = ReadSet(points[kDeleteFolderSet].set);
  EXPECT_EQ(4u, folderGone.deleted.size());  // old, old/d.txt, old/sub, old/sub/e.txt
  EXPECT_TRUE(Lists(folderGone.deleted, src() / "old" / "sub" / "e.txt"));

  // Added entries come first in PathKeyLess order (a folder before its
  // files), then the changed ones; only what changed is stored.
  const SetContent added = ReadSet(points[2].set);
  ASSERT_EQ(3u, added.trailer.addedCount);
  EXPECT_EQ(src() / "new", U8(WString(added.entries[0].fullPath())));
  EXPECT_EQ(U16(fs::path("src/new/x.txt").make_preferred().string()), added.entries[1].relativePath());
  const SetContent modified = ReadSet(points[1].set);
  ASSERT_EQ(1u, modified.trailer.changedCount);
  EXPECT_EQ(src() / "a.txt", U8(WString(modified.entries[0].fullPath())));
  EXPECT_EQ(kSetIncremental, modified.trailer.setKind);
  EXPECT_EQ(points[1].snapshot.size(), modified.trailer.sourceItemCount);
}

TEST_F(IncDiffRuns, DifferentialChainRestoresEveryTimePoint) {
  const std::vector<TimePoint> points = RunSteps(PELLUM_METHOD_DIFFERENTIAL, kChanges);
  EXPECT_NE(WString::npos, points[1].set.find(name + u"_diff_c1_s2.twa"));
  ExpectEveryTimePointRestores(points);

  // Every differential set holds everything since the full set.
  for (size_t i = 1; i < points.size(); ++i) {
    const SetContent set = ReadSet(points[i].set);
    EXPECT_EQ(kSetDifferential, set.trailer.setKind);
    EXPECT_EQ(i >= kDeleteFolderSet, Lists(set.deleted, src() / "old" / "d.txt")) << i;
    // b.txt is gone in sets 3 and 4; re-created, it counts as changed since the full set.
    EXPECT_EQ(i == kDeleteFileSet || i == kDeleteFolderSet, Lists(set.deleted, src() / "b.txt")) << i;
    EXPECT_TRUE(Lists(Stored(set), src() / "a.txt")) << i;
  }
}

// Saving the profile with another method keeps its chain: incremental sets,
// then differential ones (based on the full set alone), then incremental
// ones again (whose base skips the differential sets).
TEST_F(IncDiffRuns, MethodChangedAfterASaveKeepsTheChain) {
  std::vector<Step> steps = kChanges;
  steps[2].method = PELLUM_METHOD_DIFFERENTIAL;
  steps[5].method = PELLUM_METHOD_INCREMENTAL;
  const std::vector<TimePoint> points = RunSteps(PELLUM_METHOD_INCREMENTAL, steps);
  ASSERT_EQ(1u, Profile().versionChains.size());
  const char16_t* names[] = {u"_full_c1_s1", u"_inc_c1_s2", u"_inc_c1_s3", u"_diff_c1_s4", u"_diff_c1_s5",
                             u"_diff_c1_s6", u"_inc_c1_s7", u"_inc_c1_s8", u"_inc_c1_s9", u"_inc_c1_s10"};
  ASSERT_EQ(std::size(names), points.size());
  for (size_t i = 0; i < points.size(); ++i) EXPECT_NE(WString::npos, points[i].set.find(names[i])) << i;
  ExpectEveryTimePointRestores(points);
}

// Names that differ only in letter case are separate files and folders here:
// each is scanned, compared and restored on its own.
TEST_F(IncDiffRuns, NamesDifferingOnlyInCaseStaySeparate) {
#ifdef _WIN32
  GTEST_SKIP() << "names differing only in case are one name on this system's file systems";
#endif
  const std::vector<Step> steps = {
      {"add case twins",
       [](const fs::path& s) {
         WriteFile(s / "Twin.txt", "upper");
         WriteFile(s / "twin.txt", "lower");
         WriteFile(s / "Dir" / "one.txt", "one");
         WriteFile(s / "dir" / "two.txt", "two");
       }},
      {"change one twin of each",
       [](const fs::path& s) {
         WriteFile(s / "twin.txt", "lower, changed");
         WriteFile(s / "dir" / "three.txt", "three");
         fs::remove(s / "Dir" / "one.txt");
       }},
  };
  const std::vector<TimePoint> points = RunSteps(PELLUM_METHOD_INCREMENTAL, steps);
  ExpectEveryTimePointRestores(points);
  const SetContent changed = ReadSet(points[2].set);
  EXPECT_TRUE(Lists(changed.deleted, src() / "Dir" / "one.txt"));
  EXPECT_TRUE(Lists(Stored(changed), src() / "twin.txt"));
  EXPECT_FALSE(Lists(Stored(changed), src() / "Twin.txt"));
  EXPECT_TRUE(Lists(Stored(changed), src() / "dir" / "three.txt"));
}

// Content decides: new times alone store nothing; new content with the old
// size and times is stored.
TEST_F(IncDiffRuns, ContentDecidesWhetherAFileChanged) {
  SaveProfile(PELLUM_METHOD_INCREMENTAL);
  BackUpNow("full");
  const auto written = fs::last_write_time(src() / "a.txt");
  fs::last_write_time(src() / "a.txt", written + std::chrono::hours(1));
  const SetContent touched = ReadSet(BackUpNow("touched").set);
  EXPECT_EQ(0u, touched.trailer.addedCount + touched.trailer.changedCount + touched.trailer.deletedCount);

  WriteFile(src() / "a.txt", "ALPHA");
  fs::last_write_time(src() / "a.txt", written + std::chrono::hours(1));
  const TimePoint rewritten = BackUpNow("same size, same time, new content");
  const SetContent set = ReadSet(rewritten.set);
  ASSERT_EQ(1u, set.trailer.changedCount);
  EXPECT_EQ(src() / "a.txt", U8(WString(set.entries[0].fullPath())));
  ExpectRestoresMatch(rewritten);
}

TEST_F(IncDiffRuns, NothingChangedAppendsAnEmptySet) {
  SaveProfile(PELLUM_METHOD_INCREMENTAL);
  BackUpNow("full");
  const TimePoint same = BackUpNow("nothing changed");
  const SetContent empty = ReadSet(same.set);
  EXPECT_EQ(0u, empty.trailer.tableOffset);
  EXPECT_EQ(kTrailerBytes, empty.length);
  EXPECT_EQ(0u, empty.trailer.addedCount + empty.trailer.changedCount + empty.trailer.deletedCount);
  EXPECT_EQ(2u, Profile().versionChains.back().size());
  ExpectRestoresMatch(same);

  // Only a deletion (the folder's time put back): the set is its deleted
  // section and the trailer, in a differential set again and again.
  SaveProfile(PELLUM_METHOD_DIFFERENTIAL);
  // Through the engine's seam: the C runtime sets no folder times on Windows.
  const WString keep = U16((src() / "keep").string());
  platform::FindData folder;
  ASSERT_TRUE(platform::FindPath(keep, folder, platform::LinkMode::NoFollow));
  fs::remove(src() / "keep" / "c.txt");
  ASSERT_TRUE(platform::SetTimes(keep, platform::FileTimes{0, 0, folder.times.lastWrite}));
  for (const char* what : {"a deletion", "nothing more"}) {
    const TimePoint point = BackUpNow(what);
    const SetContent set = ReadSet(point.set);
    EXPECT_EQ(1u, set.trailer.deletedCount) << what;
    EXPECT_EQ(kDeletedPathBytes * set.trailer.deletedCount, set.trailer.tableOffset) << what;
    EXPECT_EQ(0u, set.trailer.addedCount + set.trailer.changedCount) << what;
    EXPECT_EQ(kDeletedPathBytes + kTrailerBytes, set.length) << what;
    ExpectRestoresMatch(point);
  }
}

TEST_F(IncDiffRuns, MissingMiddleSetFailsWithR36) {
  const std::vector<TimePoint> points =
      RunSteps(PELLUM_METHOD_INCREMENTAL, {kChanges[0], kChanges[1]});
  fs::permissions(U8(points[1].set), fs::perms::owner_write, fs::perm_options::add);
  fs::remove(U8(points[1].set));
  const auto before = std::distance(fs::directory_iterator(dest()), fs::directory_iterator());

  Recorder backup;
  EXPECT_EQ(0, Backup(backup));
  ASSERT_EQ(1u, backup.errors.size());
  EXPECT_EQ("Error R36:Backup version chain is incomplete.", backup.errors[0]);
  EXPECT_EQ(before, std::distance(fs::directory_iterator(dest()), fs::directory_iterator()));

  TempDir target("restore");
  Recorder restore;
  EXPECT_EQ(0, Restore(points[2].set, target.path(), restore));
  ASSERT_EQ(1u, restore.errors.size());
  EXPECT_EQ("Error R36:Backup version chain is incomplete.", restore.errors[0]);
  EXPECT_TRUE(fs::is_empty(target.path()));
}

TEST_F(IncDiffRuns, SetNotRecordedAtItsPlaceFailsWithR31) {
  const std::vector<TimePoint> points = RunSteps(PELLUM_METHOD_DIFFERENTIAL, {kChanges[0]});
  const fs::path elsewhere = root.path() / "copies";
  fs::create_directories(elsewhere);
  const fs::path copy = elsewhere / fs::path(U8(points[1].set)).filename();
  fs::copy_file(U8(points[1].set), copy);

  TempDir target("restore");
  Recorder recorder;
  EXPECT_EQ(0, Restore(U16(copy.string()), target.path(), recorder));
  ASSERT_EQ(1u, recorder.errors.size());
  EXPECT_EQ("Error R31:Backup version is incomplete.", recorder.errors[0]);
  EXPECT_TRUE(fs::is_empty(target.path()));
}

TEST_F(IncDiffRuns, DamagedSetIsRejectedBeforeAnythingIsWritten) {
  const std::vector<TimePoint> points =
      RunSteps(PELLUM_METHOD_INCREMENTAL, {kChanges[0], kChanges[2]});
  // The middle set claims one more deleted path than its length holds.
  const std::string middle = U8(points[1].set);
  fs::permissions(middle, fs::perms::owner_write, fs::perm_options::add);
  {
    platform::CFile file;
    ASSERT_TRUE(file.Open(points[1].set, platform::Access::ReadWrite, platform::Disposition::OpenExisting,
                          platform::Share::None));
    ASSERT_TRUE(file.Seek(-static_cast<int64_t>(kTrailerBytes - kTrailerDeletedCount), platform::SeekOrigin::End));
    const uint8_t one = 1;
    ASSERT_TRUE(file.Write(&one, 1));
  }
  // Sealed: the seal sees the damage first; unsealed: the trailer check.
  for (const bool sealed : {true, false}) {
    SCOPED_TRACE(sealed ? "sealed" : "unsealed");
    if (!sealed) fs::remove(middle + ".sha256");
    const std::string restoreText = sealed ? "Error R44:Backup set file is damaged. " + middle + ": its entry table"
                                           : "Error R25:Fail to open recovery source file.";
    const std::string backupText = sealed ? restoreText
                                          : "Error R29:Fail to open incremental backup destination file.";
    TempDir target("restore");
    Recorder restore;
    EXPECT_EQ(0, Restore(points[2].set, target.path(), restore));
    ASSERT_EQ(1u, restore.errors.size());
    EXPECT_EQ(0u, restore.errors[0].rfind(restoreText, 0)) << restore.errors[0];
    EXPECT_TRUE(fs::is_empty(target.path()));

    Recorder backup;
    EXPECT_EQ(0, Backup(backup));
    ASSERT_EQ(1u, backup.errors.size());
    EXPECT_EQ(0u, backup.errors[0].rfind(backupText, 0)) << backup.errors[0];
  }
  EXPECT_EQ(3u, Profile().versionChains.back().size());
}

// The base state comes from the full set's index while that is sound, and
// the table's seal check decides whether the set may be believed at all;
// without the index the table is read and checked as it is read.
TEST_F(IncDiffRuns, BaseStateReadsTheFullSetIndexWhileTheSealDecides) {
  const std::vector<TimePoint> points = RunSteps(PELLUM_METHOD_INCREMENTAL, {});
  const WString& set = points[0].set;
  const std::string full = U8(set);
  ASSERT_TRUE(fs::exists(full + ".index"));
  const SetContent content = ReadSet(set);
  size_t at = content.entries.size();
  for (size_t i = 0; i < content.entries.size(); ++i) {
    if (fs::path(U8(WString(content.entries[i].fullPath()))) == src() / "f.txt") at = i;
  }
  ASSERT_LT(at, content.entries.size());
  const Digest sealed = content.entries[at].checksum;

  // A check whose verdict was taken before the table's digest of f.txt was
  // damaged: the base state holds the sealed digest, so it came from the index.
  CTableSealCheck before;
  before.Start(set);
  WString errorText;
  ASSERT_TRUE(before.Verdict(set, errorText)) << U8(errorText);
  fs::permissions(full, fs::perms::owner_write, fs::perm_options::add);
  {
    platform::CFile file;
    ASSERT_TRUE(file.Open(set, platform::Access::ReadWrite, platform::Disposition::OpenExisting,
                          platform::Share::None));
    ASSERT_TRUE(file.Seek(static_cast<int64_t>(content.trailer.tableOffset + at * kEntryBytes + kEntryChecksum),
                          platform::SeekOrigin::Begin));
    const uint8_t flipped = static_cast<uint8_t>(sealed[0] ^ 0xff);
    ASSERT_TRUE(file.Write(&flipped, 1));
  }
  fs::permissions(full, fs::perms::owner_write, fs::perm_options::remove);
  const WString f = U16((src() / "f.txt").string());
  {
    CKnownFiles known;
    ASSERT_TRUE(LoadKnownFiles(set, known, errorText, &before)) << U8(errorText);
    ASSERT_EQ(1u, known.Map().count(f));
    EXPECT_EQ(sealed, known.Map().find(f)->second.checksum);
  }

  // The damage is found with the index (a check started now, or none) and
  // without it (the table read).
  const std::string damaged = "Error R44:Backup set file is damaged. " + full + ": its entry table";
  for (const bool index : {true, false}) {
    SCOPED_TRACE(index ? "index" : "table");
    if (!index) fs::remove(full + ".index");
    for (const bool started : {true, false}) {
      CTableSealCheck check;
      if (started) check.Start(set);
      CKnownFiles known;
      errorText.clear();
      EXPECT_FALSE(LoadKnownFiles(set, known, errorText, started ? &check : nullptr));
      EXPECT_EQ(0u, U8(errorText).rfind(damaged, 0)) << U8(errorText);
      EXPECT_TRUE(known.Map().empty());
    }
  }
  Recorder recorder;
  EXPECT_EQ(0, Backup(recorder));
  ASSERT_EQ(1u, recorder.errors.size());
  EXPECT_EQ(0u, recorder.errors[0].rfind(damaged, 0)) << recorder.errors[0];
}

// Thousands of entries (several batches of the replay that runs beside the
// run thread), some of them no longer in the scan: the base state is the
// table's entries learned in order, keyed by the scan's own paths where the
// scan has them; from the index and from the table alike.
TEST_F(IncDiffRuns, BaseStateOfManyEntriesIsTheTableLearnedInOrder) {
  for (int i = 0; i < 9000; ++i) {
    WriteFile(src() / ("many" + std::to_string(i % 40)) / ("f" + std::to_string(i)), std::to_string(i));
  }
  const WString set = RunSteps(PELLUM_METHOD_INCREMENTAL, {})[0].set;
  const SetContent content = ReadSet(set);
  ASSERT_GT(content.entries.size(), 9000u);
  CurrentItemMap scan;
  uint64_t bytes = 0, count = 0;
  WString errorText;
  ASSERT_TRUE(ScanSources(Profile(), scan, bytes, count, errorText)) << U8(errorText);
  size_t n = 0;
  for (auto it = scan.begin(); it != scan.end();) it = (++n % 10 == 0) ? scan.erase(it) : std::next(it);

  CKnownFiles expected(&scan);
  for (const ArchiveEntry& entry : content.entries) expected.Learn(entry.fullPath(), KnownItem::Of(entry), false);
  for (const bool index : {true, false}) {
    SCOPED_TRACE(index ? "index" : "table");
    if (!index) fs::remove(U8(set) + ".index");
    CKnownFiles known(&scan);
    ASSERT_TRUE(LoadKnownFiles(set, known, errorText)) << U8(errorText);
    ASSERT_EQ(known.Map().size(), expected.Map().size());
    auto want = expected.Map().begin();
    for (const auto& [key, item] : known.Map()) {
      ASSERT_EQ(key, want->first);
      EXPECT_EQ(item.checksum, want->second.checksum) << U8(WString(key));
      EXPECT_EQ(item.fileSize, want->second.fileSize);
      EXPECT_EQ(item.attributes, want->second.attributes);
      EXPECT_EQ(item.lastWriteTime, want->second.lastWriteTime);
      const auto scanned = scan.find(key);
      if (scanned != scan.end()) {
        EXPECT_EQ(key.data(), scanned->first.data());  // the scan's own copy
      }
      ++want;
    }
  }
}

// Stop questions of an incremental run: after the base read, after the scan,
// after classification, after each stored item.
TEST_F(IncDiffRuns, StopInEachPhaseLeavesTheProfileAndTheNextRunSucceeds) {
  SaveProfile(PELLUM_METHOD_INCREMENTAL);
  BackUpNow("full");
  kChanges[0].change(src());
  kChanges[1].change(src());
  const std::string profileBytes = ReadFile(U8(GetProfilePath(name)));
  for (int phase = 1; phase <= 4; ++phase) {
    Recorder recorder;
    recorder.stopAt = phase;
    EXPECT_EQ(0, Backup(recorder)) << "phase " << phase;
    EXPECT_TRUE(recorder.errors.empty()) << "phase " << phase << ": " << recorder.errors[0];
    EXPECT_EQ(phase, recorder.stopQuestions) << "phase " << phase;
    EXPECT_EQ(profileBytes, ReadFile(U8(GetProfilePath(name)))) << "phase " << phase;
  }
  const TimePoint point = BackUpNow("after the stops");
  EXPECT_NE(WString::npos, point.set.find(u"_inc_c1_s2.twa"));
  ExpectRestoresMatch(point);
}

}  // namespace
