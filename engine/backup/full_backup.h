// The backup workers and the full backup run.
//
// One worker object per run owns the set file being written (held
// exclusively, closed by the destructor on every way out) and the run's
// entry list. CFileBackup carries what every file backup shares: storing one
// file, link or folder entry and progress after each stored file; the set
// itself is written by its CSetWriter.
#pragma once

#include <cstdint>
#include <memory>

#include "../archive/archive_format.h"
#include "../archive/set_writer.h"
#include "../archive/read_ahead.h"
#include "../archive/stream_workers.h"
#include "../platform/platform.h"
#include "../profile/profile.h"
#include "../run_context.h"
#include "file_ahead.h"

namespace pellum {

class CBackup {
 public:
  virtual ~CBackup() = default;
  // The setKind of the sets this worker writes (the method numbers).
  virtual uint8_t GetBackupKind() const = 0;
};

class CFileBackup : public CBackup {
 public:
  explicit CFileBackup(CRunContext& run) : m_run(run) {}
  CRunContext& Run() { return m_run; }
  // Creates the set file (CSetWriter::Create: R01, R02 + file-error text) and
  // prepares the run's counters.
  bool BeginSet(const WString& setPath, int compressionLevel, uint64_t sourceBytes, WString& errorText);

  // Appends a folder entry (times and attributes of the folder itself).
  // R23 (+ the file-error text when known) on failure.
  bool AddFolderEntry(const WString& parent, const WString& folderPath, const platform::FindData& data,
                      WString& errorText);
  // Stores a file (or, met inside a walk, a link) and appends its entry: the
  // content is read once, its digest computed from the very bytes stored.
  // R24 (+ the file-error text when known) on failure. Reports progress.
  // `prefetched`, when given, is this file read ahead by ReadAhead().
  bool AddFileEntry(const WString& parent, const WString& filePath, const platform::FindData& data,
                    platform::LinkMode mode, WString& errorText,
                    const std::shared_ptr<CFileStreamTask>& prefetched = nullptr);


  // The set being written; the caller finishes it (CSetWriter::Finish).
  CSetWriter& Set() { return m_set; }
  uint64_t BytesDone() const { return m_bytesDone; }
  // The run's read-ahead on its stream workers: the files ahead of the walk,
  // the pieces of a large file, the digests of classification (valid
  // between BeginSet and the end of the run).
  CReadAhead& ReadAhead() { return *m_ahead; }

 protected:
  // The stream of a regular file: the one read ahead when there is one, else
  // streamed now. False when it cannot be stored (openError filled when the
  // file could not be opened).
  bool StoreFileStream(const WString& filePath, const platform::FindData& data, platform::LinkMode mode,
                       CFileStreamTask* prefetched, StreamResult& result,
                       platform::FileError& openError);

  // The stream workers of the run (both cores) and its one read-ahead on them.
  std::unique_ptr<CStreamWorkers> m_workers;
  std::unique_ptr<CReadAhead> m_ahead;
  CSetWriter m_set;
  int m_level = 0;
  uint64_t m_sourceBytes = 0;
  uint64_t m_bytesDone = 0;
  CRunContext& m_run;
};

class CFileFullBackup : public CFileBackup {
 public:
  using CFileBackup::CFileBackup;
  uint8_t GetBackupKind() const override { return kSetFull; }

  // Walks every source in list order (a folder completely, depth first) and
  // stores every item, the files ahead read on the stream workers. A
  // vanished item fails with R26 + the path.
  bool BackUpSources(const CBackupProfile& profile, WString& errorText);
};

// The full backup of a profile: free-space check, size pass (R37), the new
// set file (first set of a new chain), every source, table and trailer. On
// success the profile holds the new chain and the recomputed name-clash
// flag; the caller saves it. A stop leaves as CTarnwellException(1).
bool RunFullBackup(WString& errorText, CFileFullBackup& backup, CBackupProfile& profile);

}  // namespace pellum
