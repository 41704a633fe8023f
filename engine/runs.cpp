// RunBackup and RunRestore: the run frame around the workers, and the
// bodies that read the profile, pick the worker and save the profile.
#include <exception>
#include <new>

#include "archive/set_writer.h"
#include "backup/full_backup.h"
#include "backup/incdiff_backup.h"
#include "browse/path_scope.h"
#include "exports.h"
#include "messages.h"
#include "offsite/offsite_runs.h"
#include "platform/platform.h"
#include "profile/adopt.h"
#include "profile/excludes.h"
#include "profile/extras.h"
#include "profile/last_run.h"
#include "profile/profile.h"
#include "profile/profile_copy.h"
#include "profile/run_lock.h"
#include "restore/full_restore.h"
#include "restore/incdiff_restore.h"
#include "run_context.h"
#include "text.h"

namespace pellum {

namespace {

// The run of one export call: its context, installed in the application's
// slot for the length of the run and cleared on every way out.
class CRunFrame {
 public:
  CRunFrame(EngineCallback callback, void* context) : m_run(callback, context) { TheApp().m_pRun = &m_run; }
  ~CRunFrame() { TheApp().m_pRun = nullptr; }
  CRunFrame(const CRunFrame&) = delete;
  CRunFrame& operator=(const CRunFrame&) = delete;
  CRunContext& Run() { return m_run; }

 private:
  CRunContext m_run;
};

// Sends the gathered error text and unwinds the run.
[[noreturn]] void ReportAndFail(const CRunContext& run, const WString& errorText) {
  run.SendErrorText(errorText);
  throw CTarnwellException(kFailureReported);
}

// The frame: progress 0, the body, progress 100; 1 when the body completed.
// A stop or a reported failure ends with 0; any other exception becomes an
// error text, never a crash.
template <typename Body>
int32_t RunFrame(EngineCallback callback, void* context, Body body) {
  CRunFrame frame(callback, context);
  CRunContext& run = frame.Run();
  int32_t result = 0;
  try {
    try {
      run.SendProgress(0);
      body(run);
      result = 1;
    } catch (const CTarnwellException&) {
    } catch (...) {
      run.SendErrorText(UnexpectedText(std::current_exception()));
    }
  } catch (...) {
    // Nothing may leave an export; the result stays 0.
  }
  try {
    run.SendProgress(100);
  } catch (...) {
  }
  return result;
}

// Takes the profile's run lock and reads the profile of a run; a name that
// could leave the profile folder is refused like a profile file that cannot
// be opened, a profile another run holds with R40.
void ReadRunProfile(const CRunContext& run, const WString& name, CProfileLock& lock, WString& path,
                    CBackupProfile& profile) {
  WString errorText;
  path = GetProfilePath(name);
  if (!IsValidProfileName(name)) {
    SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
    AppendFileError(errorText, platform::FileError{platform::FileCause::BadPath, path});
    ReportAndFail(run, errorText);
  }
  // A profile that does not exist fails as unreadable, leaving no lock file.
  if (!platform::PathExists(path) && !ReadProfileFile(path, errorText, profile)) ReportAndFail(run, errorText);
  if (!lock.Acquire(name, errorText)) ReportAndFail(run, errorText);
  if (!ReadProfileFile(path, errorText, profile)) ReportAndFail(run, errorText);
  if (!ReadProfileExcludes(name, profile.excludes)) {
    SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
    AppendFileError(errorText, platform::FileError{platform::FileCause::Generic, ProfileExtraPath(name, u".excludes")});
    ReportAndFail(run, errorText);
  }
}

// Writes the chains a backup ends with (the sets it adopted and the one it
// finished) into the profile as it is on disk now (re-read under the run
// lock), so nothing else saved since the run read it is lost. profile is
// left as written.
void RecordFinishedSet(const CRunContext& run, const WString& path, CBackupProfile& profile) {
  WString errorText;
  CBackupProfile current;
  if (!ReadProfileFile(path, errorText, current)) ReportAndFail(run, errorText);
  current.versionChains = profile.versionChains;
  current.sourceNamesClash = profile.sourceNamesClash;
  current.excludes = profile.excludes;
  if (!WriteProfileFile(path, current, errorText)) ReportAndFail(run, errorText);
  profile = std::move(current);
}

void BackupBody(CRunContext& run, const WString& name) {
  WString path, errorText;
  CBackupProfile profile;
  CProfileLock lock;
  ReadRunProfile(run, name, lock, path, profile);
  // A set file already lying where this backup would write is adopted (or,
  // left unfinished by a stopped run, replaced): it never blocks the backup.
  AdoptReport adopted;
  const int32_t method = AdoptBeforeBackup(profile, adopted);
  if (method == PELLUM_METHOD_FULL) {
    // A profile's first backup is full, whatever its method.
    const int32_t saved = profile.method;
    profile.method = PELLUM_METHOD_FULL;
    {
      CFileFullBackup backup(run);
      if (!RunFullBackup(errorText, backup, profile)) ReportAndFail(run, errorText);
    }
    if (saved != PELLUM_METHOD_FULL) {
      profile.method = saved == PELLUM_METHOD_DIFFERENTIAL ? PELLUM_METHOD_DIFFERENTIAL : PELLUM_METHOD_INCREMENTAL;
    }
  } else {
    CFileIncDiffBackup backup(run);
    if (!RunIncDiffBackup(errorText, profile, backup)) ReportAndFail(run, errorText);
  }
  RecordFinishedSet(run, path, profile);
  // Read-only only now that the profile records it: a run that dies before
  // the profile is written leaves a set the next run may replace, never one
  // that blocks every later backup of the profile.
  CSetWriter::MakeReadOnly(profile.versionChains.back().back());
  FinishAdopting(adopted);
  // The backup drive keeps its own copy of the profile.
  if (!WriteProfileCopy(profile, errorText)) {
    platform::ShowWarning(MessageText(IDS_W04_PROFILE_COPY) + errorText);
  }
  CopyBackupOffsite(run, name, profile);
}

// A selection (null for the whole time point) restores only the items it holds.
void RestoreBody(CRunContext& run, const WString& name, const WString& setPath, const WString& destination,
                 const CPathScope* selection = nullptr) {
  WString path, errorText;
  CBackupProfile profile;
  CProfileLock lock;
  ReadRunProfile(run, name, lock, path, profile);
  if (!setPath.empty() && !FetchTimePointSets(run, name, profile, setPath, errorText)) ReportAndFail(run, errorText);
  if (setPath.empty() || !platform::PathExists(setPath)) ReportAndFail(run, u"Cannot find the backup file!");
  const size_t last = platform::FindLastSeparator(setPath);
  const WString fileName = last == WString::npos ? setPath : setPath.substr(last + 1);
  if (fileName.find(u"_full_") != WString::npos) {
    if (!RestoreFullSet(run, setPath, destination, profile.sourceNamesClash != 0, errorText, selection)) {
      ReportAndFail(run, errorText);
    }
  } else if (fileName.find(u"_inc_") != WString::npos || fileName.find(u"_diff_") != WString::npos) {
    if (!RestoreIncDiffSet(run, profile.versionChains, errorText, setPath, destination,
                           profile.sourceNamesClash != 0, selection)) {
      ReportAndFail(run, errorText);
    }
  } else {
    ReportAndFail(run, u"Invalid backup method!");
  }
}

}  // namespace

// Watches the messages of a backup run on their way to the caller, for the
// profile's last-run record: the error text, a stop answered, the alarms.
struct CRunWatch {
  EngineCallback callback;
  void* context;
  WString errorText;
  bool stopAnswered = false;
  uint32_t alarms = 0;
};

int32_t WatchMessage(int32_t message, void* value, void* context) {
  auto* watch = static_cast<CRunWatch*>(context);
  const int32_t answer = watch->callback ? watch->callback(message, value, watch->context) : 0;
  if (message == MSG_ERROR_TEXT && value) watch->errorText = FromC(static_cast<const char16_t*>(value));
  if (message == MSG_WARNING_TEXT) ++watch->alarms;
  if ((message == MSG_QUERY_STOP_BACKUP || message == MSG_QUERY_STOP_RESTORE) && value &&
      *static_cast<int32_t*>(value) != 0)
    watch->stopAnswered = true;
  return answer;
}

// Records how a backup run of a valid profile name ended, beside its profile.
void RecordLastRun(const WString& name, const CRunWatch& watch, int32_t result, platform::FileTime started) {
  if (!IsValidProfileName(name) || !platform::PathExists(GetProfilePath(name))) return;
  CLastRun run;
  run.started = started;
  run.finished = platform::CurrentFileTime();
  run.outcome = result ? RunOutcome::Succeeded
                : watch.stopAnswered && watch.errorText.empty() ? RunOutcome::Stopped
                                                                : RunOutcome::Failed;
  run.errorText = result ? WString() : watch.errorText;
  run.alarms = watch.alarms;
  CBackupProfile profile;
  WString errorText;
  if (result && ReadProfileFile(GetProfilePath(name), errorText, profile) && !profile.versionChains.empty() &&
      !profile.versionChains.back().empty()) {
    run.setPath = profile.versionChains.back().back();
    platform::FindData found;
    if (platform::FindPath(run.setPath, found, platform::LinkMode::NoFollow)) run.setBytes = found.size;
  }
  // A record that cannot be written does not change the run's result.
  WriteLastRunRecord(name, run, errorText);
}

int32_t RunBackup(const char16_t* name, EngineCallback callback, void* context) {
  const platform::FileTime started = platform::CurrentFileTime();
  CRunWatch watch{callback, context, WString(), false, 0};
  const int32_t result = RunFrame(WatchMessage, &watch, [&](CRunContext& run) { BackupBody(run, FromC(name)); });
  try {
    if (name) RecordLastRun(FromC(name), watch, result, started);
  } catch (...) {
  }
  return result;
}

int32_t RunRestore(const char16_t* name, const char16_t* setPath, const char16_t* destination,
                   EngineCallback callback, void* context) {
  return RunFrame(callback, context,
                  [&](CRunContext& run) { RestoreBody(run, FromC(name), FromC(setPath), FromC(destination)); });
}

int32_t RunRestoreSelection(const char16_t* name, const char16_t* setPath, const char16_t* destination,
                            const char16_t* const* paths, int32_t count, EngineCallback callback, void* context) {
  return RunFrame(callback, context, [&](CRunContext& run) {
    std::vector<WString> chosen;
    for (int32_t i = 0; paths && i < count; ++i) {
      if (paths[i] && paths[i][0] != 0) chosen.push_back(FromC(paths[i]));
    }
    if (chosen.empty()) {
      WString errorText;
      SetMessage(errorText, IDS_R39_NOTHING_CHOSEN);
      ReportAndFail(run, errorText);
    }
    const CPathScope selection = CPathScope::Below(chosen, true);
    RestoreBody(run, FromC(name), FromC(setPath), FromC(destination), &selection);
  });
}

}  // namespace pellum
