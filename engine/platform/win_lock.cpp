// CLockFile on Windows: the lock file held open without sharing; the system
// closes it when the process ends, so the lock never goes stale.
#include <utility>

#include "platform/win_internal.h"

namespace pellum::platform {

CLockFile::~CLockFile() { Release(); }

bool CLockFile::Held() const { return m_handle != nullptr; }

void CLockFile::Release() {
  if (m_handle) CloseHandle(static_cast<HANDLE>(std::exchange(m_handle, nullptr)));
}

bool CLockFile::Acquire(const WString& path, FileError* error) {
  Release();
  std::wstring native;
  if (!win::LongPath(path, native)) {
    win::SetError(error, FileCause::BadPath, path);
    return false;
  }
  // FILE_SHARE_DELETE lets the profile's removal delete the lock file while
  // it is held; a second holder still meets a sharing violation.
  HANDLE handle = CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    win::SetCodeError(error, GetLastError(), path);
    return false;
  }
  if (win::IsNameSurrogate(win::ReparseTagOf(handle)) || GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    win::SetError(error, FileCause::AccessDenied, path);
    return false;
  }
  m_handle = handle;
  return true;
}

}  // namespace pellum::platform
