// Attributes, times, folders, deletion, renames and links of paths on Windows.
#include "platform/win_internal.h"

namespace pellum::platform {
namespace {

// Runs a W call on the long form of path, filling *error on failure.
template <typename Call>
bool OnPath(const WString& path, FileError* error, Call call) {
  // The call must leave its failure cause in the last error, since that is read right after it
  // returns false. This is why CreateOne restores the code and DeleteFile sets
  // ERROR_ACCESS_DENIED.
  std::wstring native;
  if (!win::LongPath(path, native)) {
    win::SetError(error, FileCause::BadPath, path);
    return false;
  }
  if (!call(native)) {
    win::SetCodeError(error, GetLastError(), path);
    return false;
  }
  return true;
}

bool IsFolderNative(const std::wstring& native) {
  const DWORD attributes = GetFileAttributesW(native.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates one level only. An existing folder counts as success; an existing file fails with
// ERROR_ALREADY_EXISTS.
bool CreateOne(const std::wstring& native) {
  if (CreateDirectoryW(native.c_str(), nullptr)) return true;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS && IsFolderNative(native)) return true;
  ::SetLastError(code);
  return false;
}

}  // namespace

// Describes the entry by handle first. If the open fails, it falls back to the plain attribute
// query, with tag 0, so a link's kind is not reported.
uint32_t GetAttributes(const WString& path, LinkMode mode) {
  std::wstring native;
  if (!win::LongPath(path, native)) return kInvalidAttributes;
  HANDLE handle = win::OpenToDescribe(native, mode == LinkMode::NoFollow);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD attributes = GetFileAttributesW(native.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? kInvalidAttributes : win::AttributesOf(attributes, 0);
  }
  FindData found;
  const bool described = win::Describe(handle, found);
  CloseHandle(handle);
  return described ? found.attributes : kInvalidAttributes;
}

bool SetAttributes(const WString& path, uint32_t attributes) {
  std::wstring native;
  if (!win::LongPath(path, native)) return false;
  HANDLE handle = CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, win::kShareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  bool set = true;
  // Opened without following. A name-surrogate link is left unchanged and still counts as success.
  if (!win::IsNameSurrogate(win::ReparseTagOf(handle))) set = win::ApplyAttributes(handle, attributes);
  CloseHandle(handle);
  return set;
}

bool SetTimes(const WString& path, const FileTimes& times) {
  std::wstring native;
  if (!win::LongPath(path, native)) return false;
  // Not following links: a restored link keeps pointing where it pointed.
  HANDLE handle = CreateFileW(native.c_str(), FILE_WRITE_ATTRIBUTES, win::kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool set = win::SetHandleTimes(handle, times);
  CloseHandle(handle);
  return set;
}

// True only for a plain file marked read-only; folders, links and missing paths all give false.
bool IsWriteProtected(const WString& path) {
  const uint32_t attributes = GetAttributes(path, LinkMode::NoFollow);
  return attributes != kInvalidAttributes && !(attributes & kAttrDirectory) && !IsLinkAttributes(attributes) &&
         (attributes & kAttrReadOnly);
}

bool PathExists(const WString& path) {
  std::wstring native;
  return win::LongPath(path, native) && GetFileAttributesW(native.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const WString& path) {
  std::wstring native;
  if (!win::LongPath(path, native)) return false;
  // Passing false follows links, so a link to a folder counts as a folder.
  HANDLE handle = win::OpenToDescribe(native, false);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool folder = GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(handle);
  return folder;
}

// Makes one level, so the parent must exist.
bool CreateFolder(const WString& path, FileError* error) { return OnPath(path, error, CreateOne); }

bool CreateFolderTree(const WString& path, FileError* error) {
  return OnPath(path, error, [](const std::wstring& native) {
    // Every prefix that ends just before a separator, past the root
    // ("\\?\C:\" or "\\?\UNC\server\share\"), then the whole path.
    size_t start = 4;
    // For "\\?\C:\a\b" the search starts at 4. The separator after "C:" is skipped (the char
    // before it is ':'), then "\\?\C:\a" and finally the whole path are made. For UNC, start moves
    // past the server and share separators, and a path with nothing after the share is created in
    // one call.
    if (native.rfind(L"\\\\?\\UNC\\", 0) == 0) {
      start = native.find(L'\\', 8);
      if (start != std::wstring::npos) start = native.find(L'\\', start + 1);
      if (start == std::wstring::npos) return CreateOne(native);
    }
    for (size_t at = native.find(L'\\', start); at != std::wstring::npos; at = native.find(L'\\', at + 1)) {
      // A separator after another one or after a drive colon ends no folder of its own, so nothing
      // is made for it.
      if (native[at - 1] == L'\\' || native[at - 1] == L':') continue;
      if (!CreateOne(native.substr(0, at))) return false;
    }
    return CreateOne(native);
  });
}

bool DeleteFile(const WString& path, FileError* error) {
  return OnPath(path, error, [](const std::wstring& native) {
    // A read-only file is refused (by the system, and here for a caller
    // privileged past that); a link to a folder is removed as a folder entry.
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      ::SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    // A folder link is removed with RemoveDirectoryW, which takes away the link, not its target.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return RemoveDirectoryW(native.c_str()) != 0;
    }
    return DeleteFileW(native.c_str()) != 0;
  });
}

bool DeleteFolder(const WString& path, FileError* error) {
  return OnPath(path, error, [](const std::wstring& native) { return RemoveDirectoryW(native.c_str()) != 0; });
}

bool RenameFile(const WString& from, const WString& to, FileError* error) {
  std::wstring target;
  if (!win::LongPath(to, target)) {
    win::SetError(error, FileCause::BadPath, to);
    return false;
  }
  // The target is converted first, so a bad target is named in the error rather than the source.
  // WRITE_THROUGH makes the move return only once it has been flushed.
  return OnPath(from, error, [&](const std::wstring& native) {
    return MoveFileExW(native.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  });
}

// True exactly when the path is a folder, following links.
bool SyncFolder(const WString& path) {
  // The file system's log makes renames and creations durable; a folder
  // handle cannot be flushed.
  return IsFolder(path);
}

bool ReadLinkTarget(const WString& path, std::string& target) {
  std::wstring native;
  if (!win::LongPath(path, native)) return false;
  HANDLE handle = win::OpenToDescribe(native, true);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool read = win::ReadReparseTarget(handle, target);
  CloseHandle(handle);
  return read;
}

bool CreateLink(const WString& path, const std::string& target, FileError* error) {
  // An empty target, or one holding a NUL, cannot be stored and is refused as a bad path.
  if (target.empty() || target.find('\0') != std::string::npos) {
    win::SetError(error, FileCause::BadPath, path);
    return false;
  }
  WString text = FromNative(target);
  for (char16_t& c : text) {
    if (c == u'/') c = u'\\';
  }
  const std::wstring wide = win::Wide(text);
  return OnPath(path, error, [&](const std::wstring& native) {
    // A target that names a folder makes a folder link; unprivileged creation
    // needs developer mode, else the system refuses (access denied).
    std::wstring resolved = wide;
    // Only a drive-lettered or "\\"-rooted target counts as absolute. Any other target is joined
    // to the link's own folder just to test its kind, so "sub" beside "\\?\C:\d\ln" is checked as
    // "\\?\C:\d\sub". The link still stores the target as given.
    if (!(wide.size() > 1 && (wide[1] == L':' || (wide[0] == L'\\' && wide[1] == L'\\')))) {
      const size_t slash = native.find_last_of(L'\\');
      resolved = native.substr(0, slash + 1) + wide;
    }
    const DWORD kind = IsFolderNative(resolved) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    return CreateSymbolicLinkW(native.c_str(), wide.c_str(), kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
  });
}

}  // namespace pellum::platform
