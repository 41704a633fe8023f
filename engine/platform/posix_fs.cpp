// Folders, deletion, renames, links and permissions of paths.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix_internal.h"

namespace pellum::platform {
namespace {

// Runs a system call on the native form of path, filling *error on failure.
template <typename Call>
bool OnPath(const WString& path, FileError* error, Call call) {
  // NativePath fails with errno set to EINVAL for a path holding a NUL unit, so one SetErrnoError
  // call reports both a failed conversion and a failed call. Any lambda passed here must leave
  // errno set whenever it returns false.
  std::string native;
  if (!posix::NativePath(path, native) || !call(native)) {
    posix::SetErrnoError(error, errno, path);
    return false;
  }
  return true;
}

}  // namespace

// Unlike the FileError variants, this only returns false on failure and leaves errno from the step
// that failed.
bool SetAttributes(const WString& path, uint32_t attributes) {
  std::string native;
  if (!posix::NativePath(path, native)) return false;
  struct stat st {};
  if (lstat(native.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return true;  // a link has no permissions of its own
  // The current permission bits are kept unless the attribute word changes them. For example,
  // clearing read-only on a 0444 file with no stored mode in the high half gives 0644.
  return chmod(native.c_str(), posix::ModeForAttributes(st.st_mode, attributes)) == 0;
}

bool PathExists(const WString& path) {
  std::string native;
  struct stat st {};
  // lstat is used, so a dangling link still counts as existing.
  return posix::NativePath(path, native) && lstat(native.c_str(), &st) == 0;
}

bool IsFolder(const WString& path) {
  std::string native;
  struct stat st {};
  // stat follows links, so a link to a folder is reported as a folder.
  return posix::NativePath(path, native) && stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateFolder(const WString& path, FileError* error) {
  return OnPath(path, error, [](const std::string& native) {
    // An existing folder counts as success, so a repeated call succeeds. Because stat follows
    // links, a link to a folder also succeeds.
    if (mkdir(native.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st {};
    if (stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    // The failed stat has overwritten errno, so EEXIST is restored for the caller's error.
    errno = EEXIST;
    return false;
  });
}

bool CreateFolderTree(const WString& path, FileError* error) {
  return OnPath(path, error, [](const std::string& native) {
    // Create every prefix that ends just before a separator, then the whole path.
    for (size_t at = native.find('/', 1); at != std::string::npos; at = native.find('/', at + 1)) {
      // The search starts at index 1, so a leading root slash yields no empty prefix. Doubled
      // slashes are skipped. For "/x/y/z" the prefixes are "/x" and "/x/y", and the last step
      // creates "/x/y/z".
      if (native[at - 1] == '/') continue;
      const std::string prefix = native.substr(0, at);
      // With a trailing slash, as in "/a/b/", the last prefix is "/a/b" itself. The final mkdir
      // then gets EEXIST, and the stat check below accepts it.
      if (mkdir(prefix.c_str(), 0777) == 0 || errno == EEXIST) continue;
      // Other errors, such as EACCES on a parent that already exists, are forgiven when the prefix
      // is already a folder. errno is saved first because stat would overwrite it.
      const int err = errno;
      struct stat st {};
      if (stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      errno = err;
      return false;
    }
    if (mkdir(native.c_str(), 0777) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st {};
    if (stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    errno = EEXIST;
    return false;
  });
}

bool DeleteFile(const WString& path, FileError* error) {
  return OnPath(path, error, [](const std::string& native) {
    struct stat st {};
    if (lstat(native.c_str(), &st) != 0) return false;
    // Read-only means read-only, also for a privileged caller.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR)) {
      errno = EACCES;
      return false;
    }
    return unlink(native.c_str()) == 0;
  });
}

bool DeleteFolder(const WString& path, FileError* error) {
  // rmdir removes only an empty folder. For a non-empty one its errno goes through SetErrnoError.
  return OnPath(path, error, [](const std::string& native) { return rmdir(native.c_str()) == 0; });
}

bool RenameFile(const WString& from, const WString& to, FileError* error) {
  std::string target;
  // The destination is converted before OnPath, so a bad destination is reported against `to`
  // rather than `from`.
  if (!posix::NativePath(to, target)) {
    posix::SetErrnoError(error, errno, to);
    return false;
  }
  return OnPath(from, error, [&](const std::string& native) {
    // rename replaces an existing destination file in one step.
    return rename(native.c_str(), target.c_str()) == 0;
  });
}

bool SyncFolder(const WString& path) {
  std::string native;
  if (!posix::NativePath(path, native)) return false;
  // O_DIRECTORY makes the open fail for anything but a folder.
  const int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Some file systems cannot sync a folder; there is nothing more to do there.
  const bool synced = fsync(fd) == 0 || errno == EINVAL || errno == EOPNOTSUPP;
  close(fd);
  return synced;
}

bool ReadLinkTarget(const WString& path, std::string& target) {
  std::string native;
  if (!posix::NativePath(path, native)) return false;
  std::vector<char> buffer(256);
  for (;;) {
    // readlink adds no NUL and silently truncates, so a result that fills the buffer may be cut.
    // The buffer doubles (256, 512, ...) until the length is smaller than the buffer.
    const ssize_t length = readlink(native.c_str(), buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<size_t>(length) < buffer.size()) {
      target.assign(buffer.data(), static_cast<size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool CreateLink(const WString& path, const std::string& target, FileError* error) {
  return OnPath(path, error, [&](const std::string& native) {
    // symlink takes a C string, so an empty target or one holding NUL is refused with EINVAL,
    // reported against path.
    if (target.empty() || target.find('\0') != std::string::npos) {
      errno = EINVAL;
      return false;
    }
    // The target is stored as the link's contents and is not required to exist. native is where
    // the new link is made.
    return symlink(target.c_str(), native.c_str()) == 0;
  });
}

}  // namespace pellum::platform
