// The incremental and differential backup: one new set holding the paths
// deleted since the base state, then the added items and the changed items,
// appended to the profile's last version chain.
#pragma once

#include <cstdint>

#include "../platform/platform.h"
#include "../profile/profile.h"
#include "full_backup.h"
#include "known_files.h"

namespace pellum {

class CFileIncDiffBackup : public CFileBackup {
 public:
  using CFileBackup::CFileBackup;
  // 1 for an incremental run, 2 for a differential one (the method of the
  // run's profile).
  uint8_t GetBackupKind() const override { return m_method == 1 ? kSetIncremental : kSetDifferential; }
  void SetMethod(int32_t method) { m_method = method; }

  // Writes one deleted-path record per deleted path, in list order.
  bool WriteDeletedPaths(const DeletedList& deleted, WString& errorText);
  // Sets the total that progress runs against (added and changed bytes).
  void SetWorkTotal(uint64_t total) { m_sourceBytes = total; }
  // Stores every item of the set in order, one entry each (a folder's entry
  // carries no stream); progress and a stop check after each item. R26 + the
  // path when an item has gone since the scan; the store texts of
  // AddFolderEntry and AddFileEntry otherwise. With release, each item
  // leaves that map (the scan it came from) once its entry is made.
  bool WriteItemEntries(const ItemSet& items, WString& errorText, CurrentItemMap* release = nullptr);

 private:
  int32_t m_method = 1;
};

// The incremental or differential backup of a profile that has a chain:
// free-space check, chain check (R36, before any file is made), the new set,
// base state, scan, classification, deleted paths, added then changed items,
// table and trailer. On success the profile's last chain holds the new set
// and the name-clash flag is recomputed; the caller saves the profile. A stop
// leaves as CTarnwellException(1).
bool RunIncDiffBackup(WString& errorText, CBackupProfile& profile, CFileIncDiffBackup& backup);

}  // namespace pellum
