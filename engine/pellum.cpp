// The library's two exported symbols.
#include "pellum.h"

#include "exports.h"
#include "platform/platform.h"

namespace {

// Checked against the binding's function types, so a drifting signature fails to compile.
template <typename Pfn>
void* Address(Pfn function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace

extern "C" void* PellumProcAddress(int32_t ordinal) {
  switch (ordinal) {
    case PELLUM_LIST_PROFILES: return Address<PfnListProfiles>(&pellum::ListProfiles);
    case PELLUM_LOAD_PROFILE: return Address<PfnLoadProfile>(&pellum::LoadProfile);
    case PELLUM_SAVE_PROFILE: return Address<PfnSaveProfile>(&pellum::SaveProfile);
    case PELLUM_DELETE_PROFILE: return Address<PfnDeleteProfile>(&pellum::DeleteProfile);
    case PELLUM_RUN_BACKUP: return Address<PfnRunBackup>(&pellum::RunBackup);
    case PELLUM_LIST_TIME_POINTS: return Address<PfnListTimePoints>(&pellum::ListTimePoints);
    case PELLUM_RUN_RESTORE: return Address<PfnRunRestore>(&pellum::RunRestore);
    case PELLUM_RENAME_PROFILE: return Address<PfnRenameProfile>(&pellum::RenameProfile);
    default: return nullptr;
  }
}

extern "C" void PellumSetMessageBoxHandler(PellumMessageBoxHandler handler, void* context) {
  pellum::platform::SetWarningHandler(handler, context);
}
