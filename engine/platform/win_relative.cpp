// Opening an entry relative to an open folder handle (the Win32 side of
// *at calls), with NtCreateFile.
#include "platform/win_internal.h"

#include <winternl.h>

namespace pellum::platform::win {
namespace {

// NtCreateFile's dispositions and options (winternl.h spells only some).
constexpr ULONG kFileDirectoryFile = 0x00000001;
// Synchronous, non-alertable I/O on the handle; this needs SYNCHRONIZE access, which the call
// below always adds.
constexpr ULONG kSynchronousIo = 0x00000020;
// Opens a reparse point itself instead of following it, so a link in the name is caught by the tag
// check after the open.
constexpr ULONG kOpenReparsePoint = 0x00200000;
constexpr ULONG kOpenForBackup = 0x00004000;
constexpr ULONG_PTR kFileCreated = 2;

}  // namespace

HANDLE OpenRelative(HANDLE folder, const WString& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                    ULONG options, DWORD* error, bool* created) {
  if (created) *created = false;
  // UNICODE_STRING holds its length in bytes as a USHORT, so a name past 0xFFF0 bytes is refused
  // before the cast; IsPlainName keeps the open inside the folder.
  if (!IsPlainName(name) || name.size() * sizeof(wchar_t) > 0xFFF0) {
    *error = ERROR_INVALID_NAME;
    return INVALID_HANDLE_VALUE;
  }
  std::wstring wide = Wide(name);
  UNICODE_STRING unicode;
  unicode.Buffer = wide.data();
  unicode.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  unicode.MaximumLength = unicode.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK status{};
  HANDLE handle = INVALID_HANDLE_VALUE;
  const ULONG allOptions = options | kSynchronousIo | kOpenReparsePoint |
                           ((options & kFileDirectoryFile) ? kOpenForBackup : 0);
  const NTSTATUS result = NtCreateFile(&handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &attributes, &status,
                                       nullptr, FILE_ATTRIBUTE_NORMAL, share, disposition, allOptions, nullptr, 0);
  // A negative NTSTATUS is a failure; success and warning codes are zero or above.
  if (result < 0) {
    *error = RtlNtStatusToDosError(result);
    return INVALID_HANDLE_VALUE;
  }
  if (IsNameSurrogate(ReparseTagOf(handle))) {
    CloseHandle(handle);
    *error = ERROR_CANT_ACCESS_FILE;
    return INVALID_HANDLE_VALUE;
  }
  // Information holds FILE_CREATED (2) when the disposition created the file rather than opening
  // an existing one.
  if (created) *created = status.Information == kFileCreated;
  return handle;
}

}  // namespace pellum::platform::win
