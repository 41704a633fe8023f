#include "offsite/offsite_runs.h"

#include "messages.h"
#include "offsite/offsite_copy.h"
#include "offsite/offsite_setting.h"

namespace pellum {
namespace {

void ConnectToRun(CRclone& rclone, const CRunContext& run) {
  rclone.SetProgress([&run](const WString& line) { run.SendOffsiteProgress(line); });
  rclone.SetStop([&run] { return run.StopRequested(); });
}

// The sets a restore of setPath applies: the chain's full set, then for an
// incremental point every set up to it, for a differential one itself.
std::vector<WString> SetsOfTimePoint(const CBackupProfile& profile, const WString& setPath) {
  for (const VersionChain& chain : profile.versionChains) {
    for (size_t i = 0; i < chain.size(); ++i) {
      if (chain[i] != setPath) continue;
      if (setPath.find(u"_diff_", setPath.rfind(platform::kSeparator) + 1) != WString::npos)
        return {chain.front(), setPath};
      return std::vector<WString>(chain.begin(), chain.begin() + static_cast<ptrdiff_t>(i) + 1);
    }
  }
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

bool FetchTimePointSets(const CRunContext& run, const WString& name, const CBackupProfile& profile,
                        const WString& setPath, WString& errorText) {
  const std::vector<WString> sets = SetsOfTimePoint(profile, setPath);
  bool missing = false;
  for (const WString& set : sets) missing = missing || !platform::PathExists(set);
  if (!missing) return true;
  WString remote;
  if (!ReadOffsiteRemote(name, remote) || remote.empty()) return true;  // the restore says what is missing
  CRclone rclone(remote);
  ConnectToRun(rclone, run);
  if (FetchMissingSets(rclone, sets, errorText)) return true;
  if (rclone.Stopped()) CRunContext::Stopped();
  return false;
}

}  // namespace pellum
