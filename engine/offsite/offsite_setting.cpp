#include "offsite/offsite_setting.h"

#include "atomic_file.h"
#include "messages.h"
#include "offsite/rclone.h"
#include "profile/profile.h"

namespace pellum {
namespace {

constexpr size_t kMaxSettingBytes = 4096;

WString SettingPath(const WString& name) {
  const WString folder = GetProfileFolder();
  if (!IsValidProfileName(name) || folder.empty()) return WString();
  return folder + platform::kSeparator + name + u".offsite";
}

}  // namespace

bool ReadOffsiteRemote(const WString& name, WString& remote) {
  remote.clear();
  const WString path = SettingPath(name);
  if (path.empty()) return false;
  if (!platform::PathExists(path)) return true;
  std::string bytes;
  platform::FileError error;
  if (!ReadSmallFile(path, kMaxSettingBytes, bytes, error)) return false;
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
  remote = platform::FromNative(bytes);
  return true;
}

int WriteOffsiteRemote(const WString& name, const WString& remote, WString& errorText) {
  const WString path = SettingPath(name);
  if (path.empty()) {
    SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
    AppendFileError(errorText, platform::FileError{platform::FileCause::BadPath, name});
    return 0;
  }
  platform::FileError error;
  if (remote.empty()) {
    if (!platform::PathExists(path) || platform::DeleteFile(path, &error)) return 1;
  } else {
    if (!CheckRemoteText(remote, errorText)) return 0;
    if (MakeProfileFolder(&error) && ReplaceFileAtomically(path, platform::ToNative(remote) + "\n", error)) return 1;
  }
  SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
  AppendFileError(errorText, error);
  return 0;
}

void DeleteOffsiteRemote(const WString& name) {
  const WString path = SettingPath(name);
  if (!path.empty() && platform::PathExists(path)) platform::DeleteFile(path);
}

}  // namespace pellum
