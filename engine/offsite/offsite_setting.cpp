/*
 * Reads and writes the single value of a profile's offsite extra file through the profile extras
 * helpers. An empty remote means the profile has none, both when reading and when writing.
 */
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
  std::vector<WString> values;
  // The remote is cleared first, so a failed read leaves it empty.
  remote.clear();
  if (!ReadExtraValues(name, kExtension, kKey, values)) return false;
  // With several remote lines the last one wins. With none, remote stays empty but the read still
  // counts as done.
  if (!values.empty()) remote = values.back();
  return true;
}

bool ReadOffsiteRemoteOrWarn(const WString& name, int warningId, WString& remote) {
  if (ReadOffsiteRemote(name, remote)) return true;
  platform::ShowWarning(MessageText(warningId) + u"The offsite setting of " + name + u" cannot be read.");
  return false;
}

int WriteOffsiteRemote(const WString& name, const WString& remote, WString& errorText) {
  const WString path = ProfileExtraPath(name, kExtension);
  if (path.empty()) {
    SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
    AppendFileError(errorText, platform::FileError{platform::FileCause::BadPath, name});
    return 0;
  }
  if (!remote.empty()) {
    // The remote is checked before anything is written, and the bool result becomes 1 or 0.
    return CheckRemoteText(remote, errorText) && WriteExtraFile(path, {{kKey, remote}}, errorText);
  }
  platform::FileError error;
  // An empty remote removes the file, and a file that is already absent counts as success.
  if (!platform::PathExists(path) || platform::DeleteFile(path, &error)) return 1;
  SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
  AppendFileError(errorText, error);
  return 0;
}

}  // namespace pellum
