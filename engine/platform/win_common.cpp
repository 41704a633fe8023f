// The Win32 backend's shared helpers: path forms, error codes, FILETIMEs,
// attribute words and describing an open handle.
#include <algorithm>
#include <vector>

#include "platform/win_internal.h"

#include <winioctl.h>

// Codes the mingw headers may lack.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif
#ifndef ERROR_STOPPED_ON_SYMLINK
#define ERROR_STOPPED_ON_SYMLINK 681L
#endif

namespace pellum::platform {
namespace win {

// The UTF-16 units are reinterpreted as wchar_t, not converted, so lone surrogates carrying
// escaped native bytes reach the system unchanged.
std::wstring Wide(const WString& text) { return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size()); }

WString FromWide(const wchar_t* text, size_t length) {
  return WString(reinterpret_cast<const char16_t*>(text), length);
}

WString FromWide(const std::wstring& text) { return FromWide(text.data(), text.size()); }

bool LongPath(const WString& path, std::wstring& out) {
  if (path.empty() || path.find(u'\0') != WString::npos) return false;
  std::wstring wide = Wide(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  if (wide.rfind(L"\\\\?\\", 0) == 0) {
    out = std::move(wide);
    return true;
  }
  // GetFullPathNameW resolves "." and ".." and the current folder, which the
  // prefixed form would take literally.
  DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  // Zero means the call failed; otherwise it is the length needed including the terminating NUL.
  if (size == 0) return false;
  std::vector<wchar_t> buffer(size + 1);
  size = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  // The second call returns the length without the NUL. A result as large as the buffer means the
  // full path did not fit, so it is not used.
  if (size == 0 || size >= buffer.size()) return false;
  std::wstring full(buffer.data(), size);
  if (full.rfind(L"\\\\.\\", 0) == 0) {
    out = std::move(full);  // a device: no prefix
  } else if (full.rfind(L"\\\\", 0) == 0) {
    // The two leading backslashes are dropped and the server and share follow the UNC prefix.
    out = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    out = L"\\\\?\\" + full;
  }
  return true;
}

// True only for a single path component: not empty, not . or .., and holding no NUL and no
// character IsSeparator accepts.
bool IsPlainName(const WString& name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  return std::none_of(name.begin(), name.end(), [](char16_t c) { return c == 0 || IsSeparator(c); });
}

// Maps a Win32 error code onto the coarser FileCause; every code not listed becomes Generic. Codes
// for an item that already exists count as AccessDenied, and a name with * or ?
// (ERROR_INVALID_NAME) counts as a bad path.
FileCause CauseOfError(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return FileCause::None;
    case ERROR_FILE_NOT_FOUND:
      return FileCause::NotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_PARAMETER:
      return FileCause::BadPath;
    case ERROR_TOO_MANY_OPEN_FILES:
      return FileCause::TooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_CANNOT_MAKE:
      return FileCause::AccessDenied;
    case ERROR_INVALID_HANDLE:
      return FileCause::InvalidFile;
    case ERROR_CURRENT_DIRECTORY:
      return FileCause::RemoveCurrentDir;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK:
      return FileCause::BadSeek;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
      return FileCause::HardwareIO;
    case ERROR_SHARING_VIOLATION:
      return FileCause::SharingViolation;
    case ERROR_LOCK_VIOLATION:
      return FileCause::LockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_QUOTA_EXCEEDED:
      return FileCause::DiskFull;
    case ERROR_HANDLE_EOF:
      return FileCause::EndOfFile;
    case ERROR_DIR_NOT_EMPTY:
      return FileCause::FolderInTheWay;
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_STOPPED_ON_SYMLINK:
      return FileCause::LinkInPath;
    default:
      return FileCause::Generic;
  }
}

// Only fills the caller's FileError when one was passed, so a null pointer lets a caller ignore
// the details.
void SetError(FileError* error, FileCause cause, const WString& path) {
  if (!error) return;
  error->cause = cause;
  error->path = path;
}

void SetCodeError(FileError* error, DWORD code, const WString& path) { SetError(error, CauseOfError(code), path); }

// Joins the two 32-bit halves, high word first; ToFiletime splits them the same way, so a value
// round-trips unchanged.
FileTime FromFiletime(const FILETIME& time) {
  return (static_cast<FileTime>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME ToFiletime(FileTime time) {
  FILETIME out;
  out.dwLowDateTime = static_cast<DWORD>(time);
  out.dwHighDateTime = static_cast<DWORD>(time >> 32);
  return out;
}

// A zero time passes a null pointer, which leaves that time of the file as it is, so callers set
// only the times they hold.
bool SetHandleTimes(HANDLE handle, const FileTimes& times) {
  const FILETIME creation = ToFiletime(times.creation), access = ToFiletime(times.lastAccess),
                 write = ToFiletime(times.lastWrite);
  return SetFileTime(handle, times.creation ? &creation : nullptr, times.lastAccess ? &access : nullptr,
                     times.lastWrite ? &write : nullptr);
}

bool IsNameSurrogate(DWORD tag) { return IsReparseTagNameSurrogate(tag); }

// The low 16 bits are the Win32 attribute word as is. kLinkTypeHigh is added only for reparse
// points whose tag is a name surrogate, so other reparse points read as ordinary items.
uint32_t AttributesOf(DWORD attributes, DWORD reparseTag) {
  uint32_t word = attributes & 0xFFFFu;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsNameSurrogate(reparseTag)) word |= kLinkTypeHigh;
  return word;
}

bool ApplyAttributes(HANDLE handle, uint32_t attributes) {
  constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  FILE_BASIC_INFO basic{};  // zero times: left as they are
  // Keeps only the item's own directory bit, drops every other current bit, and takes the five
  // settable bits from the request. Example: a folder asked for HIDDEN gets DIRECTORY|HIDDEN.
  basic.FileAttributes = (info.dwFileAttributes & ~kSettable & FILE_ATTRIBUTE_DIRECTORY) | (attributes & kSettable);
  // A zero attribute word in FILE_BASIC_INFO means leave unchanged, so an item that should have no
  // bits gets NORMAL instead.
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

// A failed query reads as not read-only.
bool IsReadOnlyHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
}

// Opens only to read attributes and shares every mode, so an item held open elsewhere can still be
// described. Backup semantics let folders open, and noFollow opens a link itself rather than its
// target.
HANDLE OpenToDescribe(const std::wstring& longPath, bool noFollow) {
  return CreateFileW(longPath.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
}

// Zero stands for no tag, both when the query fails and when the item is no reparse point.
DWORD ReparseTagOf(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) return 0;
  return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? info.ReparseTag : 0;
}

bool Describe(HANDLE handle, FindData& out) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  const DWORD tag = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? ReparseTagOf(handle) : 0;
  out.attributes = AttributesOf(info.dwFileAttributes, tag);
  const bool folder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  // A folder's size is reported as 0 whatever the system gives.
  out.size = folder ? 0 : (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out.times.creation = FromFiletime(info.ftCreationTime);
  out.times.lastAccess = FromFiletime(info.ftLastAccessTime);
  out.times.lastWrite = FromFiletime(info.ftLastWriteTime);
  // Pairs the volume serial with the 64-bit file index, so two paths to the same item give equal
  // ids.
  out.id = FileId{info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

namespace {

// The reparse data of symbolic links and junctions (the layout of the
// file system's REPARSE_DATA_BUFFER, which the user-mode headers lack).
struct ReparseData {
  // Offsets and lengths below are in bytes and count from the start of the path buffer that
  // follows this head.
  DWORD tag;
  WORD dataLength;
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
};

}  // namespace

// Reads the target of a symbolic link or junction as native text. Other tags, a reply shorter than
// the head, names past the bytes returned, or an empty target give false.
bool ReadReparseTarget(HANDLE handle, std::string& target) {
  std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(), static_cast<DWORD>(buffer.size()),
                       &got, nullptr) ||
      got < sizeof(ReparseData)) {
    return false;
  }
  ReparseData head;
  // Copied rather than cast, so the head is read without aliasing the byte buffer.
  std::copy_n(buffer.data(), sizeof head, reinterpret_cast<unsigned char*>(&head));
  size_t pathStart;
  if (head.tag == IO_REPARSE_TAG_SYMLINK) {
    pathStart = sizeof(ReparseData) + sizeof(DWORD);  // a flags word follows
  } else if (head.tag == IO_REPARSE_TAG_MOUNT_POINT) {
    pathStart = sizeof(ReparseData);
  } else {
    return false;
  }
  // The print name is the path as the user gave it; the substitute name the
  // native one ("\??\C:\x"), used when there is no print name.
  WORD offset = head.printLength ? head.printOffset : head.substituteOffset;
  WORD length = head.printLength ? head.printLength : head.substituteLength;
  // Example: a link's paths start at 20, the 16-byte head plus the flags word. An offset of 0 and
  // a length of 12 then need at least 32 bytes returned.
  if (pathStart + offset + length > got) return false;
  std::wstring text(length / sizeof(wchar_t), L'\0');
  std::copy_n(buffer.data() + pathStart + offset, length, reinterpret_cast<unsigned char*>(text.data()));
  if (!head.printLength && text.rfind(L"\\??\\", 0) == 0) text.erase(0, 4);
  target = ToNative(FromWide(text));
  return !target.empty();
}

}  // namespace win

// The invalid marker is checked first so it never counts as a link. A link is any word whose bits
// under kTypeMask equal those of kLinkTypeHigh.
bool IsLinkAttributes(uint32_t attributes) {
  return attributes != kInvalidAttributes && (attributes & win::kTypeMask) == (win::kLinkTypeHigh & win::kTypeMask);
}

// Devices, FIFOs and sockets are never met in a Windows folder, but a set
// made on POSIX records them in the high half.
bool IsSpecialAttributes(uint32_t attributes) {
  if (attributes == kInvalidAttributes) return false;
  // Takes the POSIX file-type nibble from the high half. Example: a high half of 0x2190 gives
  // 0x2000, a character device. 0x1000 is a FIFO, 0x6000 a block device and 0xC000 a socket.
  const uint32_t type = (attributes >> 16) & 0xF000u;
  return type == 0x1000u || type == 0x2000u || type == 0x6000u || type == 0xC000u;
}

}  // namespace pellum::platform
