#include "archive/entry_restore.h"

#include "archive/archive_stream.h"
#include "messages.h"
#include "restore/restore_target.h"
#include "scratch_name.h"
#include "text.h"

namespace pellum {

namespace {

using platform::CFolderHandle;
using platform::FileCause;
using platform::FileError;

// The longest link target text a stream may hold.
constexpr size_t kMaxLinkTarget = 64 * 1024;
// Owner read, write and search permission in the high half of an attribute word.
constexpr uint32_t kOwnerAllHigh = 0700u << 16;
// setuid and setgid in the high half of an attribute word.
constexpr uint32_t kSetIdHigh = 06000u << 16;
// Attempts at a scratch name before giving up (a name is only retried when
// another run's sweep took it in the instant between creation and lock).
constexpr int kScratchAttempts = 8;

platform::FileTimes TimesOf(const ArchiveEntry& entry) {
  platform::FileTimes times;
  times.creation = entry.creationTime;
  times.lastAccess = entry.lastAccessTime;
  times.lastWrite = entry.lastWriteTime;
  return times;
}

// The attribute word with read-only cleared and, when permission bits are
// present, full access for the owner.
uint32_t OwnerWritable(uint32_t attributes) {
  uint32_t writable = attributes & ~platform::kAttrReadOnly;
  if ((writable >> 16) != 0) writable |= kOwnerAllHigh;
  return writable;
}

void SetFileError(WString& errorText, int id, const FileError& error) {
  SetMessage(errorText, id);
  AppendFileError(errorText, error);
}

bool RefuseSpecial(const ArchiveEntry& entry, WString& errorText) {
  if (!platform::IsSpecialAttributes(entry.attributes)) return false;
  SetMessage(errorText, IDS_R42_SPECIAL_ENTRY);
  errorText += u" " + WString(entry.fullPath());
  return true;
}

// Removes a link's scratch entry on every way out unless it has been renamed
// over the target.
class CScratchGuard {
 public:
  CScratchGuard(const CFolderHandle& folder, const WString& name) : m_folder(folder), m_name(name) {}
  ~CScratchGuard() {
    if (m_armed) m_folder.DeleteEntry(m_name);
  }
  void Release() { m_armed = false; }

 private:
  const CFolderHandle& m_folder;
  WString m_name;
  bool m_armed = true;
};

// Clears the way for the target: an empty folder there is removed; one that
// is not empty is named in the error. existed tells whether anything stood
// there. Ahead, a folder there is left alone (false, no text).
bool ClearTarget(const EntryPlace& place, bool ahead, bool& existed, WString& errorText) {
  platform::FindData found;
  existed = place.folder->Find(place.name, found);
  if (!existed || !(found.attributes & platform::kAttrDirectory) || platform::IsLinkAttributes(found.attributes)) {
    return true;
  }
  if (ahead) return false;
  FileError error;
  if (place.folder->DeleteFolder(place.name, &error)) return true;
  error.path = place.path;
  SetFileError(errorText, IDS_R08_OPEN_FILE, error);
  return false;
}

bool ReplaceTarget(const EntryPlace& place, const WString& scratch, WString& errorText) {
  FileError error;
  if (place.folder->Rename(scratch, place.name, &error)) return true;
  error.path = place.path;
  SetFileError(errorText, IDS_R08_OPEN_FILE, error);
  return false;
}

bool RestoreLink(WString& errorText, platform::CFile& archive, const ArchiveEntry& entry, const EntryPlace& place) {
  std::string linkTarget;
  StreamResult result;
  if (!archive.Seek(static_cast<int64_t>(entry.dataOffset), platform::SeekOrigin::Begin) ||
      InflateStreamToBytes(archive, entry.storedSize, kMaxLinkTarget, linkTarget, result) != kStreamOk ||
      result.digest != entry.checksum) {
    SetMessage(errorText, IDS_R14_INFLATE);
    return false;
  }
  bool existed = false;
  if (!ClearTarget(place, false, existed, errorText)) return false;
  const WString scratch = MakeScratchName();
  FileError error;
  if (!place.folder->CreateLink(scratch, linkTarget, &error)) {
    error.path = place.path;
    SetFileError(errorText, IDS_R08_OPEN_FILE, error);
    return false;
  }
  CScratchGuard guard(*place.folder, scratch);
  if (!ReplaceTarget(place, scratch, errorText)) return false;
  guard.Release();
  return true;
}

// Creates the scratch file, locked, in the target's folder.
bool CreateScratch(const EntryPlace& place, platform::CFile& out, WString& scratch, WString& errorText) {
  FileError error;
  for (int attempt = 0; attempt < kScratchAttempts; ++attempt) {
    scratch = MakeScratchName();
    if (out.OpenIn(*place.folder, scratch, platform::Access::Write, platform::Disposition::CreateAlways,
                   platform::Share::None, &error)) {
      return true;
    }
    if (error.cause != FileCause::SharingViolation) break;
  }
  SetFileError(errorText, IDS_R08_OPEN_FILE, error);
  return false;
}

// Makes the scratch file of an entry already placed: an unnamed one where
// the system has them (nothing to lock, to sweep or to leave behind; what
// stands at the target is dealt with when it is named, so a restore into
// folders that hold nothing yet never looks first), else a named one beside
// a target whose way was cleared.
bool CreateScratchFile(EntryPlace&& place, bool ahead, CScratchFile& file, WString& errorText) {
  platform::CFile out;
  if (out.OpenUnnamedIn(*place.folder, place.name)) {
    file.Adopt(std::move(place), std::move(out), WString(), false);
    return true;
  }
  bool existed = false;
  if (!ClearTarget(place, ahead, existed, errorText)) return false;
  WString name;
  if (!CreateScratch(place, out, name, errorText)) return false;
  file.Adopt(std::move(place), std::move(out), std::move(name), existed);
  return true;
}

// R14 with what went wrong: the cause of a failed write (a full disk) or a
// stream longer than its entry records (a damaged stream has R14 alone).
void SetInflateError(WString& errorText, int rc, const platform::CFile& out, const ArchiveEntry& entry,
                     const WString& path) {
  SetMessage(errorText, IDS_R14_INFLATE);
  if (out.LastError() != FileCause::None) {
    AppendFileError(errorText, FileError{out.LastError(), path});
  } else if (rc == kStreamTooLong) {
    errorText += u" The stream of " + path + u" gives more than the " + Decimal(entry.fileSize) +
                 u" bytes its entry records.";
  }
}

}  // namespace

uint32_t RestoredAttributes(uint32_t attributes) { return attributes & ~kSetIdHigh; }

CScratchFile::~CScratchFile() { Drop(); }

void CScratchFile::Adopt(EntryPlace&& place, platform::CFile&& out, WString&& name, bool existed) {
  Drop();
  m_place = std::move(place);
  m_out = std::move(out);
  m_name = std::move(name);
  m_existed = existed;
  m_armed = !m_name.empty();
}

void CScratchFile::Drop() {
  if (m_armed) m_place.folder->DeleteEntry(m_name);
  m_armed = false;
  m_out.Close();
}

bool OpenScratch(CRestoreTarget& target, const ArchiveEntry& entry, bool ahead, CScratchFile& file,
                 WString& errorText) {
  if (ahead && (entry.IsLink() || platform::IsSpecialAttributes(entry.attributes))) return false;
  if (RefuseSpecial(entry, errorText)) return false;
  EntryPlace place;
  if (!target.Place(entry, !ahead, place, errorText)) return false;
  return CreateScratchFile(std::move(place), ahead, file, errorText);
}

bool PlaceContent(CScratchFile& file, const ArchiveEntry& entry, const PreparedContent& content,
                  WString& errorText) {
  const ByteBuffer& bytes = content.content;
  if (!bytes.empty() && !file.Out().Write(bytes.data(), bytes.size())) {
    SetInflateError(errorText, kStreamIoError, file.Out(), entry, file.TargetPath());
    return false;
  }
  return file.Finish(entry, errorText);
}

bool CScratchFile::Finish(const ArchiveEntry& entry, WString& errorText) {
  m_out.SetTimes(TimesOf(entry));
  m_out.SetAttributes(RestoredAttributes(entry.attributes));
  // A file that replaces another is durable before the old one goes.
  if (m_existed && !m_out.Sync()) {
    SetInflateError(errorText, kStreamIoError, m_out, entry, m_place.path);
    return false;
  }
  if (m_name.empty()) {
    if (!NameUnnamed(entry, errorText)) return false;
  } else {
    // Renamed while still open and locked: no other run's sweep can take it.
    if (!ReplaceTarget(m_place, m_name, errorText)) return false;
    m_armed = false;
  }
  if (!m_out.Close()) {
    SetInflateError(errorText, kStreamIoError, m_out, entry, m_place.path);
    return false;
  }
  return true;
}

bool CScratchFile::NameUnnamed(const ArchiveEntry& entry, WString& errorText) {
  bool taken = false;
  FileError error;
  if (m_out.LinkInto(*m_place.folder, m_place.name, taken, &error)) return true;
  // Something stands at the target: an empty folder is removed (one that is
  // not empty is named in the error); anything else is replaced, once this
  // file is durable, through a scratch name renamed over it.
  if (taken) {
    bool existed = false;
    if (!ClearTarget(m_place, false, existed, errorText)) return false;
    if (!m_out.Sync()) {
      SetInflateError(errorText, kStreamIoError, m_out, entry, m_place.path);
      return false;
    }
  }
  for (int attempt = 0; taken && attempt < kScratchAttempts; ++attempt) {
    const WString scratch = MakeScratchName();
    if (m_out.LinkInto(*m_place.folder, scratch, taken, &error)) {
      CScratchGuard guard(*m_place.folder, scratch);
      if (!ReplaceTarget(m_place, scratch, errorText)) return false;
      guard.Release();
      return true;
    }
  }
  error.path = m_place.path;
  SetFileError(errorText, IDS_R08_OPEN_FILE, error);
  return false;
}

bool RestoreFileEntry(WString& errorText, CRestoreTarget& target, platform::CFile& archive,
                      const ArchiveEntry& entry, const StopCheck& stop, CReadAhead* ahead) {
  if (RefuseSpecial(entry, errorText)) return false;
  EntryPlace place;
  if (!target.Place(entry, true, place, errorText)) return false;
  if (entry.IsLink()) return RestoreLink(errorText, archive, entry, place);

  if (!archive.Seek(static_cast<int64_t>(entry.dataOffset), platform::SeekOrigin::Begin)) {
    SetMessage(errorText, IDS_R14_INFLATE);
    return false;
  }
  CScratchFile file;
  if (!CreateScratchFile(std::move(place), false, file, errorText)) return false;
  StreamResult result;
  const int rc =
      InflateStreamExpecting(file.Out(), archive, entry.storedSize, entry.fileSize, stop, result, ahead);
  if (result.stopped) throw CTarnwellException(kStopRequested);  // the scratch file goes with `file`
  if (rc != kStreamOk || result.digest != entry.checksum) {
    SetInflateError(errorText, rc, file.Out(), entry, file.TargetPath());
    return false;
  }
  return file.Finish(entry, errorText);
}

bool RestoreFolderEntry(CRestoreTarget& target, const ArchiveEntry& entry, WString& errorText) {
  if (RefuseSpecial(entry, errorText)) return false;
  EntryPlace place;
  if (!target.Place(entry, true, place, errorText)) return false;
  const CFolderHandle& folder = *place.folder;
  platform::FindData found;
  FileError error;
  // A link where the set has a folder is removed (never followed) and the
  // folder made in its place.
  if (folder.Find(place.name, found) && platform::IsLinkAttributes(found.attributes) &&
      !folder.DeleteEntry(place.name, &error)) {
    error.path = place.path;
    SetFileError(errorText, IDS_R08_OPEN_FILE, error);
    return false;
  }
  if (!folder.CreateFolder(place.name, &error)) {
    error.path = place.path;
    SetFileError(errorText, IDS_R08_OPEN_FILE, error);
    return false;
  }
  folder.SetAttributes(place.name, OwnerWritable(RestoredAttributes(entry.attributes)));
  folder.SetTimes(place.name, TimesOf(entry));
  return true;
}

void FinishFolderEntry(CRestoreTarget& target, const ArchiveEntry& entry) {
  if (platform::IsSpecialAttributes(entry.attributes)) return;
  EntryPlace place;
  WString ignored;
  if (!target.Place(entry, false, place, ignored)) return;
  platform::FindData found;
  if (!place.folder->Find(place.name, found) || platform::IsLinkAttributes(found.attributes) ||
      !(found.attributes & platform::kAttrDirectory)) {
    return;
  }
  place.folder->SetAttributes(place.name, RestoredAttributes(entry.attributes));
  place.folder->SetTimes(place.name, TimesOf(entry));
}

}  // namespace pellum
