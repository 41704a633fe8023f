// Helpers shared by the Win32 backend of the platform seam. Only the
// win_*.cpp files of this folder include this header.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The seam has a DeleteFile of its own; the Win32 one is called as DeleteFileW.
#undef DeleteFile

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace pellum::platform::win {

// The engine's UTF-16 text as the W API's (wchar_t is 16 bits here), and back.
std::wstring Wide(const WString& text);
WString FromWide(const wchar_t* text, size_t length);
WString FromWide(const std::wstring& text);

// The form of a path handed to the W API: a full path with backslashes and
// the "\\?\" prefix (or "\\?\UNC\" for a network path), so that paths past
// the classic 260-unit limit work. False for an empty path or one that holds
// a NUL. A relative path is taken from the current folder.
bool LongPath(const WString& path, std::wstring& out);
// True for one final name: not empty, not "." or "..", no separator, no NUL.
bool IsPlainName(const WString& name);

// The one mapping from Win32 error codes to the causes of the file-error table.
FileCause CauseOfError(DWORD error);
void SetError(FileError* error, FileCause cause, const WString& path);
void SetCodeError(FileError* error, DWORD code, const WString& path);

FileTime FromFiletime(const FILETIME& time);
FILETIME ToFiletime(FileTime time);
// Sets the times that are not 0 (0 leaves that time as it is).
bool SetHandleTimes(HANDLE handle, const FileTimes& times);

// Reparse points that name another place (symbolic links, junctions): never
// followed inside a walk or a restore.
bool IsNameSurrogate(DWORD tag);
// The high half of a link's attribute word: the link file type of the
// convention zip tools use (what the POSIX backend records for a link).
inline constexpr uint32_t kLinkTypeHigh = 0xA1FFu << 16;
inline constexpr uint32_t kTypeMask = 0xF000u << 16;
// Attribute word of an entry: the file system's bits in the low half; a link
// also carries the link file type in the high half.
uint32_t AttributesOf(DWORD attributes, DWORD reparseTag);

// Applies the settable bits of an attribute word's low half (read-only,
// hidden, system, archive, not indexed) to an open file or folder; the high
// half (permissions recorded on POSIX) has no meaning here.
bool ApplyAttributes(HANDLE handle, uint32_t attributes);

// True when an open file carries the read-only attribute. The system
// refuses to write such a file; a process with the privilege to pass that
// check (Wine run as root) is refused here all the same: a finished set is
// never truncated.
bool IsReadOnlyHandle(HANDLE handle);

// Opens a path to describe it (no data access, so no share mode can refuse
// it); noFollow opens a reparse point itself. INVALID_HANDLE_VALUE on failure.
HANDLE OpenToDescribe(const std::wstring& longPath, bool noFollow);
// Describes an open file or folder (name left alone).
bool Describe(HANDLE handle, FindData& out);
// The reparse tag of an open file (0 when it is none).
DWORD ReparseTagOf(HANDLE handle);
// The target text of an open link (a symbolic link's or a junction's
// substitute name, in the engine's text as UTF-8), false when it is none.
bool ReadReparseTarget(HANDLE handle, std::string& target);

// Opens entry `name` of the open folder `folder` (NtCreateFile relative to
// the folder handle: the folder cannot be swapped for another under the
// call), never following a reparse point in the name; a name-surrogate
// reparse point there is closed again and reported as ERROR_CANT_ACCESS_FILE
// (LinkInPath). options are NtCreateFile's (FILE_DIRECTORY_FILE,
// FILE_NON_DIRECTORY_FILE). INVALID_HANDLE_VALUE with *error set on failure.
HANDLE OpenRelative(HANDLE folder, const WString& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                    ULONG options, DWORD* error, bool* created = nullptr);
inline constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace pellum::platform::win
