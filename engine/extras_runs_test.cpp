// Whole backup runs with a profile's extras: exclude patterns, the last-run
// record and the alarm for content that changed without a new modification
// time.
#include <gtest/gtest.h>

#include <filesystem>

#include "exports.h"
#include "profile/excludes.h"
#include "profile/last_run.h"
#include "profile/profile.h"
#ifndef _WIN32
#include "testing/child_process.h"
#endif
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace pellum {
namespace {

namespace fs = std::filesystem;
using namespace tarnwell_testing;

#ifndef _WIN32
// The uid and gid the child runs as. The test skips when the machine refuses that change.
constexpr int kNobody = 65534;
#endif

// The callback of a run that keeps its warnings and errors, and answers the
// n-th stop question with a stop.
struct Messages {
  std::vector<std::string> warnings, errors;
  int stopAt = 0, questions = 0;
  // Keeps warning and error texts. A stop question is answered with 1 only when stopAt is positive
  // and this is the stopAt-th question: with stopAt 3, the first two are left alone and the third
  // stops the run. With stopAt 0, questions is never counted.
  static int32_t Callback(int32_t message, void* value, void* context) {
    auto* self = static_cast<Messages*>(context);
    if (message == MSG_WARNING_TEXT) self->warnings.push_back(U8(static_cast<const char16_t*>(value)));
    if (message == MSG_ERROR_TEXT) self->errors.push_back(U8(static_cast<const char16_t*>(value)));
    if (message == MSG_QUERY_STOP_BACKUP && self->stopAt > 0 && ++self->questions == self->stopAt)
      *static_cast<int32_t*>(value) = 1;
    return 0;
  }
};

int Backup(const std::u16string& name, Messages& messages) {
  return RunBackup(name.c_str(), &Messages::Callback, &messages);
}

// Restores the newest set of the last chain into out, creating the folder first. The restore's
// messages are discarded and only its result is returned.
int RestoreInto(const std::u16string& name, const fs::path& out) {
  fs::create_directories(out);
  const CBackupProfile profile = LoadTestProfile(name);
  const std::u16string set = profile.versionChains.back().back(), folder = U16(out.string());
  Messages messages;
  return RunRestore(name.c_str(), set.c_str(), folder.c_str(), &Messages::Callback, &messages);
}

#ifndef _WIN32
// Runs as another user in a forked child, which POSIX alone has.
TEST(ExcludeRuns, ExcludedItemsAreNeverOpenedAndLeaveTheNextState) {
  if (!CanDropPrivileges(kNobody, kNobody)) GTEST_SKIP() << "this machine does not let the tests change their uid";
  TempDir dir("excl");
  const fs::path src = dir / "src", dest = dir / "dest";
  WriteFile(src / "keep.txt", "kept");
  WriteFile(src / "sub" / "old.txt", "in the first set, excluded later");
  WriteFile(src / "secret.o", "nobody may read this");
  WriteFile(src / "node_modules" / "pkg" / "index.js", "nobody may list this");
  fs::create_directories(dest);
  ASSERT_TRUE(MakeProfileFolder());
  const fs::path profiles = U8(GetProfileFolder());
  // Gives others execute permission on each ancestor of the profile folder below the root, so the
  // unprivileged child can reach its profile.
  for (fs::path up = profiles.parent_path(); up != up.root_path(); up = up.parent_path())
    fs::permissions(up, fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(dir.path(), fs::perms(0755));
  GiveTree(dir.path().string(), kNobody, kNobody);
  GiveTree(profiles.string(), kNobody, kNobody);
  // Permissions are removed after the trees are handed over. Opening these items would then fail,
  // so the backup succeeds only if the excludes keep it from ever opening them.
  fs::permissions(src / "secret.o", fs::perms::none);
  fs::permissions(src / "node_modules", fs::perms::none);

  ChildSetup setup;
  setup.uid = kNobody;
  setup.gid = kNobody;
  const ChildOutcome outcome = RunInChild(setup, [&](ChildChecks& check) {
    const std::u16string name = u"Excl";
    SaveTestProfile(name, {src}, dest, -1, 1, PELLUM_METHOD_INCREMENTAL);
    WString errorText;
    check.Check(WriteProfileExcludes(name, {u"*.o", u"node_modules/"}, errorText) == 1, "excludes not saved");
    Messages first;
    check.Check(Backup(name, first) == 1, "a backup with unreadable excluded items failed: " +
                                              (first.errors.empty() ? std::string() : first.errors[0]));
    check.Check(RestoreInto(name, dir / "out1") == 1, "restore of the first set failed");
    // The first set still holds sub/old.txt, because the pattern that excludes it is added only
    // afterwards.
    check.Check(fs::exists(dir / "out1" / "src" / "sub" / "old.txt") && !fs::exists(dir / "out1" / "src" / "secret.o") &&
                    !fs::exists(dir / "out1" / "src" / "node_modules"),
                "the first set holds excluded items or lacks kept ones");

    // Excluded now, stored before: the next time point no longer has it.
    check.Check(WriteProfileExcludes(name, {u"*.o", u"node_modules/", u"/**/sub/old.txt"}, errorText) == 1,
                "excludes not replaced");
    Messages second;
    // This incremental run is based on the first set, which stored old.txt. The restore below
    // shows that the newly excluded file is dropped from the new time point rather than carried
    // over.
    check.Check(Backup(name, second) == 1, "the incremental backup failed");
    check.Check(RestoreInto(name, dir / "out2") == 1, "restore of the second set failed");
    check.Check(fs::exists(dir / "out2" / "src" / "keep.txt") && !fs::exists(dir / "out2" / "src" / "sub" / "old.txt"),
                "an excluded file of the base state still stands in the new time point");
  });
  // ran is false when the child could not be set up, which fails the test here instead of skipping
  // it.
  ASSERT_TRUE(outcome.ran) << outcome.setupFailure;
  EXPECT_FALSE(outcome.crashed) << outcome.status;
  EXPECT_EQ(outcome.failures, "");
}
#endif

TEST(BitRotAlarm, SameSizeAndTimeWithNewContentIsReportedAndStored) {
  TempDir dir("rot");
  const fs::path src = dir / "src", dest = dir / "dest";
  WriteFile(src / "photo.raw", std::string(4096, 'a'));
  WriteFile(src / "edited.txt", "before");
  SetTime(src / "photo.raw", 1700000000);
  SetTime(src / "edited.txt", 1700000000);
  fs::create_directories(dest);
  const std::u16string name = u"Rot";
  SaveTestProfile(name, {src}, dest, -1, 1, PELLUM_METHOD_INCREMENTAL);
  Messages first;
  ASSERT_EQ(1, Backup(name, first));
  // The first run has no earlier state to compare with, so it raises no alarm.
  EXPECT_TRUE(first.warnings.empty());

  // One bit flipped on disk, its size and times as they were; and an
  // ordinary edit with a new time.
  std::string rotten(4096, 'a');
  // One byte differs, and the size stays 4096. With the old time restored below, only the content
  // reveals the change.
  rotten[2000] = 'b';
  WriteFile(src / "photo.raw", rotten);
  SetTime(src / "photo.raw", 1700000000);
  WriteFile(src / "edited.txt", "after!");
  // edited.txt gets a later time, so its change is ordinary and adds no second warning.
  SetTime(src / "edited.txt", 1700000500);
  Messages second;
  ASSERT_EQ(1, Backup(name, second));
  ASSERT_EQ(1u, second.warnings.size());
  EXPECT_EQ("Warning W05:content changed without a new modification time: possible disk corruption. " +
                (src / "photo.raw").string(),
            second.warnings[0]);
  ASSERT_EQ(1, RestoreInto(name, dir / "out"));
  EXPECT_EQ(rotten, ReadFile(dir / "out" / "src" / "photo.raw"));  // still stored as changed

  CLastRun run;
  ASSERT_TRUE(ReadLastRunRecord(name, run));
  EXPECT_EQ(RunOutcome::Succeeded, run.outcome);
  // The alarm is counted in the record, yet the run still counts as succeeded.
  EXPECT_EQ(1u, run.alarms);
}

TEST(LastRun, EveryWayARunEndsIsRecorded) {
  TempDir dir("last");
  const fs::path src = dir / "src", dest = dir / "dest";
  for (int i = 0; i < 8; ++i) WriteFile(src / ("f" + std::to_string(i)), std::string(1000, 'x'));
  fs::create_directories(dest);
  const std::u16string name = u"Last";
  CLastRun run;
  SaveTestProfile(name, {src}, dest, -1);
  // No record exists before the first run.
  EXPECT_FALSE(ReadLastRunRecord(name, run));  // no run yet

  Messages ok;
  ASSERT_EQ(1, Backup(name, ok));
  ASSERT_TRUE(ReadLastRunRecord(name, run));
  EXPECT_EQ(RunOutcome::Succeeded, run.outcome);
  const CBackupProfile profile = LoadTestProfile(name);
  EXPECT_EQ(profile.versionChains.back().back(), run.setPath);
  // setBytes is the size of the set file that setPath names.
  EXPECT_EQ(fs::file_size(U8(run.setPath)), run.setBytes);
  EXPECT_LE(run.started, run.finished);
  EXPECT_TRUE(run.errorText.empty());

  Messages stop;
  // The run is stopped at its third stop question, so RunBackup returns 0 and the record says
  // Stopped rather than Failed.
  stop.stopAt = 3;
  ASSERT_EQ(0, Backup(name, stop));
  ASSERT_TRUE(ReadLastRunRecord(name, run));
  EXPECT_EQ(RunOutcome::Stopped, run.outcome);

  // The profile now names a source folder that does not exist, so the run fails. The single error
  // text it sends is the one kept in the record.
  SaveTestProfile(name, {dir / "gone"}, dest, -1);
  Messages failed;
  ASSERT_EQ(0, Backup(name, failed));
  ASSERT_TRUE(ReadLastRunRecord(name, run));
  EXPECT_EQ(RunOutcome::Failed, run.outcome);
  ASSERT_EQ(1u, failed.errors.size());
  EXPECT_EQ(failed.errors[0], U8(run.errorText));

  // Deleting the profile takes its extras with it.
  ASSERT_EQ(1, DeleteProfile(name.c_str()));
  EXPECT_FALSE(ReadLastRunRecord(name, run));
}

}  // namespace
}  // namespace pellum
