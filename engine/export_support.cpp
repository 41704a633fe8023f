/*
 * Passes an error text to the caller's callback only when one is given, and reads a named profile
 * by resolving its path, then parsing that file.
 */
#include "export_support.h"

namespace pellum {

void SendErrorText(EngineCallback callback, void* context, WString text) {
  if (callback) callback(MSG_ERROR_TEXT, text.data(), context);
}

bool ReadNamedProfile(const char16_t* name, WString& path, CBackupProfile& profile, WString& errorText) {
  return GetNamedProfilePath(name, path, errorText) && ReadProfileFile(path, errorText, profile) != 0;
}

}  // namespace pellum
