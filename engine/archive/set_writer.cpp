#include "archive/set_writer.h"

#include "archive/path_mapping.h"
#include "archive/seal.h"
#include "archive/set_index.h"
#include "messages.h"

namespace pellum {
namespace {

void SetFailure(WString& errorText, platform::FileCause cause, const WString& path) {
  SetMessage(errorText, IDS_R02_CREATE_DESTINATION);
  AppendFileError(errorText, platform::FileError{cause == platform::FileCause::None ? platform::FileCause::Generic : cause, path});
}

}  // namespace

int CreateSetFile(const WString& path, platform::CFile& file, WString& errorText) {
  if (path.empty()) {
    SetMessage(errorText, IDS_R01_DESTINATION_EMPTY);
    return 0;
  }
  platform::FileError error;
  if (!file.Open(path, platform::Access::Write, platform::Disposition::CreateAlways, platform::Share::None, &error)) {
    SetMessage(errorText, IDS_R02_CREATE_DESTINATION);
    AppendFileError(errorText, error);
    return 0;
  }
  // A seal or an index left beside an unfinished set of this name no longer belongs to it.
  platform::DeleteFile(SealPathOf(path));
  platform::DeleteFile(IndexPathOf(path));
  return 1;
}

bool CSetWriter::Create(const WString& path, WString& errorText) {
  m_path = path;
  m_entries.clear();
  m_seal = std::make_unique<CRunningSeal>();
  m_file.SetWriteTap(nullptr);
  if (CreateSetFile(path, m_file, errorText) == 0) return false;
  m_feed = std::make_unique<CWriteFeed>(m_file, *m_seal);
  m_file.SetWriteTap(m_feed.get());
  return true;
}

void CSetWriter::CWriteFeed::Written(const void* data, size_t size) {
  m_seal.Written(data, size);
  if (!m_inOrder) return;
  m_written += size;
  if (m_written - m_writtenBack >= kWritebackBytes) {
    m_file.StartWriteback(m_writtenBack, m_written - m_writtenBack);
    m_writtenBack = m_written;
  }
}

void CSetWriter::CWriteFeed::Moved() {
  m_seal.Moved();
  m_inOrder = false;
}

bool CSetWriter::WriteDeletedPath(std::u16string_view fullPath, WString& errorText) {
  if (pellum::WriteDeletedPath(m_file, fullPath)) return true;
  SetFailure(errorText, platform::FileCause::Generic, m_path);
  return false;
}

bool CSetWriter::Finish(ArchiveTrailer trailer, uint8_t setKind, WString& errorText) {
  const int64_t tableOffset = m_file.Position();
  trailer.tableOffset = static_cast<uint64_t>(tableOffset < 0 ? 0 : tableOffset);
  trailer.setKind = setKind;
  trailer.archivePath = m_path;
  m_seal->MarkTail();
  // The index's body is written beside the table; its header once the set is sealed.
  CSetIndexWriter index;
  index.Start(m_path, m_entries);
  if (tableOffset < 0 || !WriteEntryTable(m_file, m_entries) || !WriteTrailer(trailer, m_file) || !m_file.Sync()) {
    SetFailure(errorText, m_file.LastError(), m_path);
    return false;
  }
  const int64_t length = m_file.Length();
  m_file.SetWriteTap(nullptr);
  // The folder entry is made durable too, before anyone records the set.
  if (!m_file.Close()) {
    SetFailure(errorText, platform::FileCause::Generic, m_path);
    return false;
  }
  platform::SyncFolder(ParentOfSource(m_path));
  // The seal beside it covers the whole file and, apart, its table and trailer.
  platform::FileError sealError;
  if (length < 0) m_seal->Moved();  // unknown length: read the set back
  if (!WriteSetSeal(m_path, trailer.tableOffset, static_cast<uint64_t>(length < 0 ? 0 : length), *m_seal,
                    sealError)) {
    SetFailure(errorText, sealError.cause, sealError.path);
    return false;
  }
  // The index only speeds up browsing; a set is complete without it.
  index.Finish();
  return true;
}

void CSetWriter::MakeReadOnly(const WString& path) { platform::SetAttributes(path, platform::kAttrReadOnly); }

}  // namespace pellum
