// Path syntax of the platform: which paths are absolute, which could leave
// the folder they are joined to, and the volume a full path lies on.
#include "platform/platform.h"

namespace pellum::platform {
namespace {

#ifdef _WIN32
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// "\\?\" and "\\.\": the device prefixes, followed by a full path.
size_t DevicePrefix(std::u16string_view path) {
  if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == u'?' || path[2] == u'.') &&
      IsSeparator(path[3])) {
    return 4;
  }
  return 0;
}

// The end of "\\server\share" (or of "UNC\server\share" after a device
// prefix) and its two names; npos when the path is not a network path.
size_t NetworkRoot(std::u16string_view path, std::u16string_view& server, std::u16string_view& share) {
  size_t at;
  const size_t prefix = DevicePrefix(path);
  if (prefix != 0) {
    if (path.size() < prefix + 4 || (path.substr(prefix, 3) != u"UNC" && path.substr(prefix, 3) != u"unc") ||
        !IsSeparator(path[prefix + 3])) {
      return std::u16string_view::npos;
    }
    at = prefix + 4;
  } else {
    if (path.size() < 3 || !IsSeparator(path[0]) || !IsSeparator(path[1]) || IsSeparator(path[2])) {
      return std::u16string_view::npos;
    }
    at = 2;
  }
  size_t end = at;
  while (end < path.size() && !IsSeparator(path[end])) ++end;
  server = path.substr(at, end - at);
  if (end >= path.size()) return std::u16string_view::npos;
  size_t shareEnd = end + 1;
  while (shareEnd < path.size() && !IsSeparator(path[shareEnd])) ++shareEnd;
  share = path.substr(end + 1, shareEnd - end - 1);
  if (server.empty() || share.empty()) return std::u16string_view::npos;
  return shareEnd;
}

// The offset of a drive letter ("C:" or "\\?\C:"); npos without one.
size_t DriveLetterAt(std::u16string_view path) {
  const size_t at = DevicePrefix(path);
  if (path.size() >= at + 2 && IsLetter(path[at]) && path[at + 1] == u':') return at;
  return std::u16string_view::npos;
}
#endif

}  // namespace

#ifdef _WIN32

bool IsAbsolutePath(std::u16string_view path) {
  std::u16string_view server, share;
  if (NetworkRoot(path, server, share) != std::u16string_view::npos) return true;
  const size_t drive = DriveLetterAt(path);
  return drive != std::u16string_view::npos && path.size() > drive + 2 && IsSeparator(path[drive + 2]);
}

bool IsRootedPath(std::u16string_view path) {
  if (path.empty()) return false;
  // "\x", "\\server", "C:x", "C:\x", and any colon (a stream name "a:b").
  return IsSeparator(path.front()) || path.find(u':') != std::u16string_view::npos;
}

WString DriveNameOf(std::u16string_view fullPath) {
  std::u16string_view server, share;
  if (NetworkRoot(fullPath, server, share) != std::u16string_view::npos) {
    return WString(server) + u"-" + WString(share);
  }
  const size_t drive = DriveLetterAt(fullPath);
  if (drive != std::u16string_view::npos) return WString(1, fullPath[drive]);
  const size_t colon = fullPath.find(u':');
  return WString(colon == std::u16string_view::npos ? fullPath : fullPath.substr(0, colon));
}

std::u16string_view PathBelowVolume(std::u16string_view fullPath) {
  std::u16string_view server, share;
  size_t start = NetworkRoot(fullPath, server, share);
  if (start == std::u16string_view::npos) {
    const size_t drive = DriveLetterAt(fullPath);
    if (drive != std::u16string_view::npos) {
      start = drive + 2;
    } else {
      const size_t colon = fullPath.find(u':');
      start = colon == std::u16string_view::npos ? 0 : colon + 1;
    }
  }
  while (start < fullPath.size() && IsSeparator(fullPath[start])) ++start;
  return fullPath.substr(start);
}

#else

bool IsAbsolutePath(std::u16string_view path) { return !path.empty() && path.front() == u'/'; }

bool IsRootedPath(std::u16string_view path) { return IsAbsolutePath(path); }

WString DriveNameOf(std::u16string_view fullPath) {
  if (IsAbsolutePath(fullPath)) return u"root";
  const size_t colon = fullPath.find(u':');
  return WString(colon == std::u16string_view::npos ? fullPath : fullPath.substr(0, colon));
}

std::u16string_view PathBelowVolume(std::u16string_view fullPath) {
  size_t start = 0;
  if (!IsAbsolutePath(fullPath)) {
    const size_t colon = fullPath.find(u':');
    if (colon != std::u16string_view::npos) start = colon + 1;
  }
  while (start < fullPath.size() && fullPath[start] == u'/') ++start;
  return fullPath.substr(start);
}

#endif

}  // namespace pellum::platform
