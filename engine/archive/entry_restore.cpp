#include "archive/entry_restore.h"

#include "archive/archive_stream.h"
#include "archive/path_mapping.h"
#include "messages.h"
#include "text.h"

namespace pellum {

namespace {

// The longest link target text a stream may hold.
constexpr size_t kMaxLinkTarget = 64 * 1024;
// Owner read, write and search permission in the high half of an attribute word.
constexpr uint32_t kOwnerAllHigh = 0700u << 16;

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

WString FolderOf(const WString& path) {
  const size_t last = path.rfind(platform::kSeparator);
  if (last == WString::npos) return WString();
  if (last == 0) return WString(1, platform::kSeparator);
  return path.substr(0, last);
}

// A free scratch name in the target's folder: "TempFile.tmp", or a numbered
// variant when that name is taken (by a file being restored or left behind).
bool PickScratchPath(const WString& target, WString& scratch) {
  const WString folder = FolderOf(target);
  for (int n = 0; n < 1000; ++n) {
    const WString name = n == 0 ? WString(u"TempFile.tmp") : u"TempFile" + Decimal(n) + u".tmp";
    scratch = JoinPath(folder, name);
    if (scratch != target && !platform::PathExists(scratch)) return true;
  }
  return false;
}

// Removes the scratch file on every way out (the stop exception included)
// unless it has been renamed over the target.
class CScratchGuard {
 public:
  explicit CScratchGuard(const WString& path) : m_path(path) {}
  ~CScratchGuard() {
    if (m_armed) {
      platform::SetAttributes(m_path, 0);
      platform::DeleteFile(m_path);
    }
  }
  void Release() { m_armed = false; }

 private:
  WString m_path;
  bool m_armed = true;
};

void SetFileError(WString& errorText, int id, const platform::FileError& error) {
  SetMessage(errorText, id);
  AppendFileError(errorText, error);
}

// Renames the finished scratch file over the target. A read-only target is
// made writable first only when the rename is refused because of it; an
// empty folder in the way is removed.
bool ReplaceTarget(const WString& scratch, const WString& target, WString& errorText) {
  const uint32_t existing = platform::GetAttributes(target, platform::LinkMode::NoFollow);
  if (existing != platform::kInvalidAttributes && (existing & platform::kAttrDirectory) &&
      !platform::IsLinkAttributes(existing)) {
    platform::DeleteFolder(target);
  }
  platform::FileError error;
  if (platform::RenameFile(scratch, target, &error)) return true;
  if (existing != platform::kInvalidAttributes && (existing & platform::kAttrReadOnly) &&
      error.cause == platform::FileCause::AccessDenied) {
    platform::SetAttributes(target, OwnerWritable(existing));
    if (platform::RenameFile(scratch, target, &error)) return true;
  }
  error.path = target;
  SetFileError(errorText, IDS_R08_OPEN_FILE, error);
  return false;
}

bool RestoreLink(WString& errorText, platform::CFile& archive, const ArchiveEntry& entry,
                 const WString& target, const WString& scratch) {
  std::string linkTarget;
  StreamResult result;
  if (!archive.Seek(static_cast<int64_t>(entry.dataOffset), platform::SeekOrigin::Begin) ||
      InflateStreamToBytes(archive, entry.storedSize, kMaxLinkTarget, linkTarget, result) != kStreamOk ||
      result.digest != entry.checksum) {
    SetMessage(errorText, IDS_R14_INFLATE);
    return false;
  }
  CScratchGuard guard(scratch);
  platform::FileError error;
  if (!platform::CreateLink(scratch, linkTarget, &error)) {
    SetFileError(errorText, IDS_R08_OPEN_FILE, error);
    return false;
  }
  if (!ReplaceTarget(scratch, target, errorText)) return false;
  guard.Release();
  return true;
}

}  // namespace

bool RestoreFileEntry(WString& errorText, const WString& targetFolder, platform::CFile& archive,
                      const ArchiveEntry& entry, bool sourceNamesClash, const StopCheck& stop,
                      const PreparedContent* prepared) {
  WString target, scratch;
  if (!MakeTargetPath(targetFolder, entry, sourceNamesClash, target, errorText)) return false;
  if (!PickScratchPath(target, scratch)) {
    SetFileError(errorText, IDS_R08_OPEN_FILE, platform::FileError{platform::FileCause::DirectoryFull, scratch});
    return false;
  }
  if (entry.IsLink()) return RestoreLink(errorText, archive, entry, target, scratch);

  if (!archive.Seek(static_cast<int64_t>(entry.dataOffset), platform::SeekOrigin::Begin)) {
    SetMessage(errorText, IDS_R14_INFLATE);
    return false;
  }
  CScratchGuard guard(scratch);
  {
    platform::CFile out;
    platform::FileError error;
    if (!out.Open(scratch, platform::Access::Write, platform::Disposition::CreateAlways, platform::Share::None,
                  &error)) {
      SetFileError(errorText, IDS_R08_OPEN_FILE, error);
      return false;
    }
    StreamResult result;
    int rc;
    if (prepared && !entry.IsLink()) {
      rc = WriteInflatedContent(out, prepared->content, entry.storedSize, stop, result);
      result.digest = prepared->digest;
    } else {
      rc = InflateStreamExpecting(out, archive, entry.storedSize, entry.fileSize, stop, result);
    }
    if (result.stopped) {
      out.Close();
      throw CTarnwellException(kStopRequested);  // the guard removes the scratch file
    }
    if (rc != kStreamOk || result.digest != entry.checksum) {
      SetMessage(errorText, IDS_R14_INFLATE);
      return false;
    }
    out.SetTimes(TimesOf(entry));
    if (!out.Close()) {
      SetMessage(errorText, IDS_R14_INFLATE);
      return false;
    }
  }
  platform::SetAttributes(scratch, entry.attributes);
  if (!ReplaceTarget(scratch, target, errorText)) return false;
  guard.Release();
  return true;
}

bool RestoreFolderEntry(const WString& targetFolder, const ArchiveEntry& entry, bool sourceNamesClash,
                        WString& errorText) {
  WString target;
  if (!MakeTargetPath(targetFolder, entry, sourceNamesClash, target, errorText)) return false;
  if (!targetFolder.empty()) {
    // Below a chosen folder, a link in the folder's place would lead outside.
    const uint32_t existing = platform::GetAttributes(target, platform::LinkMode::NoFollow);
    if (existing != platform::kInvalidAttributes && platform::IsLinkAttributes(existing)) {
      SetFileError(errorText, IDS_R08_OPEN_FILE, platform::FileError{platform::FileCause::BadPath, target});
      return false;
    }
  }
  platform::FileError error;
  if (!platform::CreateFolder(target, &error) && !platform::IsFolder(target)) {
    SetFileError(errorText, IDS_R08_OPEN_FILE, error);
    return false;
  }
  platform::SetAttributes(target, OwnerWritable(entry.attributes));
  platform::SetTimes(target, TimesOf(entry));
  return true;
}

void FinishFolderEntry(const WString& targetFolder, const ArchiveEntry& entry, bool sourceNamesClash) {
  WString target, ignored;
  if (!MakeTargetPath(targetFolder, entry, sourceNamesClash, target, ignored)) return;
  const uint32_t existing = platform::GetAttributes(target, platform::LinkMode::NoFollow);
  if (existing == platform::kInvalidAttributes || platform::IsLinkAttributes(existing) ||
      !(existing & platform::kAttrDirectory)) {
    return;
  }
  platform::SetAttributes(target, entry.attributes);
  platform::SetTimes(target, TimesOf(entry));
}

}  // namespace pellum
