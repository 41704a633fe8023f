#include "backup/full_backup.h"

#include "archive/archive_stream.h"
#include "archive/path_mapping.h"
#include "backup/free_space.h"
#include "backup/source_walk.h"
#include "backup/walk_cursor.h"
#include "messages.h"
#include "text.h"

namespace pellum {

namespace {

// The least of the read-ahead's budget left to the files ahead when room
// for a second piece of the file in hand is kept.
constexpr uint64_t kAheadShare = 8u << 20;

void SetFailure(WString& errorText, int id, platform::FileCause cause, const WString& path) {
  SetMessage(errorText, id);
  AppendFileError(errorText, platform::FileError{cause, path});
}

// Relative path of an item for its entry; empty (and the entry refused) when
// the item is not below the parent or a path does not fit a 1023-unit field.
bool MakeEntryPaths(const WString& parent, const WString& path, int failureId, ArchiveEntry& entry,
                    WString& errorText) {
  WString ignored;
  const WString relative = RelativeToParent(parent, path, ignored);
  if (relative.empty()) {
    SetMessage(errorText, failureId);
    return false;
  }
  if (path.size() > kBlockUnits) {
    SetFailure(errorText, failureId, platform::FileCause::BadPath, path);
    return false;
  }
  entry.SetPaths(path, relative);
  return true;
}

void TakeTimes(const platform::FindData& data, ArchiveEntry& entry) {
  entry.creationTime = data.times.creation;
  entry.lastWriteTime = data.times.lastWrite;
  entry.lastAccessTime = data.times.lastAccess;
}

}  // namespace

bool CFileBackup::BeginSet(const WString& setPath, int compressionLevel, uint64_t sourceBytes,
                           WString& errorText) {
  m_level = compressionLevel;
  m_sourceBytes = sourceBytes;
  m_bytesDone = 0;
  m_ahead.reset();
  m_workers = std::make_unique<CStreamWorkers>(compressionLevel, CStreamWorkers::DefaultThreads());
  // While a large file is on its way, its pieces in flight always fit beside
  // the files ahead, as many of them as the budget allows while leaving the
  // files ahead a fair share: with fewer, a worker waits at every piece for
  // the oldest to be written.
  const uint64_t piece = PieceCharge();
  uint64_t pieces = PiecesInFlight(*m_workers);
  while (pieces > 1 && CReadAhead::DefaultBudget() < pieces * piece + kAheadShare) --pieces;
  m_ahead = std::make_unique<CReadAhead>(*m_workers, pieces * piece);
  return m_set.Create(setPath, errorText);
}

bool CFileBackup::AddFolderEntry(const WString& parent, const WString& folderPath,
                                 const platform::FindData& data, WString& errorText) {
  if (parent.empty() || folderPath.empty()) {
    SetMessage(errorText, IDS_R23_ADD_DIRECTORY);
    return false;
  }
  ArchiveEntry entry;
  if (!MakeEntryPaths(parent, folderPath, IDS_R23_ADD_DIRECTORY, entry, errorText)) return false;
  TakeTimes(data, entry);
  entry.attributes = data.attributes;
  m_set.Entries().push_back(std::move(entry));
  return true;
}

bool CFileBackup::AddFileEntry(const WString& parent, const WString& filePath, const platform::FindData& data,
                               platform::LinkMode mode, WString& errorText,
                               const std::shared_ptr<CFileStreamTask>& prefetched) {
  // A file read ahead is settled first: its reading has ended (the file is
  // closed again) and its budget is free, whatever becomes of it here. The
  // wait for it counts as the file's working time.
  m_run.Timer().Start();
  if (prefetched) m_ahead->Take(*prefetched);
  if (parent.empty() || filePath.empty()) {
    SetMessage(errorText, IDS_R24_ADD_FILE);
    return false;
  }
  ArchiveEntry entry;
  if (!MakeEntryPaths(parent, filePath, IDS_R24_ADD_FILE, entry, errorText)) return false;
  TakeTimes(data, entry);
  entry.attributes = data.attributes;

  const int64_t start = m_set.File().Position();
  StreamResult result;
  if (mode == platform::LinkMode::NoFollow && platform::IsLinkAttributes(data.attributes)) {
    std::string target;
    if (!platform::ReadLinkTarget(filePath, target)) {
      SetFailure(errorText, IDS_R24_ADD_FILE, platform::FileCause::NotFound, filePath);
      return false;
    }
    if (start < 0 || DeflateBytesToArchive(m_set.File(), target, m_level, result) != kStreamOk) {
      SetFailure(errorText, IDS_R24_ADD_FILE, platform::FileCause::Generic, m_set.Path());
      return false;
    }
  } else {
    platform::FileError openError;
    if (start < 0 || !StoreFileStream(filePath, data, mode, prefetched.get(), result, openError)) {
      // Not the source's fault when writing the set failed (a full disk).
      if (openError.cause == platform::FileCause::None && m_set.File().LastError() != platform::FileCause::None) {
        openError = {m_set.File().LastError(), m_set.Path()};
      }
      if (openError.cause == platform::FileCause::None) openError = {platform::FileCause::Generic, filePath};
      SetMessage(errorText, IDS_R24_ADD_FILE);
      AppendFileError(errorText, openError);
      return false;
    }
  }
  const int64_t end = m_set.File().Position();
  if (end < start) {
    SetFailure(errorText, IDS_R24_ADD_FILE, platform::FileCause::Generic, m_set.Path());
    return false;
  }
  entry.dataOffset = static_cast<uint64_t>(start);
  entry.storedSize = static_cast<uint64_t>(end - start);
  entry.fileSize = result.bytesRead;
  entry.checksum = result.digest;
  m_set.Entries().push_back(std::move(entry));
  m_run.Timer().Stop();

  m_bytesDone += result.bytesRead;
  m_run.FileDone(m_bytesDone, m_sourceBytes);
  return true;
}

bool CFileBackup::StoreFileStream(const WString& filePath, const platform::FindData& data, platform::LinkMode mode,
                                  CFileStreamTask* prefetched, StreamResult& result,
                                  platform::FileError& openError) {
  using Outcome = CFileStreamTask::Outcome;
  if (prefetched && prefetched->outcome != Outcome::NotAsListed) {
    if (prefetched->outcome == Outcome::OpenFailed) openError = prefetched->openError;
    if (prefetched->outcome != Outcome::Stored) return false;
    const int rc =
        WritePreparedStream(m_set.File(), prefetched->Stream(), prefetched->result.bytesRead, m_run.Stop(), result);
    if (result.stopped) CRunContext::Stopped();
    if (rc != kStreamOk) return false;
    result = prefetched->result;
    return true;
  }
  WString ignored;
  const bool stored =
      CompressFileIntoArchive(filePath, ignored, m_set.File(), m_level, m_run.Stop(), result, &openError, m_ahead.get(),
                              &data.id, mode);
  if (result.stopped) CRunContext::Stopped();
  return stored;
}

bool CFileFullBackup::BackUpSources(const CBackupProfile& profile, WString& errorText) {
  const CWalkExclusions exclusions(profile);
  CWalkCursor walk(profile.sources, CWalkCursor::Mode::Store, &exclusions);
  using Window = CAheadWindow<WalkStep, CFileStreamTask>;
  Window ahead(ReadAhead());
  const auto pull = [&](Window::Entry& entry) {
    if (!walk.Next(entry.step)) return false;
    const WalkStep& step = entry.step;
    if (step.kind == WalkStep::Kind::File && KindOf(step.data) == ItemKind::File) {
      if (CFileStreamTask::Fits(step.data.size)) {
        entry.task = std::make_shared<CFileStreamTask>(step.path, step.data.size, step.data.id, step.mode);
      } else {
        entry.inPieces = true;
      }
    }
    return true;
  };
  for (;;) {
    ahead.Fill(pull);
    if (ahead.Empty()) return true;
    const Window::Entry entry = ahead.Pop();
    const WalkStep& step = entry.step;
    switch (step.kind) {
      case WalkStep::Kind::Failure:
        errorText = step.failure;
        return false;
      case WalkStep::Kind::Folder:
        if (!AddFolderEntry(step.parent, step.path, step.data, errorText)) return false;
        m_run.CheckStop();
        break;
      case WalkStep::Kind::File:
        if (!AddFileEntry(step.parent, step.path, step.data, step.mode, errorText, entry.task)) return false;
        if (step.insideFolder) m_run.CheckStop();
        break;
    }
  }
}

bool RunFullBackup(WString& errorText, CFileFullBackup& backup, CBackupProfile& profile) {
  // One size pass serves the free-space check and the progress; a missing
  // source counts nothing there and fails the run right after (R37).
  uint64_t sourceBytes = 0, sourceFiles = 0;
  WString unreadable;  // the first source that cannot be read (gone, or not reachable)
  const CWalkExclusions exclusions(profile);
  for (const WString& source : profile.sources) {
    if (!source.empty() && !GetPathSize(source, sourceBytes, &exclusions, &sourceFiles) && unreadable.empty()) {
      unreadable = source;
    }
  }
  if (!CheckDestinationFreeSpace(profile, sourceBytes, backup.Run(), errorText)) return false;
  if (!unreadable.empty()) {
    SetMessage(errorText, IDS_R37_PATH_SIZE);
    errorText += u": " + unreadable;
    return false;
  }
  const WString setPath = profile.MakeSetFilePath();
  if (!backup.BeginSet(setPath, profile.compressionLevel, sourceBytes, errorText)) return false;
  backup.Run().SetFilesTotal(sourceFiles);
  backup.Run().SendProgress(10);
  if (!backup.BackUpSources(profile, errorText)) return false;

  ArchiveTrailer trailer;
  trailer.sourceBytes = sourceBytes;
  trailer.sourceItemCount = backup.Set().Entries().size();
  if (!backup.Set().Finish(trailer, backup.GetBackupKind(), errorText)) return false;

  profile.versionChains.push_back(VersionChain{setPath});
  profile.sourceNamesClash = CheckSourceNamesClash(profile.sources) ? 1 : 0;
  return true;
}

}  // namespace pellum
