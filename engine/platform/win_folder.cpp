// CFolderHandle on Windows: a folder handle, and every operation on one of
// its entries opened relative to it (win_relative.cpp), so the folder cannot
// be swapped under an operation and a reparse point in the name is never
// followed.
#include <utility>
#include <vector>

#include "platform/win_internal.h"

namespace pellum::platform {
namespace {

using win::kShareAll;

// Access for every folder handle, passed both to CreateFileW and to the relative opens so either
// route gives the same rights: enough to list, traverse and describe the folder, with no write or
// delete right.
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// NtCreateFile's dispositions and options.
constexpr ULONG kOpen = 1;
// FILE_CREATE: fails when the name already exists, which CreateFolder relies on to tell "made now"
// from "already there".
constexpr ULONG kCreate = 2;
// Create options: with kDirectoryFile the open fails on a file, and with kNonDirectoryFile it
// fails on a folder.
constexpr ULONG kDirectoryFile = 0x00000001;
constexpr ULONG kNonDirectoryFile = 0x00000040;

// Handles are kept as void* in the class, so every use converts them here.
HANDLE AsHandle(void* handle) { return static_cast<HANDLE>(handle); }

// False both when the query fails and when the handle is not a folder.
bool IsFolderHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Marks an open handle for deletion (closing it deletes the entry).
bool DeleteByHandle(HANDLE handle) {
  // FILE_DISPOSITION_INFO, whose one member the DeleteFile macro renames.
  struct {
    // Mirrors FILE_DISPOSITION_INFO's layout under another member name, and the static_assert
    // below keeps the size in step.
    BOOLEAN deleteFile;
  } info{TRUE};
  static_assert(sizeof info == sizeof(FILE_DISPOSITION_INFO));
  // Only marks the entry: it is removed when the last handle to it closes, not here.
  return SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info);
}

// Deletes the entry of an open handle and closes it.
bool DeleteAndClose(HANDLE handle, const WString& path, FileError* error) {
  // The error code is read before CloseHandle, because that call may overwrite the last error. The
  // handle is closed whether or not the mark succeeded.
  const bool deleted = DeleteByHandle(handle);
  const DWORD code = deleted ? 0 : GetLastError();
  CloseHandle(handle);
  if (!deleted) win::SetCodeError(error, code, path);
  return deleted;
}

}  // namespace

// Closes the owned handle, if any.
CFolderHandle::~CFolderHandle() { Close(); }

bool CFolderHandle::IsOpen() const { return m_handle != nullptr; }

// The source is left with a null handle, so its destructor closes nothing.
CFolderHandle::CFolderHandle(CFolderHandle&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_path(std::move(other.m_path)) {}

// The self-move check matters: without it, Close would release the very handle about to be taken.
CFolderHandle& CFolderHandle::operator=(CFolderHandle&& other) noexcept {
  if (this != &other) {
    Close();
    m_handle = std::exchange(other.m_handle, nullptr);
    m_path = std::move(other.m_path);
  }
  return *this;
}

// Nulls the member before closing, so a second Close is a no-op. Errors from CloseHandle are
// ignored, and m_path is kept.
void CFolderHandle::Close() {
  if (m_handle) CloseHandle(AsHandle(std::exchange(m_handle, nullptr)));
}

// Joins with one separator: "C:\data" and "a.txt" give "C:\data\a.txt", while "C:\" gives
// "C:\a.txt". An empty m_path gives the name alone.
WString CFolderHandle::PathOf(const WString& name) const {
  if (m_path.empty() || IsSeparator(m_path.back())) return m_path + name;
  return m_path + kSeparator + name;
}

// Takes ownership of handle on success and on failure alike, closing it when it is refused. The
// current folder is closed only after the new handle passes, so a failed Take leaves this object
// as it was. A null or invalid handle means the caller's open failed, and the last error must
// still hold its cause.
bool CFolderHandle::Take(void* handle, const WString& path, FileError* error) {
  if (!handle || handle == INVALID_HANDLE_VALUE) {
    win::SetCodeError(error, GetLastError(), path);
    return false;
  }
  if (!IsFolderHandle(AsHandle(handle))) {
    CloseHandle(AsHandle(handle));
    win::SetError(error, FileCause::BadPath, path);
    return false;
  }
  Close();
  m_handle = handle;
  m_path = path;
  return true;
}

// FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder. With NoFollow,
// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, and a name-surrogate tag is then refused;
// other reparse points are accepted.
bool CFolderHandle::Open(const WString& path, LinkMode mode, FileError* error) {
  std::wstring native;
  if (!win::LongPath(path, native)) {
    win::SetError(error, FileCause::BadPath, path);
    return false;
  }
  const bool noFollow = mode == LinkMode::NoFollow;
  HANDLE handle = CreateFileW(native.c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  if (handle != INVALID_HANDLE_VALUE && noFollow && win::IsNameSurrogate(win::ReparseTagOf(handle))) {
    CloseHandle(handle);
    win::SetError(error, FileCause::LinkInPath, path);
    return false;
  }
  // Take checks for null as well, so the invalid value is mapped to null and GetLastError from
  // CreateFileW is still intact when Take reads it.
  return Take(handle == INVALID_HANDLE_VALUE ? nullptr : handle, path, error);
}

// kDirectoryFile makes the relative open fail on a file, with the system's code passed through as
// the error.
bool CFolderHandle::OpenChild(const CFolderHandle& parent, const WString& name, FileError* error) {
  const WString path = parent.PathOf(name);
  DWORD code = 0;
  HANDLE handle = parent.m_handle ? win::OpenRelative(AsHandle(parent.m_handle), name, kFolderAccess, kShareAll,
                                                      kOpen, kDirectoryFile, &code)
                                  : INVALID_HANDLE_VALUE;
  if (handle == INVALID_HANDLE_VALUE) {
    // A file where a folder is wanted says so (ERROR_DIRECTORY): a bad path.
    win::SetCodeError(error, parent.m_handle ? code : ERROR_INVALID_HANDLE, path);
    return false;
  }
  ::SetLastError(0);
  return Take(handle, path, error);
}

// Walks the path one folder at a time, each opened relative to the one before. Splitting "a\\b\"
// gives {"a", "b"}: empty parts are dropped, and an empty or all-separator path gives no parts and
// is a bad path.
bool CFolderHandle::OpenBelow(const CFolderHandle& root, const WString& relative, FileError* error) {
  const WString path = root.PathOf(relative);
  std::vector<WString> parts;
  size_t begin = 0;
  // The <= bound also lets the final part, which ends at the string's end rather than at a
  // separator, be pushed.
  while (begin <= relative.size()) {
    size_t end = begin;
    while (end < relative.size() && !IsSeparator(relative[end])) ++end;
    if (end > begin) parts.push_back(relative.substr(begin, end - begin));
    begin = end + 1;
  }
  if (parts.empty() || !root.m_handle) {
    win::SetError(error, FileCause::BadPath, path);
    return false;
  }
  for (const WString& part : parts) {
    // "." and ".." are refused before anything is opened, so the walk cannot climb out of root.
    if (part == u"." || part == u"..") {
      win::SetError(error, FileCause::BadPath, path);
      return false;
    }
  }
  HANDLE current = AsHandle(root.m_handle);
  for (size_t i = 0; i < parts.size(); ++i) {
    DWORD code = 0;
    HANDLE next = win::OpenRelative(current, parts[i], kFolderAccess, kShareAll, kOpen, kDirectoryFile, &code);
    // Each intermediate handle is closed once its child has been tried, whether or not that open
    // worked. root's handle is never closed, as it belongs to root.
    if (current != root.m_handle) CloseHandle(current);
    if (next == INVALID_HANDLE_VALUE) {
      win::SetCodeError(error, code, path);
      return false;
    }
    current = next;
  }
  return Take(current, path, error);
}

// Describes one entry by its own handle, opened with attribute-read access only. The caller's
// spelling of name is returned, not the file system's.
bool CFolderHandle::Find(const WString& name, FindData& out) const {
  if (!m_handle) return false;
  DWORD code = 0;
  // Opened without following: a link is described as a link.
  std::wstring wide = win::Wide(name);
  HANDLE handle = win::OpenRelative(AsHandle(m_handle), name, FILE_READ_ATTRIBUTES, kShareAll, kOpen, 0, &code);
  if (handle == INVALID_HANDLE_VALUE) {
    // ERROR_CANT_ACCESS_FILE is taken as a link; any other failure means not found.
    if (code != ERROR_CANT_ACCESS_FILE) return false;
    // A link: describe it from the folder's listing.
    std::wstring pattern;
    if (!win::LongPath(PathOf(name), pattern)) return false;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    FindData found;
    found.name = name;
    // dwReserved0 carries the reparse tag. In this branch size and id keep their defaults.
    found.attributes = win::AttributesOf(data.dwFileAttributes, data.dwReserved0);
    found.times = {win::FromFiletime(data.ftCreationTime), win::FromFiletime(data.ftLastAccessTime),
                   win::FromFiletime(data.ftLastWriteTime)};
    out = std::move(found);
    return true;
  }
  FindData found;
  const bool described = win::Describe(handle, found);
  CloseHandle(handle);
  if (!described) return false;
  found.name = name;
  out = std::move(found);
  return true;
}

// A name already in use is opened again as a folder. A file standing there fails that open with
// ERROR_DIRECTORY, which is reported back as "already exists".
bool CFolderHandle::CreateFolder(const WString& name, FileError* error) const {
  if (!m_handle) {
    win::SetError(error, FileCause::BadPath, PathOf(name));
    return false;
  }
  DWORD code = 0;
  HANDLE handle =
      win::OpenRelative(AsHandle(m_handle), name, FILE_LIST_DIRECTORY, kShareAll, kCreate, kDirectoryFile, &code);
  if (handle == INVALID_HANDLE_VALUE && code == ERROR_ALREADY_EXISTS) {
    // There already: fine when it is a folder (not a link).
    handle = win::OpenRelative(AsHandle(m_handle), name, FILE_LIST_DIRECTORY, kShareAll, kOpen, kDirectoryFile, &code);
    if (handle == INVALID_HANDLE_VALUE && code == ERROR_DIRECTORY) code = ERROR_ALREADY_EXISTS;
  }
  if (handle == INVALID_HANDLE_VALUE) {
    win::SetCodeError(error, code, PathOf(name));
    return false;
  }
  CloseHandle(handle);
  return true;
}

// kNonDirectoryFile keeps this from deleting a folder. The code starts as ERROR_INVALID_HANDLE, so
// a missing folder handle still reports a cause.
bool CFolderHandle::DeleteEntry(const WString& name, FileError* error) const {
  DWORD code = ERROR_INVALID_HANDLE;
  HANDLE handle = m_handle ? win::OpenRelative(AsHandle(m_handle), name, DELETE, kShareAll, kOpen, kNonDirectoryFile,
                                               &code)
                           : INVALID_HANDLE_VALUE;
  if (handle == INVALID_HANDLE_VALUE && code == ERROR_CANT_ACCESS_FILE) {
    // A link is removed itself: open it as it stands.
    std::wstring native;
    if (win::LongPath(PathOf(name), native)) {
      // A link is opened as it stands (OPEN_REPARSE_POINT, with BACKUP_SEMANTICS so a folder link
      // opens too), by full path rather than relative to the handle.
      handle = CreateFileW(native.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      code = handle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    win::SetCodeError(error, code, PathOf(name));
    return false;
  }
  // A read-only entry is refused here, whatever rights the process has.
  if (win::IsReadOnlyHandle(handle)) {
    CloseHandle(handle);
    win::SetError(error, FileCause::AccessDenied, PathOf(name));
    return false;
  }
  return DeleteAndClose(handle, PathOf(name), error);
}

// kDirectoryFile makes the open fail on a file, and the entry is removed at the close inside
// DeleteAndClose.
bool CFolderHandle::DeleteFolder(const WString& name, FileError* error) const {
  DWORD code = ERROR_INVALID_HANDLE;
  HANDLE handle = m_handle ? win::OpenRelative(AsHandle(m_handle), name, DELETE, kShareAll, kOpen, kDirectoryFile,
                                               &code)
                           : INVALID_HANDLE_VALUE;
  if (handle == INVALID_HANDLE_VALUE) {
    win::SetCodeError(error, code, PathOf(name));
    return false;
  }
  return DeleteAndClose(handle, PathOf(name), error);
}

// from is opened with DELETE access and no type option, so a file or a folder can be renamed. A
// failure to open it is reported under the target's path.
bool CFolderHandle::Rename(const WString& from, const WString& to, FileError* error) const {
  if (!m_handle || !win::IsPlainName(to)) {
    win::SetError(error, FileCause::BadPath, PathOf(to));
    return false;
  }
  DWORD code = 0;
  HANDLE handle = win::OpenRelative(AsHandle(m_handle), from, DELETE, kShareAll, kOpen, 0, &code);
  if (handle == INVALID_HANDLE_VALUE) {
    win::SetCodeError(error, code, PathOf(to));
    return false;
  }
  // The new name relative to this folder, replacing what is there.
  const std::wstring wide = win::Wide(to);
  // The vector is zero-filled and the struct's own FileName element adds room, so the copied name
  // is followed by a zero. FileNameLength counts bytes without that zero.
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + wide.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  // RootDirectory makes FileName relative to this folder, not to the current directory.
  info->RootDirectory = AsHandle(m_handle);
  info->FileNameLength = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
  std::copy(wide.begin(), wide.end(), info->FileName);
  bool renamed = SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size()));
  // Read before CloseHandle, which may overwrite the last error.
  code = renamed ? 0 : GetLastError();
  CloseHandle(handle);
  if (!renamed) {
    // File systems that take no folder-relative rename: by full paths.
    std::wstring source, target;
    renamed = win::LongPath(PathOf(from), source) && win::LongPath(PathOf(to), target) &&
              MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
    if (!renamed) win::SetCodeError(error, GetLastError(), PathOf(to));
  }
  return renamed;
}

// Returns true for an entry taken as a link (ERROR_CANT_ACCESS_FILE), leaving it untouched.
bool CFolderHandle::SetTimes(const WString& name, const FileTimes& times) const {
  if (!m_handle) return false;
  DWORD code = 0;
  HANDLE handle = win::OpenRelative(AsHandle(m_handle), name, FILE_WRITE_ATTRIBUTES, kShareAll, kOpen, 0, &code);
  if (handle == INVALID_HANDLE_VALUE) return code == ERROR_CANT_ACCESS_FILE;  // a link keeps its own times
  const bool set = win::SetHandleTimes(handle, times);
  CloseHandle(handle);
  return set;
}

bool CFolderHandle::SetAttributes(const WString& name, uint32_t attributes) const {
  if (!m_handle) return false;
  DWORD code = 0;
  // Opened with attribute read and write access. As in SetTimes, an entry taken as a link counts
  // as success with nothing changed.
  HANDLE handle = win::OpenRelative(AsHandle(m_handle), name, FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES, kShareAll,
                                    kOpen, 0, &code);
  if (handle == INVALID_HANDLE_VALUE) return code == ERROR_CANT_ACCESS_FILE;  // a link is left alone
  const bool set = win::ApplyAttributes(handle, attributes);
  CloseHandle(handle);
  return set;
}

// Goes through the path-based CreateLink with the joined full path, not relative to this handle.
bool CFolderHandle::CreateLink(const WString& name, const std::string& target, FileError* error) const {
  return platform::CreateLink(PathOf(name), target, error);
}

bool CFolderHandle::ReadLinkTarget(const WString& name, std::string& target) const {
  std::wstring native;
  // The name must be plain. The entry is opened by full path, with true passed as elsewhere for
  // not following a link.
  if (!m_handle || !win::IsPlainName(name) || !win::LongPath(PathOf(name), native)) return false;
  HANDLE handle = win::OpenToDescribe(native, true);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool read = win::ReadReparseTarget(handle, target);
  CloseHandle(handle);
  return read;
}

// Returns false on any failure, giving no cause.
bool CFolderHandle::DeleteUnheld(const WString& name) const {
  if (!m_handle) return false;
  DWORD code = 0;
  // No sharing at all: the open fails while any writer still holds the file.
  HANDLE handle =
      win::OpenRelative(AsHandle(m_handle), name, DELETE | GENERIC_READ, 0, kOpen, kNonDirectoryFile, &code);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool deleted = DeleteByHandle(handle);
  CloseHandle(handle);
  return deleted;
}

// Reports only whether a handle is held.
bool CFolderHandle::Sync() const {
  // Entries of a folder are made durable by the file system's own log.
  return m_handle != nullptr;
}

}  // namespace pellum::platform
