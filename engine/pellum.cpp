// The library's two exported symbols.
#include "pellum/pellum.h"

#include "exports.h"
#include "platform/platform.h"

namespace {

// Checked against the binding's function types, so a drifting signature fails to compile.
template <typename Pfn>
void* Address(Pfn function) {
  // Pfn is given explicitly, so the function must convert implicitly to that exact pointer type
  // before the cast to void*. A caller must cast the result back to the same Pfn before calling
  // through it.
  return reinterpret_cast<void*>(function);
}

}  // namespace

// Maps each exported ordinal to its engine function. The binding resolves its function tables
// through this one entry point and treats a null result as a missing function, naming it with its
// ordinal.
extern "C" void* PellumProcAddress(int32_t ordinal) {
  switch (ordinal) {
    case PELLUM_LIST_PROFILES: return Address<PfnListProfiles>(&pellum::ListProfiles);
    case PELLUM_LOAD_PROFILE: return Address<PfnLoadProfile>(&pellum::LoadProfile);
    case PELLUM_SAVE_PROFILE: return Address<PfnSaveProfile>(&pellum::SaveProfile);
    case PELLUM_DELETE_PROFILE: return Address<PfnDeleteProfile>(&pellum::DeleteProfile);
    case PELLUM_RUN_BACKUP: return Address<PfnRunBackup>(&pellum::RunBackup);
    case PELLUM_LIST_TIME_POINTS: return Address<PfnListTimePoints>(&pellum::ListTimePoints);
    case PELLUM_RUN_RESTORE: return Address<PfnRunRestore>(&pellum::RunRestore);
    case PELLUM_VERIFY_SET_FILE: return Address<PfnVerifySetFile>(&pellum::VerifySet);
    case PELLUM_LIST_SET_CHAINS: return Address<PfnListSetChains>(&pellum::ListSetChains);
    case PELLUM_RESOLVE_TIME_POINT: return Address<PfnResolveTimePoint>(&pellum::ResolveTimePoint);
    case PELLUM_TEXT_FROM_NATIVE: return Address<PfnTextFromNative>(&pellum::TextFromNative);
    case PELLUM_TEXT_TO_NATIVE: return Address<PfnTextToNative>(&pellum::TextToNative);
    case PELLUM_ADOPT_SETS: return Address<PfnAdoptSets>(&pellum::AdoptSets);
    case PELLUM_IMPORT_PROFILE: return Address<PfnImportProfile>(&pellum::ImportProfile);
    case PELLUM_LIST_EVERY_TIME_POINT: return Address<PfnListEveryTimePoint>(&pellum::ListEveryTimePoint);
    case PELLUM_LAST_PROFILE_ERROR: return Address<PfnLastProfileError>(&pellum::LastProfileError);
    case PELLUM_RENAME_PROFILE: return Address<PfnRenameProfile>(&pellum::RenameProfile);
    case PELLUM_PROFILE_FOLDER: return Address<PfnProfileFolder>(&pellum::ProfileFolder);
    case PELLUM_READ_LAST_RUN: return Address<PfnReadLastRun>(&pellum::ReadLastRun);
    case PELLUM_READ_EXCLUDES: return Address<PfnReadExcludes>(&pellum::ReadExcludes);
    case PELLUM_WRITE_EXCLUDES: return Address<PfnWriteExcludes>(&pellum::WriteExcludes);
    case PELLUM_LIST_SOURCE_ITEMS: return Address<PfnListSourceItems>(&pellum::ListSourceItems);
    case PELLUM_PRUNE_CHAINS: return Address<PfnPruneChains>(&pellum::PruneChains);
    case PELLUM_LIST_TIME_POINT_ITEMS: return Address<PfnListTimePointItems>(&pellum::ListTimePointItems);
    case PELLUM_RUN_RESTORE_SELECTION: return Address<PfnRunRestoreSelection>(&pellum::RunRestoreSelection);
    case PELLUM_LIST_PATH_VERSIONS: return Address<PfnListPathVersions>(&pellum::ListPathVersions);
    case PELLUM_READ_OFFSITE: return Address<PfnReadOffsite>(&pellum::ReadOffsite);
    case PELLUM_WRITE_OFFSITE: return Address<PfnWriteOffsite>(&pellum::WriteOffsite);
    case PELLUM_SYNC_OFFSITE: return Address<PfnSyncOffsite>(&pellum::SyncOffsite);
    case PELLUM_IMPORT_OFFSITE: return Address<PfnImportOffsite>(&pellum::ImportOffsite);
    case PELLUM_TEST_OFFSITE: return Address<PfnTestOffsite>(&pellum::TestOffsite);
    // An ordinal this engine does not export yields nullptr, never a wrong function.
    default: return nullptr;
  }
}

// The handler and context are stored together. From then on ShowWarning calls the handler on the
// warning's thread instead of writing to standard error.
extern "C" void PellumSetMessageBoxHandler(PellumMessageBoxHandler handler, void* context) {
  pellum::platform::SetWarningHandler(handler, context);
}
