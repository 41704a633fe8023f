#include "export_support.h"

#include "messages.h"
#include "text.h"

namespace pellum {

void SendErrorText(EngineCallback callback, void* context, WString text) {
  if (callback) callback(MSG_ERROR_TEXT, text.data(), context);
}

bool ReadNamedProfile(const char16_t* name, WString& path, CBackupProfile& profile, WString& errorText) {
  const WString text = FromC(name);
  path = GetProfilePath(text);
  if (!name || !IsValidProfileName(text) || path.empty()) {
    SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
    AppendFileError(errorText, platform::FileError{platform::FileCause::BadPath, path.empty() ? text : path});
    return false;
  }
  return ReadProfileFile(path, errorText, profile) != 0;
}

}  // namespace pellum
