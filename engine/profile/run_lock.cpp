/*
 * Builds a profile's lock-file path and takes its run lock through the platform lock file,
 * reporting a refusal as R40 and any other failure as R03.
 */
#include "profile/run_lock.h"

#include "messages.h"
#include "profile/profile.h"

namespace pellum {

WString GetProfileLockPath(const WString& name) {
  const WString folder = GetProfileFolder();
  if (folder.empty()) return WString();
  return folder + platform::kSeparator + name + u".lock";
}

bool CProfileLock::Acquire(const WString& name, WString& errorText) {
  const WString path = GetProfileLockPath(name);
  // Preset to NotFound on the path so an empty path, which makes no call, still yields R03 with a
  // file-error text.
  platform::FileError error{platform::FileCause::NotFound, path};
  if (!path.empty() && MakeProfileFolder(&error) && m_lock.Acquire(path, &error)) return true;
  if (error.cause == platform::FileCause::SharingViolation) {
    errorText = FormatMessage(IDS_R40_PROFILE_IN_USE, name);
  } else {
    SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
    AppendFileError(errorText, error);
  }
  return false;
}

}  // namespace pellum
