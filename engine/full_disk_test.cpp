// A full disk fails a backup cleanly: an error text, the profile file as it
// was, earlier sets intact, and the next run succeeds once there is room.
// The small disk is a tmpfs mounted in a private mount namespace of a child
// process; where the machine forbids mounting, a file-size limit makes the
// writes fail instead (EFBIG), which the second test always exercises.
#include <gtest/gtest.h>

#include <filesystem>

#include "exports.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "testing/child_process.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace pellum {
namespace {

namespace fs = std::filesystem;
using namespace tarnwell_testing;

// Many small files: the sources stay far below the free space the run checks
// for, while their entry records (4180 bytes each) do not fit the disk.
void AddSmallFiles(const fs::path& folder, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    WriteFile(folder / ("part " + std::to_string(i % 4)) / ("f" + std::to_string(i) + ".txt"),
              "content of file " + std::to_string(i) + std::string(static_cast<size_t>(i % 50), 'x'));
  }
}

// A tree's snapshot without times (sets keep times to 100 ns only).
TreeSnapshot Contents(const fs::path& root) {
  TreeSnapshot snapshot = Snapshot(root);
  for (auto& [path, item] : snapshot) item.mtime = 0;
  return snapshot;
}

std::string Text(const CallbackRecorder& recorder) {
  return recorder.errors.empty() ? std::string("(no error text)") : U8(recorder.errors[0]);
}

// Fills a file with zeros until the disk refuses more, then gives back
// spare bytes; false when nothing could be written.
bool FillLeaving(const fs::path& file, size_t spare) {
  {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return false;
    const std::string block(4096, '\0');
    while (std::fwrite(block.data(), 1, block.size(), out) == block.size() && std::fflush(out) == 0) {
    }
    std::fclose(out);
  }
  const auto size = fs::file_size(file);
  if (size == 0) return false;
  fs::resize_file(file, size > spare ? size - spare : 0);
  return true;
}

enum class Disk { Tmpfs, FileSizeLimit };

// The whole scenario, run in the child. With a tmpfs the set fills the disk
// (ENOSPC) and, in a second round, the profile's disk is full when the
// profile is to be written; with a file-size limit the set outgrows it.
void Scenario(ChildChecks& check, Disk disk, const fs::path& src, const fs::path& dest, const fs::path& out) {
  platform::SetWarningHandler([](const char16_t*, void*) {}, nullptr);  // the free-space warning
  const std::u16string name = u"Disk";
  const std::string profilePath = U8(GetProfilePath(name));
  AddSmallFiles(src, 0, 30);
  SaveTestProfile(name, {src}, dest, -1, 1, PELLUM_METHOD_INCREMENTAL);
  CallbackRecorder first;
  const int firstResult = RunBackup(name.c_str(), &CallbackRecorder::Callback, &first);
  if (!check.Check(firstResult == 1, "first backup: " + Text(first))) {
    return;
  }
  const fs::path firstSet = U8(LoadTestProfile(name).versionChains.at(0).at(0));
  const std::string firstSetBytes = ReadFile(firstSet);

  // The set of the next run no longer fits.
  AddSmallFiles(src, 30, 300);
  const fs::path filler = dest / "filler";
  if (disk == Disk::Tmpfs) check.Check(FillLeaving(filler, 200 * 1024), "could not fill the disk");
  const std::string profileBefore = ReadFile(profilePath);
  CallbackRecorder full;
  const int fullResult = RunBackup(name.c_str(), &CallbackRecorder::Callback, &full);
  check.Check(fullResult == 0, "the run on a full disk succeeded");
  check.Check(full.errors.size() == 1, "one error text expected, got " + std::to_string(full.errors.size()));
  const std::string text = Text(full);
  check.Check(text.rfind("Error R02:", 0) == 0 || text.rfind("Error R24:", 0) == 0, "error text: " + text);
  if (disk == Disk::Tmpfs) {
    check.Check(text.find("Disk full while accessing " + (dest / "Disk_inc_c1_s2.twa").string()) != std::string::npos,
                "the text names the disk-full cause and the set: " + text);
  }
  check.Check(full.tokens.back() == "P100", "the run ends with progress 100");
  check.Check(ReadFile(profilePath) == profileBefore, "the profile file changed");
  check.Check(ReadFile(firstSet) == firstSetBytes, "the earlier set changed");

  // Room again: the next run succeeds and restores everything.
  if (disk == Disk::Tmpfs) {
    fs::remove(filler);
  } else {
    check.Check(LiftFileSizeLimit(), "could not lift the file-size limit");
  }
  CallbackRecorder next;
  const int nextResult = RunBackup(name.c_str(), &CallbackRecorder::Callback, &next);
  check.Check(nextResult == 1, "run after freeing space: " + Text(next));

  if (disk == Disk::Tmpfs) {
    // The profile's own disk full: the set is written, the profile is not.
    const fs::path profileFiller = fs::path(profilePath).parent_path() / "filler";
    check.Check(FillLeaving(profileFiller, 1024), "could not fill the profile disk");
    WriteFile(src / "one more.txt", "added before the profile disk filled");
    const std::string profileNow = ReadFile(profilePath);
    CallbackRecorder noProfile;
    const int noProfileResult = RunBackup(name.c_str(), &CallbackRecorder::Callback, &noProfile);
    check.Check(noProfileResult == 0, "a run whose profile cannot be written succeeded");
    check.Check(Text(noProfile) == "Error R03:Fail to open backup settings file.Disk full while accessing " +
                                       profilePath + ".",
                "profile write error text: " + Text(noProfile));
    check.Check(ReadFile(profilePath) == profileNow, "the profile file changed on a full disk");
    fs::remove(profileFiller);
    // The set that run finished is not recorded; the next run replaces it.
    CallbackRecorder after;
    const int afterResult = RunBackup(name.c_str(), &CallbackRecorder::Callback, &after);
    check.Check(afterResult == 1, "run after the profile disk was freed: " + Text(after));
  }

  const CBackupProfile profile = LoadTestProfile(name);
  const std::u16string latest = profile.versionChains.back().back();
  fs::create_directories(out);
  CallbackRecorder restore;
  const std::u16string target = U16(out.string());
  const int restored = RunRestore(name.c_str(), latest.c_str(), target.c_str(), &CallbackRecorder::Callback, &restore);
  check.Check(restored == 1, "restore: " + Text(restore));
  const std::string difference = FirstDifference(Contents(src), Contents(out / src.filename()));
  check.Check(difference.empty(), "restored tree differs: " + difference);
  check.Check(ReadFile(firstSet) == firstSetBytes, "the earlier set changed later");
}

void RunOnSmallDisk(Disk disk) {
  TempDir dir("disk");
  const fs::path dest = dir / "dest";
  fs::create_directories(dest);
  ChildSetup setup;
  if (disk == Disk::Tmpfs) {
    // Sizes in KiB: the sets' disk, and the profile folder's.
    setup.tmpfs = {{dest.string(), 2048}, {U8(GetProfileFolder()), 64}};
  } else {
    setup.fileSizeLimit = 400 * 1024;
  }
  const ChildOutcome outcome = RunInChild(setup, [&](ChildChecks& check) {
    Scenario(check, disk, dir / "src", dest, dir / "out");
  });
  if (!outcome.ran) GTEST_SKIP() << "cannot set up the small disk here: " << outcome.setupFailure;
  EXPECT_FALSE(outcome.crashed) << outcome.status << "\n" << outcome.failures;
  EXPECT_EQ(outcome.failures, "");
}

TEST(FullDisk, TmpfsRunsOutOfSpace) {
  if (!CanMountPrivateTmpfs()) {
    GTEST_SKIP() << "this machine does not let the tests mount a tmpfs in a private mount namespace "
                    "(needs CAP_SYS_ADMIN); FullDisk.FileSizeLimitStopsTheWrites covers the failing writes";
  }
  RunOnSmallDisk(Disk::Tmpfs);
}

TEST(FullDisk, FileSizeLimitStopsTheWrites) { RunOnSmallDisk(Disk::FileSizeLimit); }

}  // namespace
}  // namespace pellum
