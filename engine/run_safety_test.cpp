// Runs under attack and as root: crafted sets, links swapped in during real
// runs, concurrent processes on one profile, owner-only files, scratch files
// of dead runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "archive/archive_format.h"
#include "archive/archive_stream.h"
#include "free_space.h"
#include "exports.h"
#include "messages.h"
#include "archive/set_writer.h"
#include "profile/chains.h"
#include "profile/profile.h"
#include "profile/run_lock.h"
#include "restore/full_restore.h"
#include "testing/child_process.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace pellum {
namespace {

namespace fs = std::filesystem;
using namespace tarnwell_testing;

constexpr uint32_t kFile = 0x20;
constexpr uint32_t kFolder = 0x10;
uint32_t Attributes(uint32_t mode, uint32_t low) { return (mode << 16) | low; }

std::string Text(const WString& text) { return U8(text); }

unsigned ModeOf(const fs::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return 0xFFFFFFFF;
  return st.st_mode & 07777;
}

// One entry of a crafted set: its paths, attribute word and content; a
// recorded size other than the content's own when lies is set.
struct Crafted {
  std::string full, relative;
  uint32_t attributes;
  std::string content;
  int64_t recordedSize = -1;
};

// Writes a full set holding exactly these entries.
void WriteCraftedSet(const fs::path& path, const std::vector<Crafted>& items) {
  platform::CFile archive;
  WString errorText;
  ASSERT_TRUE(CreateSetFile(U16(path.string()), archive, errorText)) << Text(errorText);
  EntryList entries;
  uint64_t total = 0;
  for (const Crafted& item : items) {
    ArchiveEntry entry;
    entry.SetPaths(U16(item.full), U16(item.relative));
    entry.attributes = item.attributes;
    if (!(item.attributes & kFolder)) {
      const int64_t start = archive.Position();
      StreamResult result;
      ASSERT_EQ(DeflateBytesToArchive(archive, item.content, -1, result), kStreamOk);
      entry.dataOffset = static_cast<uint64_t>(start);
      entry.storedSize = static_cast<uint64_t>(archive.Position() - start);
      entry.fileSize = item.recordedSize >= 0 ? static_cast<uint64_t>(item.recordedSize) : result.bytesRead;
      entry.checksum = result.digest;
      total += entry.fileSize;
    }
    entries.push_back(std::move(entry));
  }
  ArchiveTrailer trailer;
  trailer.tableOffset = static_cast<uint64_t>(archive.Position());
  trailer.sourceBytes = total;
  trailer.sourceItemCount = entries.size();
  trailer.archivePath = U16(path.string());
  ASSERT_TRUE(WriteEntryTable(archive, entries) && WriteTrailer(trailer, archive) && archive.Close());
}

// Crafted sets restored into a folder: nothing leaves it, no privilege comes
// back that was not recorded, nothing passes its recorded size. Every
// refused entry is counted and the run fails with the first one's text.
TEST(RestoreSafety, CraftedEntriesAreRefusedOrDefused) {
  TempDir dir("craft");
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  const std::string big(1 << 20, 'z');
  struct Case {
    const char* what;
    std::vector<Crafted> items;
    const char* error;  // expected in the run's text; null: the restore succeeds
    std::function<void(const fs::path& out)> check;
  } cases[] = {
      {"a device entry", {{"/s/D/null", "D/null", Attributes(S_IFCHR | 0666, 0), ""}}, "Error R42",
       [](const fs::path& out) { EXPECT_FALSE(fs::exists(fs::symlink_status(out / "D" / "null"))); }},
      {"a FIFO and a socket",
       {{"/s/D/fifo", "D/fifo", Attributes(S_IFIFO | 0644, 0), ""},
        {"/s/D/sock", "D/sock", Attributes(S_IFSOCK | 0644, 0), ""}},
       "2 of 2 entries",
       [](const fs::path& out) { EXPECT_TRUE(!fs::exists(out / "D") || fs::is_empty(out / "D")); }},
      {"a folder entry naming the folder itself",
       {{"/s/D", ".", Attributes(S_IFDIR | 0, kFolder), ""}, {"/s/D/x", "", Attributes(S_IFDIR | 0, kFolder), ""}},
       "Error R43",
       [](const fs::path& out) { EXPECT_EQ(ModeOf(out), 0755u); }},
      {"setuid and setgid files, sticky folder",
       {{"/s/D", "D", Attributes(S_IFDIR | 01777, kFolder), ""},
        {"/s/D/suid", "D/suid", Attributes(S_IFREG | 04755, kFile), "#!/bin/sh\n"},
        {"/s/D/sgid", "D/sgid", Attributes(S_IFREG | 02755, kFile), "#!/bin/sh\n"},
        {"/s/D/G", "D/G", Attributes(S_IFDIR | 02775, kFolder), ""}},
       nullptr,
       [](const fs::path& out) {
         EXPECT_EQ(ModeOf(out / "D" / "suid"), 0755u);
         EXPECT_EQ(ModeOf(out / "D" / "sgid"), 0755u);
         EXPECT_EQ(ModeOf(out / "D" / "G"), 0775u);
         EXPECT_EQ(ModeOf(out / "D"), 01777u);
       }},
      {"a link to outside, then a file through it",
       {{"/s/D/a", "D/a", Attributes(S_IFLNK | 0777, 0), outside.string()},
        {"/s/D/a/x", "D/a/x", Attributes(S_IFREG | 0644, kFile), "escaped"}},
       "Error R41",
       [&](const fs::path& out) {
         EXPECT_TRUE(fs::is_symlink(out / "D" / "a"));
         EXPECT_TRUE(fs::is_empty(outside));
       }},
      {"a stream longer than its recorded size",
       {{"/s/D/big", "D/big", Attributes(S_IFREG | 0644, kFile), big, 100}},
       "gives more than the 100 bytes its entry records",
       [](const fs::path& out) { EXPECT_FALSE(fs::exists(out / "D" / "big")); }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path set = dir / ("c" + std::to_string(++round) + "_full_c1_s1.twa");
    WriteCraftedSet(set, c.items);
    const fs::path out = dir / ("out" + std::to_string(round));
    fs::create_directories(out);
    fs::permissions(out, fs::perms(0755));
    WString errorText;
    CRunContext run(nullptr, nullptr);
    const bool restored = RestoreFullSet(run, U16(set.string()), U16(out.string()), false, errorText);
    EXPECT_EQ(restored, c.error == nullptr) << Text(errorText);
    if (c.error) {
      EXPECT_NE(Text(errorText).find(c.error), std::string::npos) << Text(errorText);
    }
    c.check(out);
    for (const auto& item : fs::recursive_directory_iterator(out)) {
      EXPECT_EQ(item.path().filename().string().rfind(".tarnwell-", 0), std::string::npos) << item.path();
    }
  }
}

// The free-space check counts what the entries record, not the trailer's total.
TEST(RestoreSafety, FreeSpaceCountsWhatEntriesRecord) {
  static uint64_t free = 0;
  SetFreeBytesFunction([](const WString&, uint64_t& bytes) {
    bytes = free;
    return true;
  });
  EntryList entries(3);
  entries[0].attributes = kFolder;
  entries[0].fileSize = 1u << 30;  // a folder's size is no file's
  entries[1].fileSize = 5000;
  entries[2].fileSize = 7000;
  EXPECT_EQ(RecordedBytes(entries), 12000u);
  free = 11999;
  WString errorText;
  CRunContext run(nullptr, nullptr);
  EXPECT_FALSE(CheckRestoreFreeSpace(RecordedBytes(entries), u"/r", run, errorText));
  EXPECT_EQ(Text(errorText), "Error R13:Recovery path's free space is not enough.");
  SetFreeBytesFunction(nullptr);
}

class SafetyRunTest : public ::testing::Test {
 protected:
  int Backup(const std::u16string& name, CallbackRecorder& recorder) {
    return RunBackup(name.c_str(), &CallbackRecorder::Callback, &recorder);
  }
  int Restore(const std::u16string& name, const fs::path& set, const fs::path& target, CallbackRecorder& recorder) {
    const std::u16string setPath = U16(set.string());
    const std::u16string folder = target.empty() ? u"" : U16(target.string());
    return RunRestore(name.c_str(), setPath.c_str(), folder.c_str(), &CallbackRecorder::Callback, &recorder);
  }
  static std::string FirstError(const CallbackRecorder& recorder) {
    return recorder.errors.empty() ? "" : U8(recorder.errors[0]);
  }

  TempDir m_dir{"safe"};
  fs::path m_src = m_dir / "src";
  fs::path m_dest = m_dir / "dest";
};

// Set files, profile files and the profile folder are the owner's alone.
TEST_F(SafetyRunTest, SetsAndProfilesAreOwnerOnly) {
  WriteFile(m_src / "secret.txt", "0600 content");
  fs::permissions(m_src / "secret.txt", fs::perms(0600));
  fs::create_directories(m_dest);
  SaveTestProfile(u"Modes", {m_src}, m_dest, -1);
  CallbackRecorder recorder;
  ASSERT_EQ(Backup(u"Modes", recorder), 1) << FirstError(recorder);
  const CBackupProfile profile = LoadTestProfile(u"Modes");
  EXPECT_EQ(ModeOf(U8(profile.versionChains[0][0])), 0400u);
  EXPECT_EQ(ModeOf(U8(GetProfilePath(u"Modes"))), 0600u);
  EXPECT_EQ(ModeOf(U8(GetProfileFolder())), 0700u);
}

// A destination inside a source is left out of every walk: the backups
// succeed and store none of their own sets.
TEST_F(SafetyRunTest, DestinationInsideASourceIsLeftOut) {
  WriteFile(m_src / "a.txt", "a");
  const fs::path dest = m_src / "backups";
  fs::create_directories(dest);
  SaveTestProfile(u"Inside", {m_src}, dest, -1, 1, 1);
  for (int run = 0; run < 3; ++run) {
    CallbackRecorder recorder;
    ASSERT_EQ(Backup(u"Inside", recorder), 1) << run << ": " << FirstError(recorder);
    WriteFile(m_src / ("new" + std::to_string(run) + ".txt"), "more");
  }
  const CBackupProfile profile = LoadTestProfile(u"Inside");
  ASSERT_EQ(profile.versionChains.size(), 1u);
  ASSERT_EQ(profile.versionChains[0].size(), 3u);
  const fs::path out = m_dir / "out";
  fs::create_directories(out);
  CallbackRecorder restore;
  ASSERT_EQ(Restore(u"Inside", U8(profile.versionChains[0][2]), out, restore), 1) << FirstError(restore);
  EXPECT_TRUE(fs::exists(out / "src" / "a.txt"));
  EXPECT_FALSE(fs::exists(out / "src" / "backups"));
}

// Scratch files of dead runs (nobody holds their lock) are removed by the
// next restore into their folder and the next profile write; a held one is
// left alone. A user's own "TempFile.tmp" is only a file.
TEST_F(SafetyRunTest, StaleScratchFilesOfDeadRunsAreRemoved) {
  WriteFile(m_src / "D" / "a.txt", "a");
  WriteFile(m_src / "D" / "TempFile.tmp", "mine");
  fs::create_directories(m_dest);
  SaveTestProfile(u"Stale", {m_src / "D"}, m_dest, -1);
  CallbackRecorder backup;
  ASSERT_EQ(Backup(u"Stale", backup), 1) << FirstError(backup);

  const fs::path stale = m_src / "D" / ".tarnwell-00000000deadbeef.tmp";
  const fs::path held = m_src / "D" / ".tarnwell-0000000011112222.tmp";
  const fs::path lookalike = m_src / "D" / ".tarnwell-notscratch.tmp";
  for (const fs::path& path : {stale, held, lookalike}) WriteFile(path, "partial");
  const int holder = open(held.c_str(), O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const fs::path staleProfile = fs::path(U8(GetProfileFolder())) / ".tarnwell-00000000cafef00d.tmp";
  WriteFile(staleProfile, "partial profile");

  CallbackRecorder restore;
  ASSERT_EQ(Restore(u"Stale", m_dest / "Stale_full_c1_s1.twa", {}, restore), 1) << FirstError(restore);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::exists(lookalike));
  EXPECT_EQ(ReadFile(m_src / "D" / "TempFile.tmp"), "mine");
  close(holder);

  SaveTestProfile(u"Other", {m_src}, m_dest, -1);  // written by the test, not the engine
  ProfileExchange record{};
  ASSERT_EQ(LoadProfile(u"Stale", &record), 1);
  ASSERT_EQ(SaveProfile(u"Stale", &record), 1);
  EXPECT_FALSE(fs::exists(staleProfile));
}

// Texts name the cause and the path: a folder that is not empty where a
// file goes back in place; a full disk while a file is restored.
TEST_F(SafetyRunTest, RestoreTextsNameTheCauseAndThePath) {
  WriteFile(m_src / "D" / "f", std::string(200000, 'q'));
  fs::create_directories(m_dest);
  SaveTestProfile(u"Texts", {m_src / "D"}, m_dest, -1);
  CallbackRecorder backup;
  ASSERT_EQ(Backup(u"Texts", backup), 1) << FirstError(backup);
  const fs::path set = m_dest / "Texts_full_c1_s1.twa";

  fs::remove(m_src / "D" / "f");
  WriteFile(m_src / "D" / "f" / "inside", "in the way");
  CallbackRecorder inPlace;
  EXPECT_EQ(Restore(u"Texts", set, {}, inPlace), 0);
  EXPECT_NE(FirstError(inPlace).find("A folder that is not empty stands in the way at " + (m_src / "D" / "f").string()),
            std::string::npos)
      << FirstError(inPlace);
  EXPECT_EQ(ReadFile(m_src / "D" / "f" / "inside"), "in the way");

  if (!CanMountPrivateTmpfs()) GTEST_SKIP() << "no private tmpfs here";
  const fs::path small = m_dir / "small";
  fs::create_directories(small);
  ChildSetup setup;
  setup.tmpfs = {{small.string(), 64}};
  const ChildOutcome outcome = RunInChild(setup, [&](ChildChecks& checks) {
    fs::create_directories(small / "out");
    // The free-space check is told there is room: the writes find out otherwise.
    SetFreeBytesFunction([](const WString&, uint64_t& bytes) {
      bytes = uint64_t{1} << 40;
      return true;
    });
    CallbackRecorder full;
    checks.Check(Restore(u"Texts", set, small / "out", full) == 0, "the restore fails");
    const std::string text = full.errors.empty() ? "" : U8(full.errors[0]);
    checks.Check(text.find("Error R14:Fail to inflate the file.Disk full while accessing " +
                           (small / "out" / "D" / "f").string()) != std::string::npos,
                 "disk full is named with the path: " + text);
  });
  ASSERT_TRUE(outcome.ran) << outcome.setupFailure;
  EXPECT_EQ(outcome.failures, "") << outcome.status;
}

// ---------------------------------------------------------------- run lock

// A child process that holds the profile's run lock until told to let go
// (or until it is killed).
class CLockHolder {
 public:
  explicit CLockHolder(const std::u16string& name) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(ready[0]);
      close(release[1]);
      CProfileLock lock;
      WString errorText;
      const char held = lock.Acquire(name, errorText) ? 'y' : 'n';
      (void)!write(ready[1], &held, 1);
      char ignored;
      (void)!read(release[0], &ignored, 1);  // returns when the parent closes its end
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    m_release = release[1];
    char held = 'n';
    m_held = read(ready[0], &held, 1) == 1 && held == 'y';
    close(ready[0]);
  }
  ~CLockHolder() { End(false); }
  bool Held() const { return m_held; }
  // Lets the child end normally, or kills it.
  void End(bool kill) {
    if (m_pid <= 0) return;
    if (kill) ::kill(m_pid, SIGKILL);
    close(m_release);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
  int m_release = -1;
  bool m_held = false;
};

// While another process holds a profile, every run, save and delete of it
// fails at once with R40 naming the profile; other profiles are free; a
// holder that dies (even by SIGKILL) leaves no stale lock.
TEST_F(SafetyRunTest, RunLockRefusesASecondUserOfTheProfile) {
  WriteFile(m_src / "a.txt", "a");
  fs::create_directories(m_dest);
  SaveTestProfile(u"Busy", {m_src}, m_dest, -1);
  SaveTestProfile(u"Free", {m_src}, m_dest, -1);
  CallbackRecorder first;
  ASSERT_EQ(Backup(u"Busy", first), 1) << FirstError(first);
  const fs::path set = m_dest / "Busy_full_c1_s1.twa";
  const std::string r40 = "Error R40:The profile \"Busy\" is in use by another backup or restore";

  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "holder killed" : "holder ends");
    CLockHolder holder(u"Busy");
    ASSERT_TRUE(holder.Held());
    CallbackRecorder backup, restore;
    EXPECT_EQ(Backup(u"Busy", backup), 0);
    EXPECT_EQ(FirstError(backup).rfind(r40, 0), 0u) << FirstError(backup);
    EXPECT_EQ(Restore(u"Busy", set, m_dir / "out", restore), 0);
    EXPECT_EQ(FirstError(restore).rfind(r40, 0), 0u) << FirstError(restore);
    ProfileExchange record{};
    ASSERT_EQ(LoadProfile(u"Busy", &record), 1);  // reading is not refused
    const int32_t margin = record.freeSpaceMargin;
    record.freeSpaceMargin = margin + 1;
    for (const bool save : {true, false}) {
      EXPECT_EQ(save ? SaveProfile(u"Busy", &record) : DeleteProfile(u"Busy"), 0);
      PellumSlot text;
      ASSERT_EQ(LastProfileError(&text), 1);  // why, for the front ends
      EXPECT_EQ(Text(PellumTakeSlot(text)).rfind(r40, 0), 0u) << Text(PellumTakeSlot(text));
    }
    CallbackRecorder other;
    EXPECT_EQ(Backup(u"Free", other), 1) << FirstError(other);
    EXPECT_EQ(LoadTestProfile(u"Busy").freeSpaceMargin, static_cast<uint64_t>(margin));  // the refused save changed nothing

    holder.End(kill);
    CallbackRecorder after;
    EXPECT_EQ(Backup(u"Busy", after), 1) << FirstError(after);
    EXPECT_EQ(SaveProfile(u"Busy", &record), 1);
    EXPECT_EQ(LoadTestProfile(u"Busy").freeSpaceMargin, static_cast<uint64_t>(margin + 1));
  }
  EXPECT_EQ(DeleteProfile(u"Busy"), 1);
  EXPECT_FALSE(fs::exists(U8(GetProfileLockPath(u"Busy"))));
}

// Two real backups of one profile at once (two processes started together,
// many times): exactly one runs, the other is refused with R40, and every
// set the profile records is complete.
TEST_F(SafetyRunTest, ConcurrentBackupsOfOneProfile) {
  WriteFile(m_src / "big.bin", std::string(8 << 20, 'b'));
  fs::create_directories(m_dest);
  SaveTestProfile(u"Twice", {m_src}, m_dest, 0);
  int refused = 0, succeeded = 0;
  for (int round = 0; round < 10; ++round) {
    pid_t children[2];
    int results[2][2];
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(pipe(results[i]), 0);
      children[i] = fork();
      if (children[i] == 0) {
        CallbackRecorder recorder;
        const char outcome = RunBackup(u"Twice", &CallbackRecorder::Callback, &recorder)
                                 ? 'S'
                                 : (FirstError(recorder).rfind("Error R40:", 0) == 0 ? 'L' : 'F');
        (void)!write(results[i][1], &outcome, 1);
        _exit(0);
      }
      close(results[i][1]);
    }
    for (int i = 0; i < 2; ++i) {
      char outcome = '?';
      (void)!read(results[i][0], &outcome, 1);
      close(results[i][0]);
      waitpid(children[i], nullptr, 0);
      EXPECT_NE(outcome, 'F') << round;
      if (outcome == 'S') ++succeeded;
      if (outcome == 'L') ++refused;
    }
  }
  EXPECT_GE(succeeded, 10);
  const CBackupProfile profile = LoadTestProfile(u"Twice");
  size_t sets = 0;
  for (const VersionChain& chain : profile.versionChains) {
    for (const WString& path : chain) {
      ++sets;
      platform::CFile file;
      ArchiveTrailer trailer;
      WString errorText;
      EXPECT_TRUE(OpenSetFile(path, IDS_R25_OPEN_RECOVERY_SOURCE, file, trailer, errorText)) << Text(errorText);
      EXPECT_GT(file.Length(), 8 << 20) << Text(path);
    }
  }
  EXPECT_EQ(sets, static_cast<size_t>(succeeded));
  std::printf("[ figures  ] concurrent backups: %d rounds, %d ran, %d refused with R40, 0 damaged sets\n", 10,
              succeeded, refused);
}

// ---------------------------------------------------------------- races

// Swaps two names in a loop (renameat2 with RENAME_EXCHANGE) until stopped:
// one of them a folder the run uses, the other a link to a folder outside.
class CSwapper {
 public:
  CSwapper(fs::path a, fs::path b) : m_a(std::move(a)), m_b(std::move(b)) {
    m_thread = std::thread([this] {
      while (!m_stop) {
        if (renameat2(AT_FDCWD, m_a.c_str(), AT_FDCWD, m_b.c_str(), RENAME_EXCHANGE) == 0) ++m_swaps;
      }
    });
  }
  ~CSwapper() { Stop(); }
  // Stops and puts the two names back where they were.
  uint64_t Stop() {
    if (m_thread.joinable()) {
      m_stop = true;
      m_thread.join();
      if (m_swaps % 2) renameat2(AT_FDCWD, m_a.c_str(), AT_FDCWD, m_b.c_str(), RENAME_EXCHANGE);
    }
    return m_swaps;
  }

 private:
  fs::path m_a, m_b;
  std::atomic<bool> m_stop{false};
  std::atomic<uint64_t> m_swaps{0};
  std::thread m_thread;
};

size_t CountFiles(const fs::path& root) {
  size_t count = 0;
  for (const auto& item : fs::recursive_directory_iterator(root)) count += item.is_regular_file() ? 1 : 0;
  return count;
}

void BuildRaceTree(const fs::path& root) {
  for (int folder = 0; folder < 4; ++folder) {
    for (int file = 0; file < 24; ++file) {
      WriteFile(root / "D" / ("sub" + std::to_string(folder)) / ("f" + std::to_string(file)), "content");
    }
  }
}

constexpr int kRaceTries = 50;

// Restores into a folder and in place while a folder the restore writes
// into is swapped, again and again, with a link to a folder outside:
// nothing is ever written outside.
TEST_F(SafetyRunTest, RestoreNeverWritesThroughASwappedLink) {
  BuildRaceTree(m_src);
  fs::create_directories(m_dest);
  SaveTestProfile(u"Race", {m_src / "D"}, m_dest, 0);
  CallbackRecorder backup;
  ASSERT_EQ(Backup(u"Race", backup), 1) << FirstError(backup);
  const fs::path set = m_dest / "Race_full_c1_s1.twa";
  const fs::path outside = m_dir / "outside";
  fs::create_directories(outside);

  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "into a folder");
    size_t escapes = 0, failedRuns = 0;
    uint64_t swaps = 0;
    for (int attempt = 0; attempt < kRaceTries; ++attempt) {
      const fs::path root = inPlace ? m_src : m_dir / ("out" + std::to_string(attempt));
      if (!inPlace) fs::create_directories(root / "D" / "sub1");
      const fs::path bait = root / "D" / "bait";
      fs::create_directory_symlink(outside, bait);
      CSwapper swapper(root / "D" / "sub1", bait);
      CallbackRecorder restore;
      if (Restore(u"Race", set, inPlace ? fs::path() : root, restore) != 1) ++failedRuns;
      swaps += swapper.Stop();
      // The run may have replaced the link by a folder that was then swapped away.
      fs::remove_all(bait);
      escapes += CountFiles(outside);
      fs::remove_all(outside);
      fs::create_directories(outside);
    }
    EXPECT_EQ(escapes, 0u);
    EXPECT_GT(swaps, 0u);
    std::printf("[ figures  ] restore %s: %d tries, %llu swaps, %zu runs failed (link met), %zu files outside\n",
                inPlace ? "in place" : "into a folder", kRaceTries, static_cast<unsigned long long>(swaps),
                failedRuns, escapes);
  }
}

// In place, a link standing where the set has a folder is replaced by the
// folder; a file whose parent is a link fails, counted; the link's target
// is never touched.
TEST_F(SafetyRunTest, InPlaceReplacesALinkWhereTheSetHasAFolder) {
  WriteFile(m_src / "D" / "sub" / "x", "x");
  fs::create_directories(m_dest);
  SaveTestProfile(u"Swap", {m_src / "D"}, m_dest, 0);
  CallbackRecorder backup;
  ASSERT_EQ(Backup(u"Swap", backup), 1) << FirstError(backup);
  const fs::path outside = m_dir / "outside";
  fs::create_directories(outside);
  fs::remove_all(m_src / "D" / "sub");
  fs::create_directory_symlink(outside, m_src / "D" / "sub");
  CallbackRecorder restore;
  EXPECT_EQ(Restore(u"Swap", m_dest / "Swap_full_c1_s1.twa", {}, restore), 1) << FirstError(restore);
  EXPECT_FALSE(fs::is_symlink(m_src / "D" / "sub"));
  EXPECT_EQ(ReadFile(m_src / "D" / "sub" / "x"), "x");
  EXPECT_TRUE(fs::is_empty(outside));
}

// Backups of a folder a user can write while a subfolder is swapped with a
// link to a root-only folder: no set ever holds the root-only content.
TEST_F(SafetyRunTest, BackupNeverReadsThroughASwappedLink) {
  BuildRaceTree(m_src);
  const fs::path secret = m_dir / "secret";
  for (int file = 0; file < 64; ++file) WriteFile(secret / ("f" + std::to_string(file)), "SECRET");
  fs::permissions(secret, fs::perms(0700));
  fs::create_directories(m_dest);
  size_t leaks = 0, failedRuns = 0;
  uint64_t swaps = 0;
  for (const int method : {0, 1}) {
    const std::u16string name = method ? u"LeakInc" : u"LeakFull";
    SaveTestProfile(name, {m_src / "D"}, m_dest, 0, 1, method);
    CallbackRecorder first;
    ASSERT_EQ(Backup(name, first), 1) << FirstError(first);
    for (int attempt = 0; attempt < kRaceTries; ++attempt) {
      WriteFile(m_src / "D" / "sub1" / "f0", "changed " + std::to_string(attempt));
      const fs::path bait = m_src / "D" / "bait";
      fs::create_directory_symlink(secret, bait);
      CSwapper swapper(m_src / "D" / "sub1", bait);
      CallbackRecorder recorder;
      const bool ran = Backup(name, recorder) == 1;
      swaps += swapper.Stop();
      fs::remove_all(bait);
      if (!ran) {
        ++failedRuns;
        continue;
      }
      const CBackupProfile profile = LoadTestProfile(name);
      const fs::path out = m_dir / "check";
      fs::remove_all(out);
      fs::create_directories(out);
      // Whatever the chain restores (a link the swaps left in a folder's
      // place refuses the entries below it) must not hold the secret.
      CallbackRecorder restore;
      Restore(name, U8(profile.versionChains.back().back()), out, restore);
      for (const auto& item : fs::recursive_directory_iterator(out)) {
        if (item.is_regular_file() && ReadFile(item.path()) == "SECRET") ++leaks;
      }
    }
  }
  EXPECT_EQ(leaks, 0u);
  EXPECT_GT(swaps, 0u);
  std::printf("[ figures  ] backup: %d tries, %llu swaps, %zu runs failed (item changed), %zu leaked files\n",
              2 * kRaceTries, static_cast<unsigned long long>(swaps), failedRuns, leaks);
}

}  // namespace
}  // namespace pellum
