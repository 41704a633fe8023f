/*
 * Writes whole small files so that the target ends up holding the old content or the new, never a
 * mix, and reads such files back with a size cap. ReplaceFileAtomically opens the target's folder
 * and sweeps stale scratch files. It then creates a scratch file under a fresh name with no
 * sharing, writes and syncs it, renames it over the target name through the same folder handle,
 * and finally syncs the folder. FolderOf and FileNameOf split the path for that folder handle and
 * that rename. ReadSmallFile rejects a file longer than the cap before allocating anything.
 */
#include "atomic_file.h"

#include "scratch_name.h"

namespace pellum {

WString FolderOf(const WString& path) {
  const size_t slash = platform::FindLastSeparator(path);
  // A bare name such as "a.txt" has no separator, so its folder is the current one, ".".
  if (slash == WString::npos) return u".";
  // For "/x" the separator sits at index 0, so the root separator is returned rather than an empty
  // folder name.
  return slash == 0 ? WString(1, platform::kSeparator) : path.substr(0, slash);
}

WString FileNameOf(const WString& path) {
  const size_t slash = platform::FindLastSeparator(path);
  return slash == WString::npos ? path : path.substr(slash + 1);
}

bool ReplaceFileAtomically(const WString& path, const std::string& bytes, platform::FileError& error) {
  using platform::FileCause;
  platform::CFolderHandle handle;
  if (!handle.Open(FolderOf(path), platform::LinkMode::Follow, &error)) {
    error.path = path;
    return false;
  }
  // Scratch files of writers that died are removed first.
  SweepStaleScratch(handle);
  const WString name = FileNameOf(path);
  platform::CFile file;
  WString temporary;
  // A name another process's sweep took from under us is replaced by a new one.
  for (int attempt = 0; !file.IsOpen(); ++attempt) {
    temporary = MakeScratchName();
    if (file.OpenIn(handle, temporary, platform::Access::Write, platform::Disposition::CreateAlways,
                    platform::Share::None, &error)) {
      break;
    }
    // Only a sharing violation is retried, each time with a new name; attempts 0 through 8 give
    // nine opens before the error is returned.
    if (error.cause != FileCause::SharingViolation || attempt == 8) {
      error.path = path;
      return false;
    }
  }
  // Renamed while still open (and locked), so no sweep can take it meanwhile.
  if (!file.Write(bytes.data(), bytes.size()) || !file.Sync()) {
    handle.DeleteEntry(temporary);
    const FileCause cause = file.LastError();
    // A failed write or sync that left no cause is still reported as a failure, with the Generic
    // cause.
    error = {cause == FileCause::None ? FileCause::Generic : cause, path};
    return false;
  }
  // The rename goes through the opened folder handle, so it lands in the folder that was swept,
  // replacing the old file in one step.
  if (!handle.Rename(temporary, name, &error)) {
    handle.DeleteEntry(temporary);
    error.path = path;
    return false;
  }
  file.Close();  // its bytes were synced before the rename
  handle.Sync();
  return true;
}

bool ReadSmallFile(const WString& path, size_t maxBytes, std::string& bytes, platform::FileError& error) {
  platform::CFile file;
  if (!file.Open(path, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::Read, &error))
    return false;
  const int64_t length = file.Length();
  // A negative length is reported as a hardware fault; a file even one byte over maxBytes is
  // reported as EndOfFile.
  if (length < 0 || static_cast<uint64_t>(length) > maxBytes) {
    error = {length < 0 ? platform::FileCause::HardwareIO : platform::FileCause::EndOfFile, path};
    return false;
  }
  std::string read(static_cast<size_t>(length), '\0');
  // An empty file skips the read and yields an empty string.
  if (length > 0 && !file.ReadExact(read.data(), read.size())) {
    error = {platform::FileCause::HardwareIO, path};
    return false;
  }
  // The caller's bytes are replaced only on success; every failure path leaves them untouched.
  bytes = std::move(read);
  return true;
}

}  // namespace pellum
