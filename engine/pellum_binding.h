// Binds the seven engine functions through PellumProcAddress, the one way a
// front end (the desktop program, the command line) reaches the engine.
#pragma once

#include <cstddef>
#include <string>

#include "pellum.h"

struct PellumFunctions {
  PfnListProfiles ListProfiles = nullptr;
  PfnLoadProfile LoadProfile = nullptr;
  PfnSaveProfile SaveProfile = nullptr;
  PfnDeleteProfile DeleteProfile = nullptr;
  PfnRunBackup RunBackup = nullptr;
  PfnListTimePoints ListTimePoints = nullptr;
  PfnRunRestore RunRestore = nullptr;
  // Further functions, bound by BindFurther.
  PfnListTimePointItems ListTimePointItems = nullptr;
  PfnRunRestoreSelection RunRestoreSelection = nullptr;
  PfnListPathVersions ListPathVersions = nullptr;

  // Binds all seven ordinals with the given resolver (PellumProcAddress in
  // production). Returns false and names the first missing function when one
  // cannot be found; nothing is left half bound in that case.
  template <typename Resolver>
  bool Bind(Resolver resolve, std::string& missing) {
    PellumFunctions bound;
    struct Item { int ordinal; void** slot; const char* name; } items[] = {
        {PELLUM_LIST_PROFILES, reinterpret_cast<void**>(&bound.ListProfiles), "ListProfiles"},
        {PELLUM_LOAD_PROFILE, reinterpret_cast<void**>(&bound.LoadProfile), "LoadProfile"},
        {PELLUM_SAVE_PROFILE, reinterpret_cast<void**>(&bound.SaveProfile), "SaveProfile"},
        {PELLUM_DELETE_PROFILE, reinterpret_cast<void**>(&bound.DeleteProfile), "DeleteProfile"},
        {PELLUM_RUN_BACKUP, reinterpret_cast<void**>(&bound.RunBackup), "RunBackup"},
        {PELLUM_LIST_TIME_POINTS, reinterpret_cast<void**>(&bound.ListTimePoints), "ListTimePoints"},
        {PELLUM_RUN_RESTORE, reinterpret_cast<void**>(&bound.RunRestore), "RunRestore"},
    };
    for (auto& item : items) {
      void* address = resolve(item.ordinal);
      if (!address) {
        missing = std::string(item.name) + " (ordinal " + std::to_string(item.ordinal) + ")";
        return false;
      }
      *item.slot = address;
    }
    *this = bound;
    return true;
  }
  bool Bind(std::string& missing) { return Bind(PellumProcAddress, missing); }

  // Binds the further functions (ordinals 8 on) in the same way.
  template <typename Resolver>
  bool BindFurther(Resolver resolve, std::string& missing) {
    PellumFunctions bound = *this;
    struct Item { int ordinal; void** slot; const char* name; } items[] = {
        {PELLUM_LIST_TIME_POINT_ITEMS, reinterpret_cast<void**>(&bound.ListTimePointItems), "ListTimePointItems"},
        {PELLUM_RUN_RESTORE_SELECTION, reinterpret_cast<void**>(&bound.RunRestoreSelection), "RunRestoreSelection"},
        {PELLUM_LIST_PATH_VERSIONS, reinterpret_cast<void**>(&bound.ListPathVersions), "ListPathVersions"},
    };
    for (auto& item : items) {
      void* address = resolve(item.ordinal);
      if (!address) {
        missing = std::string(item.name) + " (ordinal " + std::to_string(item.ordinal) + ")";
        return false;
      }
      *item.slot = address;
    }
    *this = bound;
    return true;
  }
  bool BindFurther(std::string& missing) { return BindFurther(PellumProcAddress, missing); }
};
