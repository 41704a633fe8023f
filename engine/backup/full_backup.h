// The backup workers and the full backup run.
//
// One worker object per run owns the set file being written (held
// exclusively, closed by the destructor on every way out) and the run's
// entry list. CFileBackup carries what every file backup shares: storing one
// file, link or folder entry, progress after each stored file, and finishing
// the set (table, trailer, flush to disk, read-only).
#pragma once

#include <cstdint>

#include "../archive/archive_format.h"
#include "../platform/platform.h"
#include "../profile/profile.h"
#include "../progress.h"

namespace pellum {

class CBackup {
 public:
  virtual ~CBackup() = default;
  // The setKind of the sets this worker writes (the method numbers).
  virtual uint8_t GetBackupKind() const = 0;
};

class CFileBackup : public CBackup {
 public:
  // Creates the set file (CreateSetFile: R01, R02 + file-error text) and
  // prepares the run's counters.
  bool BeginSet(const WString& setPath, int compressionLevel, uint64_t sourceBytes, WString& errorText);

  // Appends a folder entry (times and attributes of the folder itself).
  // R23 (+ the file-error text when known) on failure.
  bool AddFolderEntry(const WString& parent, const WString& folderPath, const platform::FindData& data,
                      WString& errorText);
  // Stores a file (or, met inside a walk, a link) and appends its entry: the
  // content is read once, its digest computed from the very bytes stored.
  // R24 (+ the file-error text when known) on failure. Reports progress.
  bool AddFileEntry(const WString& parent, const WString& filePath, const platform::FindData& data,
                    platform::LinkMode mode, WString& errorText);

  // Writes the entry table and the trailer (tableOffset, setKind and
  // archivePath are filled here), makes the set durable and closes it. The
  // caller marks it read-only once the profile records it.
  bool FinishSet(ArchiveTrailer trailer, WString& errorText);

  EntryList& Entries() { return m_entries; }
  platform::CFile& Archive() { return m_archive; }
  const WString& SetPath() const { return m_setPath; }
  uint64_t BytesDone() const { return m_bytesDone; }

 protected:
  platform::CFile m_archive;
  WString m_setPath;
  EntryList m_entries;
  int m_level = 0;
  uint64_t m_sourceBytes = 0;
  uint64_t m_bytesDone = 0;
  CWorkTimer m_timer;
};

class CFileFullBackup : public CFileBackup {
 public:
  uint8_t GetBackupKind() const override { return kSetFull; }

  // Walks one source (a folder completely, depth first) and stores every
  // item. A vanished item fails with R26 + the path.
  bool BackUpItem(const WString& itemPath, const WString& parent, WString& errorText);
  // Every source in list order.
  bool BackUpSources(const CBackupProfile& profile, WString& errorText);

 private:
  bool BackUpFolder(const WString& folderPath, const platform::FindData& data, const WString& parent,
                    WString& errorText);
};

// The full backup of a profile: free-space check, size pass (R37), the new
// set file (first set of a new chain), every source, table and trailer. On
// success the profile holds the new chain and the recomputed name-clash
// flag; the caller saves it. A stop leaves as CTarnwellException(1).
bool RunFullBackup(WString& errorText, CFileFullBackup& backup, CBackupProfile& profile);

}  // namespace pellum
