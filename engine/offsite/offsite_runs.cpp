/*
 * Ties rclone to the engine's runs. CopyBackupOffsite uploads after a backup. FetchTimePointSets
 * fetches the sets that a restore of a time point needs when some of them are missing locally.
 * Progress and stop go either through a CRunContext or through an engine callback.
 */
#include "offsite/offsite_runs.h"

#include <algorithm>

#include "messages.h"
#include "offsite/offsite_copy.h"
#include "offsite/offsite_setting.h"

namespace pellum {
namespace {

// The lambdas keep a reference to run, so rclone must not be used after run is gone.
void ConnectToRun(CRclone& rclone, const CRunContext& run) {
  rclone.SetProgress([&run](const WString& line) { run.SendOffsiteProgress(line); });
  rclone.SetStop([&run] { return run.StopRequested(); });
}

// The sets a restore of setPath needs present: its chain up to it (the
// restore checks every one of them, also those it skips).
std::vector<WString> SetsOfTimePoint(const std::vector<VersionChain>& chains, const WString& setPath) {
  for (const VersionChain& chain : chains) {
    const auto at = std::find(chain.begin(), chain.end(), setPath);
    // With chain {a, b, c} and setPath b, the result is {a, b}; the first chain that holds setPath
    // decides.
    if (at != chain.end()) return std::vector<WString>(chain.begin(), at + 1);
  }
  // A set in no chain is needed alone.
  return {setPath};
}

}  // namespace

void CopyBackupOffsite(const CRunContext& run, const WString& name, const CBackupProfile& profile) {
  WString remote, errorText;
  if (!ReadOffsiteRemoteOrWarn(name, IDS_W06_OFFSITE_UPLOAD, remote) || remote.empty()) return;
  CRclone rclone(remote);
  ConnectToRun(rclone, run);
  if (!UploadOrSayWhy(profile, rclone, OffsiteSync{false, true}, errorText))
    platform::ShowWarning(MessageText(IDS_W06_OFFSITE_UPLOAD) + errorText);
}

void ConnectToCallback(CRclone& rclone, EngineCallback callback, void* context) {
  if (!callback) return;
  rclone.SetProgress([callback, context](const WString& line) {
    // The line is copied so the callback gets a writable buffer through data().
    WString text = line;
    callback(MSG_OFFSITE_PROGRESS, text.data(), context);
  });
  rclone.SetStop([callback, context] {
    // A callback that leaves stop at 0 means go on.
    int32_t stop = 0;
    callback(MSG_QUERY_STOP_BACKUP, &stop, context);
    return stop != 0;
  });
}

bool FetchTimePointSets(const WString& name, const std::vector<VersionChain>& chains, const WString& setPath,
                        const std::function<void(CRclone&)>& hookup, WString& errorText, bool& stopped) {
  stopped = false;
  const std::vector<WString> sets = SetsOfTimePoint(chains, setPath);
  bool missing = false;
  // One absent set is enough to go to the remote; the sets already present are skipped by
  // FetchMissingSets.
  for (const WString& set : sets) missing = missing || !platform::PathExists(set);
  if (!missing) return true;
  WString remote;
  // A profile with no remote, or one whose setting cannot be read, has nothing to fetch: the
  // result is true, and the caller then says what is missing.
  if (!ReadOffsiteRemote(name, remote) || remote.empty()) return true;
  CRclone rclone(remote);
  hookup(rclone);
  if (FetchMissingSets(rclone, sets, errorText)) return true;
  // stopped tells a stop apart from a failed or damaged fetch.
  stopped = rclone.Stopped();
  return false;
}

bool FetchTimePointSets(const CRunContext& run, const WString& name, const CBackupProfile& profile,
                        const WString& setPath, WString& errorText) {
  bool stopped = false;
  const auto hookup = [&run](CRclone& rclone) { ConnectToRun(rclone, run); };
  if (FetchTimePointSets(name, profile.versionChains, setPath, hookup, errorText, stopped)) return true;
  if (stopped) CRunContext::Stopped();
  return false;
}

}  // namespace pellum
