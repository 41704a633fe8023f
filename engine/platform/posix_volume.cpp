// Free space of a volume and the per-user data folder.
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/posix_internal.h"

namespace pellum::platform {
namespace {

// A usable folder from the environment: set, not empty and absolute.
bool FromEnvironment(const char* name, std::string& out) {
  // Relative values and empty values are rejected.
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return false;
  out = value;
  return true;
}

std::string HomeOfUser() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 when there is no fixed limit, so 16384 bytes are used then. A failed
  // lookup yields an empty home.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/') {
    return std::string();
  }
  return found->pw_dir;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool FreeBytes(const WString& path, uint64_t& bytes) {
  std::string native;
  if (!posix::NativePath(path, native)) return false;
  struct statvfs vfs {};
  if (statvfs(native.c_str(), &vfs) != 0) return false;
  // f_bavail counts blocks available to unprivileged users, in units of f_frsize.
  bytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
  return true;
}

WString LocalAppDataFolder() {
  std::string folder;
  // XDG_DATA_HOME is used as it is, with nothing appended.
  if (FromEnvironment("XDG_DATA_HOME", folder)) return FromNative(WithoutTrailingSlash(folder));
  std::string home;
  if (!FromEnvironment("HOME", home)) home = HomeOfUser();
  if (home.empty()) return WString();
  home = WithoutTrailingSlash(home);
  // A home of "/" is cleared so the result is "/.local/share" rather than "//.local/share".
  if (home == "/") home.clear();
  return FromNative(home + "/.local/share");
}

}  // namespace pellum::platform
