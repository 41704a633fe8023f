// Placeholder for the backup and restore runs until they are built: both
// fail with an error text.
#include "exports.h"

namespace pellum {

int32_t RunBackup(const char16_t*, EngineCallback callback, void* context) {
  if (callback) callback(MSG_ERROR_TEXT, const_cast<char16_t*>(u"Backup is not available in this build."), context);
  return 0;
}

int32_t RunRestore(const char16_t*, const char16_t*, const char16_t*, EngineCallback callback, void* context) {
  if (callback) callback(MSG_ERROR_TEXT, const_cast<char16_t*>(u"Restore is not available in this build."), context);
  return 0;
}

}  // namespace pellum
