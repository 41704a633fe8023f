// Binds the engine functions through PellumProcAddress, the one way a front
// end (the desktop program, the command line) reaches the engine: the seven
// every front end needs, and the further ones a front end asks for.
#pragma once

#include <cstddef>
#include <string>

#include "pellum.h"

// Function-pointer table for the engine. Every member starts null, so a default-built table shows
// which calls are bound. Bind and BindFurther both fill a copy of the table and store it back only
// when they finish.
struct PellumFunctions {
  // The seven members through RunRestore are the ones Bind resolves; BindFurther copies them
  // through unchanged.
  PfnListProfiles ListProfiles = nullptr;
  PfnLoadProfile LoadProfile = nullptr;
  PfnSaveProfile SaveProfile = nullptr;
  PfnDeleteProfile DeleteProfile = nullptr;
  PfnRunBackup RunBackup = nullptr;
  PfnListTimePoints ListTimePoints = nullptr;
  PfnRunRestore RunRestore = nullptr;
  // Further functions, bound by BindFurther.
  PfnVerifySetFile VerifySetFile = nullptr;
  PfnListSetChains ListSetChains = nullptr;
  PfnResolveTimePoint ResolveTimePoint = nullptr;
  PfnTextFromNative TextFromNative = nullptr;
  PfnTextToNative TextToNative = nullptr;
  PfnRenameProfile RenameProfile = nullptr;
  PfnAdoptSets AdoptSets = nullptr;
  PfnImportProfile ImportProfile = nullptr;
  PfnListEveryTimePoint ListEveryTimePoint = nullptr;
  PfnProfileFolder ProfileFolder = nullptr;
  PfnReadLastRun ReadLastRun = nullptr;
  PfnReadExcludes ReadExcludes = nullptr;
  PfnWriteExcludes WriteExcludes = nullptr;
  PfnListSourceItems ListSourceItems = nullptr;
  PfnPruneChains PruneChains = nullptr;
  PfnLastProfileError LastProfileError = nullptr;
  PfnListTimePointItems ListTimePointItems = nullptr;
  PfnRunRestoreSelection RunRestoreSelection = nullptr;
  PfnListPathVersions ListPathVersions = nullptr;
  PfnReadOffsite ReadOffsite = nullptr;
  PfnWriteOffsite WriteOffsite = nullptr;
  PfnSyncOffsite SyncOffsite = nullptr;
  PfnImportOffsite ImportOffsite = nullptr;
  PfnTestOffsite TestOffsite = nullptr;

  // Binds all seven ordinals with the given resolver (PellumProcAddress in
  // production). Returns false and names the first missing function when one
  // cannot be found; nothing is left half bound in that case.
  template <typename Resolver>
  bool Bind(Resolver resolve, std::string& missing) {
    // Work on a copy: the item slots point into it, so a failed resolve returns before *this is
    // touched, and the members missing from the list carry over as they were.
    PellumFunctions bound = *this;
    // Each entry pairs an ordinal with the address of the member it fills, cast to void** so one
    // loop can store any function pointer type, plus the name used in the missing text.
    Item items[] = {
        {PELLUM_LIST_PROFILES, reinterpret_cast<void**>(&bound.ListProfiles), "ListProfiles"},
        {PELLUM_LOAD_PROFILE, reinterpret_cast<void**>(&bound.LoadProfile), "LoadProfile"},
        {PELLUM_SAVE_PROFILE, reinterpret_cast<void**>(&bound.SaveProfile), "SaveProfile"},
        {PELLUM_DELETE_PROFILE, reinterpret_cast<void**>(&bound.DeleteProfile), "DeleteProfile"},
        {PELLUM_RUN_BACKUP, reinterpret_cast<void**>(&bound.RunBackup), "RunBackup"},
        {PELLUM_LIST_TIME_POINTS, reinterpret_cast<void**>(&bound.ListTimePoints), "ListTimePoints"},
        {PELLUM_RUN_RESTORE, reinterpret_cast<void**>(&bound.RunRestore), "RunRestore"},
    };
    // No onMissing is passed, so Resolve uses its default Fail: one absent function makes the
    // whole call return false.
    return Resolve(resolve, items, bound, missing);
  }
  // Resolves through PellumProcAddress.
  bool Bind(std::string& missing) { return Bind(PellumProcAddress, missing); }

  // Binds the further functions (ordinals 8 on) in the same way. With
  // Missing::LeaveNull every function the engine has is bound and the others
  // stay null (missing names the first of them); a front end then leaves out
  // what depends on them.
  enum class Missing { Fail, LeaveNull };
  template <typename Resolver>
  bool BindFurther(Resolver resolve, std::string& missing, Missing onMissing = Missing::Fail) {
    // Same copy-then-commit scheme as Bind.
    PellumFunctions bound = *this;
    Item items[] = {
        {PELLUM_VERIFY_SET_FILE, reinterpret_cast<void**>(&bound.VerifySetFile), "VerifySetFile"},
        {PELLUM_LIST_SET_CHAINS, reinterpret_cast<void**>(&bound.ListSetChains), "ListSetChains"},
        {PELLUM_RESOLVE_TIME_POINT, reinterpret_cast<void**>(&bound.ResolveTimePoint), "ResolveTimePoint"},
        {PELLUM_TEXT_FROM_NATIVE, reinterpret_cast<void**>(&bound.TextFromNative), "TextFromNative"},
        {PELLUM_TEXT_TO_NATIVE, reinterpret_cast<void**>(&bound.TextToNative), "TextToNative"},
        {PELLUM_RENAME_PROFILE, reinterpret_cast<void**>(&bound.RenameProfile), "RenameProfile"},
        {PELLUM_ADOPT_SETS, reinterpret_cast<void**>(&bound.AdoptSets), "AdoptSets"},
        {PELLUM_IMPORT_PROFILE, reinterpret_cast<void**>(&bound.ImportProfile), "ImportProfile"},
        {PELLUM_LIST_EVERY_TIME_POINT, reinterpret_cast<void**>(&bound.ListEveryTimePoint), "ListEveryTimePoint"},
        {PELLUM_PROFILE_FOLDER, reinterpret_cast<void**>(&bound.ProfileFolder), "ProfileFolder"},
        {PELLUM_READ_LAST_RUN, reinterpret_cast<void**>(&bound.ReadLastRun), "ReadLastRun"},
        {PELLUM_READ_EXCLUDES, reinterpret_cast<void**>(&bound.ReadExcludes), "ReadExcludes"},
        {PELLUM_WRITE_EXCLUDES, reinterpret_cast<void**>(&bound.WriteExcludes), "WriteExcludes"},
        {PELLUM_LIST_SOURCE_ITEMS, reinterpret_cast<void**>(&bound.ListSourceItems), "ListSourceItems"},
        {PELLUM_PRUNE_CHAINS, reinterpret_cast<void**>(&bound.PruneChains), "PruneChains"},
        {PELLUM_LAST_PROFILE_ERROR, reinterpret_cast<void**>(&bound.LastProfileError), "LastProfileError"},
        {PELLUM_LIST_TIME_POINT_ITEMS, reinterpret_cast<void**>(&bound.ListTimePointItems), "ListTimePointItems"},
        {PELLUM_RUN_RESTORE_SELECTION, reinterpret_cast<void**>(&bound.RunRestoreSelection), "RunRestoreSelection"},
        {PELLUM_LIST_PATH_VERSIONS, reinterpret_cast<void**>(&bound.ListPathVersions), "ListPathVersions"},
        {PELLUM_READ_OFFSITE, reinterpret_cast<void**>(&bound.ReadOffsite), "ReadOffsite"},
        {PELLUM_WRITE_OFFSITE, reinterpret_cast<void**>(&bound.WriteOffsite), "WriteOffsite"},
        {PELLUM_SYNC_OFFSITE, reinterpret_cast<void**>(&bound.SyncOffsite), "SyncOffsite"},
        {PELLUM_IMPORT_OFFSITE, reinterpret_cast<void**>(&bound.ImportOffsite), "ImportOffsite"},
        {PELLUM_TEST_OFFSITE, reinterpret_cast<void**>(&bound.TestOffsite), "TestOffsite"},
    };
    // With LeaveNull, Resolve still commits bound. The call then returns false, yet the table
    // holds every function found and nulls for the rest, including any that an earlier bind had
    // set.
    return Resolve(resolve, items, bound, missing, onMissing);
  }
  // Resolves through PellumProcAddress, with the same default of Fail.
  bool BindFurther(std::string& missing, Missing onMissing = Missing::Fail) {
    return BindFurther(PellumProcAddress, missing, onMissing);
  }

 private:
  // One row of a binding list: the ordinal asked of the resolver, the member it fills, and its
  // name for the missing text.
  struct Item {
    int ordinal;
    void** slot;
    const char* name;
  };
  // Walks items in order, writing each resolved address, or null, into its slot in bound. It then
  // copies bound into *this unless a miss under Fail stopped it early, and returns true only when
  // every address was found.
  template <typename Resolver, size_t N>
  bool Resolve(Resolver resolve, Item (&items)[N], const PellumFunctions& bound, std::string& missing,
               Missing onMissing = Missing::Fail) {
    // Stays true until the first null address, so only that first miss is recorded.
    bool all = true;
    for (auto& item : items) {
      void* address = resolve(item.ordinal);
      // The text reads "ListSetChains (ordinal n)" with n in decimal. missing is written only on a
      // miss, so after a true return it keeps whatever it held before.
      if (!address && all) missing = std::string(item.name) + " (ordinal " + std::to_string(item.ordinal) + ")";
      // Under Fail the slots written so far live only in bound, so returning here leaves *this as
      // it was before the call.
      if (!address && onMissing == Missing::Fail) return false;
      all = all && address;
      *item.slot = address;
    }
    *this = bound;
    // Under LeaveNull this can be false after *this was already updated; the result only reports
    // whether every function was found.
    return all;
  }
};
