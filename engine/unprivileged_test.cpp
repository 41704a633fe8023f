// Permission errors as an ordinary user meets them, even when the suite runs
// as root: the engine calls run in a child that has dropped to nobody.
#include <gtest/gtest.h>

#include <filesystem>

#include "exports.h"
#include "profile/profile.h"
#include "testing/child_process.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace pellum {
namespace {

namespace fs = std::filesystem;
using namespace tarnwell_testing;

constexpr int kNobody = 65534;

std::string Text(const CallbackRecorder& recorder) {
  return recorder.errors.empty() ? std::string("(no error text)") : U8(recorder.errors[0]);
}

int Backup(const std::u16string& name, CallbackRecorder& recorder) {
  return RunBackup(name.c_str(), &CallbackRecorder::Callback, &recorder);
}

int Restore(const std::u16string& name, const std::string& set, const fs::path& target, CallbackRecorder& recorder) {
  const std::u16string setPath = U16(set), folder = U16(target.string());
  return RunRestore(name.c_str(), setPath.c_str(), folder.c_str(), &CallbackRecorder::Callback, &recorder);
}

TEST(Unprivileged, PermissionErrorsGiveTheirTexts) {
  if (!CanDropPrivileges(kNobody, kNobody)) GTEST_SKIP() << "this machine does not let the tests change their uid";
  TempDir dir("perm");
  const fs::path src = dir / "src", dest = dir / "dest", out = dir / "out";
  WriteFile(src / "Docs" / "a.txt", "first file");
  WriteFile(src / "Docs" / "sub" / "b.txt", "second file");
  WriteFile(src / "Docs" / "secret.txt", "nobody may read this");
  WriteFile(src / "top.txt", "a file as a source");
  fs::create_directories(dest);
  fs::create_directories(out);
  // The child reaches the test folders and the profile folder as nobody.
  const fs::path profiles = U8(GetProfileFolder());
  fs::create_directories(profiles);
  for (fs::path up = profiles.parent_path(); up != up.root_path(); up = up.parent_path()) {
    fs::permissions(up, fs::perms::others_exec, fs::perm_options::add);
  }
  fs::permissions(dir.path(), fs::perms(0755));
  GiveTree(dir.path().string(), kNobody, kNobody);
  GiveTree(profiles.string(), kNobody, kNobody);
  fs::permissions(src / "Docs" / "secret.txt", fs::perms::none);
  // A folder of root's inside the restore folder: nobody can write there.
  fs::create_directories(out / "blocked" / "Docs");
  fs::permissions(out / "blocked" / "Docs", fs::perms(0755));
  GiveTree((out / "blocked").string(), 0, 0);
  fs::permissions(out / "blocked", fs::perms(0777));

  ChildSetup setup;
  setup.uid = kNobody;
  setup.gid = kNobody;
  const ChildOutcome outcome = RunInChild(setup, [&](ChildChecks& check) {
    const std::u16string name = u"Perm";
    const std::string profilePath = U8(GetProfilePath(name));
    SaveTestProfile(name, {src / "Docs", src / "top.txt"}, dest, -1);
    const std::string profileBefore = ReadFile(profilePath);

    // An unreadable source file: R24 naming it, the profile as it was.
    CallbackRecorder unreadable;
    const int unreadableResult = Backup(name, unreadable);
    check.Check(unreadableResult == 0, "a backup with an unreadable file succeeded");
    check.Check(Text(unreadable) == "Error R24:Fail to add file information.Access to " +
                                        (src / "Docs" / "secret.txt").string() + " was denied.",
                "unreadable source: " + Text(unreadable));
    check.Check(ReadFile(profilePath) == profileBefore, "the profile changed after a failed backup");
    fs::remove(src / "Docs" / "secret.txt");

    // An unwritable destination: R02 naming the set.
    const std::string set = (dest / "Perm_full_c1_s1.twa").string();
    fs::remove(set);  // what the failed run wrote
    fs::permissions(dest, fs::perms(0555));
    CallbackRecorder unwritable;
    const int unwritableResult = Backup(name, unwritable);
    check.Check(unwritableResult == 0, "a backup into an unwritable folder succeeded");
    check.Check(Text(unwritable) == "Error R02:Fail to create destination file. Access to " + set + " was denied.",
                "unwritable destination: " + Text(unwritable));
    check.Check(ReadFile(profilePath) == profileBefore, "the profile changed after a failed backup");
    fs::permissions(dest, fs::perms(0755));

    // A profile folder nobody may write: R03, the profile as it was, and the
    // set that run finished does not block the next run.
    const fs::path profileFolder = fs::path(profilePath).parent_path();
    fs::permissions(profileFolder, fs::perms(0555));
    CallbackRecorder noProfile;
    const int noProfileResult = Backup(name, noProfile);
    check.Check(noProfileResult == 0, "a backup whose profile cannot be written succeeded");
    check.Check(Text(noProfile) == "Error R03:Fail to open backup settings file.Access to " + profilePath +
                                       " was denied.",
                "unwritable profile folder: " + Text(noProfile));
    check.Check(ReadFile(profilePath) == profileBefore, "the profile changed");
    fs::permissions(profileFolder, fs::perms(0755));
    CallbackRecorder backup;
    const int backupResult = Backup(name, backup);
    check.Check(backupResult == 1, "backup once everything may be read and written: " + Text(backup));

    // An unreadable set: R25 naming it.
    fs::permissions(set, fs::perms::none);
    CallbackRecorder unreadableSet;
    const int unreadableSetResult = Restore(name, set, out, unreadableSet);
    check.Check(unreadableSetResult == 0, "a restore of an unreadable set succeeded");
    check.Check(Text(unreadableSet) == "Error R25:Fail to open recovery source file.Access to " + set + " was denied.",
                "unreadable set: " + Text(unreadableSet));
    fs::permissions(set, fs::perms(0444));

    // A restore folder part of which nobody may write: the entries below it
    // fail, the others are restored, and the run fails with the count.
    CallbackRecorder blocked;
    const int blockedResult = Restore(name, set, out / "blocked", blocked);
    check.Check(blockedResult == 0, "a restore into a folder without write permission succeeded");
    const std::string text = Text(blocked);
    check.Check(text.rfind("3 of 5 entries could not be restored. The first, " + (src / "Docs").string() + "/", 0) == 0 &&
                    text.find(": Error R08:Fail to open file.Access to " + (out / "blocked" / "Docs").string() + "/") !=
                        std::string::npos,
                "blocked restore: " + text);
    check.Check(fs::exists(out / "blocked" / "top.txt") && ReadFile(out / "blocked" / "top.txt") == "a file as a source",
                "the entry outside the blocked folder was not restored");
    check.Check(fs::is_empty(out / "blocked" / "Docs"), "something was written into the blocked folder");
  });
  ASSERT_TRUE(outcome.ran) << outcome.setupFailure;
  EXPECT_FALSE(outcome.crashed) << outcome.status;
  EXPECT_EQ(outcome.failures, "");
}

}  // namespace
}  // namespace pellum
