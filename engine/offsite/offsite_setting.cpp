#include "offsite/offsite_setting.h"

#include "messages.h"
#include "offsite/rclone.h"
#include "profile/extras.h"

namespace pellum {
namespace {

constexpr char16_t kExtension[] = u".offsite";
constexpr char kKey[] = "remote";

}  // namespace

bool ReadOffsiteRemote(const WString& name, WString& remote) {
  remote.clear();
  const WString path = ProfileExtraPath(name, kExtension);
  if (path.empty()) return false;
  if (!platform::PathExists(path)) return true;
  std::vector<std::pair<std::string, WString>> items;
  if (!ReadExtraFile(path, items)) return false;
  for (const auto& [key, value] : items)
    if (key == kKey) remote = value;
  return true;
}

int WriteOffsiteRemote(const WString& name, const WString& remote, WString& errorText) {
  const WString path = ProfileExtraPath(name, kExtension);
  if (path.empty()) {
    SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
    AppendFileError(errorText, platform::FileError{platform::FileCause::BadPath, name});
    return 0;
  }
  if (!remote.empty()) {
    return CheckRemoteText(remote, errorText) && WriteExtraFile(path, {{kKey, remote}}, errorText);
  }
  platform::FileError error;
  if (!platform::PathExists(path) || platform::DeleteFile(path, &error)) return 1;
  SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
  AppendFileError(errorText, error);
  return 0;
}

}  // namespace pellum
