// CFile on Windows: a file handle whose share mode is the platform's own.
#include <algorithm>
#include <utility>

#include "platform/win_internal.h"

namespace pellum::platform {
namespace {

HANDLE AsHandle(void* handle) { return static_cast<HANDLE>(handle); }

constexpr DWORD kMaxChunk = 1u << 30;

DWORD AccessOf(Access access) {
  switch (access) {
    case Access::Read: return GENERIC_READ;
    case Access::Write: return GENERIC_WRITE;
    case Access::ReadWrite: return GENERIC_READ | GENERIC_WRITE;
  }
  return GENERIC_READ;
}

// Every mode shares deletion: as on POSIX, holding a file keeps others from
// reading or writing it, not from renaming it, and the engine renames a file
// it holds into place (a scratch file, a profile).
DWORD ShareOf(Share share) {
  switch (share) {
    case Share::None: return FILE_SHARE_DELETE;
    case Share::Read: return FILE_SHARE_READ | FILE_SHARE_DELETE;
    case Share::ReadWrite: return win::kShareAll;
  }
  return 0;
}

// True when an open would change an existing file's bytes.
bool WritesInto(Access access, Disposition disposition) {
  return access != Access::Read || disposition == Disposition::CreateAlways;
}

// NtCreateFile's dispositions.
ULONG NtDispositionOf(Disposition disposition) { return disposition == Disposition::OpenExisting ? 1 : 3; }

// The checks every open makes once the system gave a handle: a read-only file
// is not written into, even by a process the system would let do so, and an
// existing file opened to be replaced is truncated now that it is ours. On
// failure the handle is closed.
bool FinishOpen(HANDLE handle, bool created, Access access, Disposition disposition, const WString& path,
                FileError* error) {
  if (!created && WritesInto(access, disposition) && win::IsReadOnlyHandle(handle)) {
    CloseHandle(handle);
    win::SetError(error, FileCause::AccessDenied, path);
    return false;
  }
  if (disposition == Disposition::CreateAlways && !created && !SetEndOfFile(handle)) {
    const DWORD code = GetLastError();
    CloseHandle(handle);
    win::SetCodeError(error, code, path);
    return false;
  }
  return true;
}

}  // namespace

CFile::~CFile() { Close(); }

bool CFile::IsOpen() const { return m_handle != nullptr; }

CFile::CFile(CFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)),
      m_position(other.m_position),
      m_path(std::move(other.m_path)),
      m_lastError(other.m_lastError),
      m_tap(std::exchange(other.m_tap, nullptr)) {}

CFile& CFile::operator=(CFile&& other) noexcept {
  if (this != &other) {
    Close();
    m_handle = std::exchange(other.m_handle, nullptr);
    m_position = other.m_position;
    m_path = std::move(other.m_path);
    m_lastError = other.m_lastError;
    m_tap = std::exchange(other.m_tap, nullptr);
  }
  return *this;
}

bool CFile::Open(const WString& path, Access access, Disposition disposition, Share share, FileError* error,
                 LinkMode link) {
  Close();
  std::wstring native;
  if (!win::LongPath(path, native)) {
    win::SetError(error, FileCause::BadPath, path);
    return false;
  }
  return OpenNative(path, WString(reinterpret_cast<const char16_t*>(native.c_str()), native.size()), access,
                    disposition, share, link == LinkMode::NoFollow, error);
}

bool CFile::OpenNative(const WString& path, const std::u16string& native, Access access, Disposition disposition,
                       Share share, bool noFollow, FileError* error) {
  const std::wstring wide = win::Wide(native);
  // Never CREATE_ALWAYS: it refuses a hidden or system file that stands there;
  // an existing file is truncated once it is open (and so ours).
  const DWORD create = disposition == Disposition::OpenExisting ? OPEN_EXISTING : OPEN_ALWAYS;
  HANDLE handle = CreateFileW(wide.c_str(), AccessOf(access), ShareOf(share), nullptr, create,
                              FILE_ATTRIBUTE_NORMAL | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // A folder where a file is wanted is named as such.
    if (code == ERROR_ACCESS_DENIED) {
      const DWORD attributes = GetFileAttributesW(wide.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        win::SetError(error, FileCause::FolderInTheWay, path);
        return false;
      }
    }
    win::SetCodeError(error, code, path);
    return false;
  }
  const bool created = create == OPEN_ALWAYS && GetLastError() != ERROR_ALREADY_EXISTS;
  if (noFollow && win::IsNameSurrogate(win::ReparseTagOf(handle))) {
    CloseHandle(handle);
    win::SetError(error, FileCause::LinkInPath, path);
    return false;
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    win::SetError(error, FileCause::AccessDenied, path);
    return false;
  }
  if (!FinishOpen(handle, created, access, disposition, path, error)) return false;
  m_handle = handle;
  m_position = 0;
  m_path = path;
  m_lastError = FileCause::None;
  return true;
}

bool CFile::OpenIn(const CFolderHandle& folder, const WString& name, Access access, Disposition disposition,
                   Share share, FileError* error) {
  Close();
  const WString path = folder.PathOf(name);
  if (!folder.m_handle) {
    win::SetError(error, FileCause::BadPath, path);
    return false;
  }
  constexpr ULONG kNonDirectoryFile = 0x00000040;
  DWORD code = 0;
  bool created = false;
  HANDLE handle = win::OpenRelative(static_cast<HANDLE>(folder.m_handle), name, AccessOf(access), ShareOf(share),
                                    NtDispositionOf(disposition), kNonDirectoryFile, &code, &created);
  if (handle == INVALID_HANDLE_VALUE) {
    FindData found;
    if (code == ERROR_ACCESS_DENIED && folder.Find(name, found) && (found.attributes & kAttrDirectory)) {
      win::SetError(error, FileCause::FolderInTheWay, path);
    } else {
      win::SetCodeError(error, code, path);
    }
    return false;
  }
  if (!FinishOpen(handle, created, access, disposition, path, error)) return false;
  m_handle = handle;
  m_position = 0;
  m_path = path;
  m_lastError = FileCause::None;
  return true;
}

bool CFile::OpenListed(const WString& path, const FileId& listed, LinkMode mode, FileError* error) {
  // Other readers may keep it open (an editor, a viewer); a writer may not.
  if (!Open(path, Access::Read, Disposition::OpenExisting, Share::Read, error, mode)) {
    // A link where a file was listed: the file was swapped after the listing.
    if (error && error->cause == FileCause::LinkInPath) error->cause = FileCause::Changed;
    return false;
  }
  FindData found;
  if (!win::Describe(AsHandle(m_handle), found) || (found.attributes & kAttrDirectory) || found.id != listed) {
    Close();
    win::SetError(error, FileCause::Changed, path);
    return false;
  }
  return true;
}

bool CFile::Failed(unsigned long err) {
  m_lastError = win::CauseOfError(err);
  if (m_lastError == FileCause::None) m_lastError = FileCause::Generic;
  return false;
}

namespace {

// Reads up to size bytes at offset; -1 on error, fewer at the end.
int64_t ReadAt(HANDLE handle, uint64_t offset, void* buffer, size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t total = 0;
  while (total < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - total, kMaxChunk));
    OVERLAPPED at{};
    const uint64_t position = offset + total;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD got = 0;
    if (!ReadFile(handle, out + total, chunk, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    total += got;
  }
  return static_cast<int64_t>(total);
}

}  // namespace

int64_t CFile::Read(void* buffer, size_t size) {
  if (!m_handle) return -1;
  const int64_t got = ReadAt(AsHandle(m_handle), static_cast<uint64_t>(m_position), buffer, size);
  if (got > 0) m_position += got;
  return got;
}

bool CFile::ReadExact(void* buffer, size_t size) {
  const int64_t got = Read(buffer, size);
  return got >= 0 && static_cast<uint64_t>(got) == size;
}

bool CFile::ReadExactAt(uint64_t offset, void* buffer, size_t size) const {
  if (!m_handle) return false;
  const int64_t got = ReadAt(AsHandle(m_handle), offset, buffer, size);
  return got >= 0 && static_cast<uint64_t>(got) == size;
}

bool CFile::Write(const void* buffer, size_t size) {
  if (!m_handle) return false;
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t total = 0;
  while (total < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - total, kMaxChunk));
    OVERLAPPED at{};
    const uint64_t position = static_cast<uint64_t>(m_position);
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD put = 0;
    const bool wrote = WriteFile(AsHandle(m_handle), in + total, chunk, &put, &at);
    if (!wrote || put == 0) {
      const DWORD code = wrote ? ERROR_DISK_FULL : GetLastError();
      if (m_tap) m_tap->Moved();
      return Failed(code);
    }
    total += put;
    m_position += put;
  }
  if (m_tap) m_tap->Written(buffer, size);
  return true;
}

bool CFile::Seek(int64_t offset, SeekOrigin origin) {
  if (!m_handle) return false;
  if (m_tap) m_tap->Moved();
  int64_t base = 0;
  if (origin == SeekOrigin::Current) base = m_position;
  if (origin == SeekOrigin::End) {
    base = Length();
    if (base < 0) return false;
  }
  if (base + offset < 0) return false;
  m_position = base + offset;
  return true;
}

int64_t CFile::Position() const { return m_handle ? m_position : -1; }

int64_t CFile::Length() const {
  if (!m_handle) return -1;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(AsHandle(m_handle), &size)) return -1;
  return size.QuadPart;
}

bool CFile::Sync() { return m_handle && (FlushFileBuffers(AsHandle(m_handle)) || Failed(GetLastError())); }

// Windows has no call that starts writeback of a range without waiting for it.
bool CFile::StartWriteback(uint64_t, uint64_t) { return false; }

bool CFile::SetTimes(const FileTimes& times) {
  if (!m_handle) return false;
  return win::SetHandleTimes(AsHandle(m_handle), times);
}

bool CFile::GetTimes(FileTimes& times) const {
  FindData found;
  if (!m_handle || !win::Describe(AsHandle(m_handle), found)) return false;
  times = found.times;
  return true;
}

bool CFile::SetAttributes(uint32_t attributes) {
  return m_handle && win::ApplyAttributes(AsHandle(m_handle), attributes);
}

// Windows has no unnamed files: the caller makes a named one.
bool CFile::OpenUnnamedIn(const CFolderHandle& folder, const WString& name, FileError* error) {
  Close();
  win::SetError(error, FileCause::Generic, folder.PathOf(name));
  return false;
}

bool CFile::LinkInto(const CFolderHandle& folder, const WString& name, bool& nameTaken, FileError* error) {
  nameTaken = false;
  win::SetError(error, FileCause::InvalidFile, folder.PathOf(name));
  return false;
}

bool CFile::Close() {
  if (!m_handle) return true;
  return CloseHandle(AsHandle(std::exchange(m_handle, nullptr))) || Failed(GetLastError());
}

}  // namespace pellum::platform
