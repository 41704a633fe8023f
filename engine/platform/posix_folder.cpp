// CFolderHandle: operations relative to an open folder that never follow a
// link in the name they are given.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix_internal.h"

namespace pellum::platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Opens a folder; a folder the caller may search but not list (no read
// permission) is still opened, as a path-only handle that the *at calls
// accept.
int OpenFolderAt(int dirfd, const char* path, int extra) {
  const int fd = openat(dirfd, path, kFolderFlags | extra);
  if (fd >= 0 || errno != EACCES) return fd;
  return openat(dirfd, path, O_PATH | O_DIRECTORY | O_CLOEXEC | extra);
}

// The cause of a failed open of a folder component: a link (ELOOP) or a
// non-folder (ENOTDIR) standing where a folder is wanted.
FileCause CauseOfFolderOpen(int err) {
  if (err == ELOOP) return FileCause::LinkInPath;
  return posix::CauseOfErrno(err);
}

// openat2 with every component below dirfd, none of them a link. -1 with
// errno ENOSYS when the kernel lacks openat2 (or refuses it, as some
// sandboxes do with EPERM).
int OpenBeneath(int dirfd, const std::string& relative) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = kFolderFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, dirfd, relative.c_str(), &how, sizeof how);
  if (fd >= 0) return static_cast<int>(fd);
  if (errno == EPERM) errno = ENOSYS;
  return -1;
#else
  errno = ENOSYS;
  return -1;
#endif
}

std::vector<std::string> Components(const std::string& relative) {
  std::vector<std::string> parts;
  size_t begin = 0;
  while (begin <= relative.size()) {
    size_t end = relative.find('/', begin);
    if (end == std::string::npos) end = relative.size();
    if (end > begin) parts.push_back(relative.substr(begin, end - begin));
    begin = end + 1;
  }
  return parts;
}

}  // namespace

CFolderHandle::~CFolderHandle() { Close(); }

bool CFolderHandle::IsOpen() const { return m_fd >= 0; }

CFolderHandle::CFolderHandle(CFolderHandle&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

CFolderHandle& CFolderHandle::operator=(CFolderHandle&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
  }
  return *this;
}

void CFolderHandle::Close() {
  if (m_fd >= 0) close(std::exchange(m_fd, -1));
}

WString CFolderHandle::PathOf(const WString& name) const {
  if (m_path.empty() || m_path.back() == kSeparator) return m_path + name;
  return m_path + kSeparator + name;
}

bool CFolderHandle::Open(const WString& path, LinkMode mode, FileError* error) {
  Close();
  std::string native;
  if (!posix::NativePath(path, native) || native.empty()) {
    posix::SetError(error, FileCause::BadPath, path);
    return false;
  }
  return Take(OpenFolderAt(AT_FDCWD, native.c_str(), mode == LinkMode::NoFollow ? O_NOFOLLOW : 0), path, error);
}

bool CFolderHandle::OpenChild(const CFolderHandle& parent, const WString& name, FileError* error) {
  const WString path = parent.PathOf(name);
  std::string native;
  if (!posix::NativeName(name, native)) {
    posix::SetError(error, FileCause::BadPath, path);
    return false;
  }
  return Take(OpenFolderAt(parent.m_fd, native.c_str(), O_NOFOLLOW), path, error);
}

bool CFolderHandle::OpenBelow(const CFolderHandle& root, const WString& relative, FileError* error) {
  const WString path = root.PathOf(relative);
  std::string native;
  if (!posix::NativePath(relative, native)) {
    posix::SetError(error, FileCause::BadPath, path);
    return false;
  }
  const std::vector<std::string> parts = Components(native);
  for (const std::string& part : parts) {
    if (part == "." || part == "..") {
      posix::SetError(error, FileCause::BadPath, path);
      return false;
    }
  }
  if (parts.empty()) {
    posix::SetError(error, FileCause::BadPath, path);
    return false;
  }
  int fd = OpenBeneath(root.m_fd, native);
  if (fd < 0 && (errno == ENOSYS || errno == EACCES || errno == EAGAIN)) {
    // One component at a time, each opened with O_NOFOLLOW below the last.
    fd = dup(root.m_fd);
    for (size_t i = 0; fd >= 0 && i < parts.size(); ++i) {
      const int next = OpenFolderAt(fd, parts[i].c_str(), O_NOFOLLOW);
      const int err = errno;
      close(fd);
      fd = next;
      errno = err;
    }
  }
  // openat2 reports a link met on the way as ELOOP, a link or file in
  // place of a folder as ENOTDIR or ELOOP.
  return Take(fd, path, error);
}

bool CFolderHandle::Take(int fd, const WString& path, FileError* error) {
  if (fd < 0) {
    posix::SetError(error, CauseOfFolderOpen(errno), path);
    return false;
  }
  Close();
  m_fd = fd;
  m_path = path;
  return true;
}

bool CFolderHandle::Find(const WString& name, FindData& out) const {
  std::string native;
  if (m_fd < 0 || !posix::NativeName(name, native)) return false;
  FindData found;
  uint32_t mode = 0;
  if (!posix::Describe(m_fd, native.c_str(), AT_SYMLINK_NOFOLLOW, native, found, mode)) return false;
  found.name = name;
  out = std::move(found);
  return true;
}

bool CFolderHandle::CreateFolder(const WString& name, FileError* error) const {
  std::string native;
  if (m_fd < 0 || !posix::NativeName(name, native)) {
    posix::SetError(error, FileCause::BadPath, PathOf(name));
    return false;
  }
  if (mkdirat(m_fd, native.c_str(), 0700) == 0) return true;
  int err = errno;
  if (err == EEXIST) {
    struct stat st {};
    if (fstatat(m_fd, native.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(st.st_mode)) return true;
      err = S_ISLNK(st.st_mode) ? ELOOP : EEXIST;
    }
  }
  posix::SetError(error, err == EEXIST ? FileCause::AccessDenied : CauseOfFolderOpen(err), PathOf(name));
  return false;
}

bool CFolderHandle::DeleteEntry(const WString& name, FileError* error) const {
  std::string native;
  if (m_fd < 0 || !posix::NativeName(name, native) || unlinkat(m_fd, native.c_str(), 0) != 0) {
    posix::SetErrnoError(error, errno, PathOf(name));
    return false;
  }
  return true;
}

bool CFolderHandle::DeleteFolder(const WString& name, FileError* error) const {
  std::string native;
  if (m_fd < 0 || !posix::NativeName(name, native) || unlinkat(m_fd, native.c_str(), AT_REMOVEDIR) != 0) {
    posix::SetErrnoError(error, errno, PathOf(name));
    return false;
  }
  return true;
}

bool CFolderHandle::Rename(const WString& from, const WString& to, FileError* error) const {
  std::string nativeFrom, nativeTo;
  if (m_fd < 0 || !posix::NativeName(from, nativeFrom) || !posix::NativeName(to, nativeTo) ||
      renameat(m_fd, nativeFrom.c_str(), m_fd, nativeTo.c_str()) != 0) {
    posix::SetErrnoError(error, errno, PathOf(to));
    return false;
  }
  return true;
}

bool CFolderHandle::SetTimes(const WString& name, const FileTimes& times) const {
  std::string native;
  if (m_fd < 0 || !posix::NativeName(name, native)) return false;
  timespec pair[2];
  posix::ToTimespecPair(times, pair);
  return utimensat(m_fd, native.c_str(), pair, AT_SYMLINK_NOFOLLOW) == 0;
}

bool CFolderHandle::SetAttributes(const WString& name, uint32_t attributes) const {
  std::string native;
  if (m_fd < 0 || !posix::NativeName(name, native)) return false;
  // Opened as a path only, never following a link: the mode goes to exactly
  // the entry that is there now, and a link is left alone.
  const int fd = openat(m_fd, native.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool applied = false;
  if (fstat(fd, &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      applied = true;
    } else {
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      const mode_t mode = posix::ModeForAttributes(st.st_mode, attributes);
      applied = chmod(self.c_str(), mode) == 0;
      if (!applied && errno == ENOENT) {
        // No /proc: open the entry itself (no link followed) and change it.
        const int direct = openat(m_fd, native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat again {};
        applied = direct >= 0 && fstat(direct, &again) == 0 && posix::IdOf(again) == posix::IdOf(st) &&
                  fchmod(direct, mode) == 0;
        if (direct >= 0) close(direct);
      }
    }
  }
  close(fd);
  return applied;
}

bool CFolderHandle::CreateLink(const WString& name, const std::string& target, FileError* error) const {
  std::string native;
  if (m_fd < 0 || !posix::NativeName(name, native) || target.empty() ||
      target.find('\0') != std::string::npos) {
    posix::SetError(error, FileCause::BadPath, PathOf(name));
    return false;
  }
  if (symlinkat(target.c_str(), m_fd, native.c_str()) != 0) {
    posix::SetErrnoError(error, errno, PathOf(name));
    return false;
  }
  return true;
}

bool CFolderHandle::ReadLinkTarget(const WString& name, std::string& target) const {
  std::string native;
  if (m_fd < 0 || !posix::NativeName(name, native)) return false;
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = readlinkat(m_fd, native.c_str(), buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<size_t>(length) < buffer.size()) {
      target.assign(buffer.data(), static_cast<size_t>(length));
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool CFolderHandle::DeleteUnheld(const WString& name) const {
  std::string native;
  if (m_fd < 0 || !posix::NativeName(name, native)) return false;
  const int fd = openat(m_fd, native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat held {}, named {};
  // Held while removed, so that a writer that locks it later finds it gone.
  const bool deleted = fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                       fstatat(m_fd, native.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                       posix::IdOf(named) == posix::IdOf(held) && unlinkat(m_fd, native.c_str(), 0) == 0;
  close(fd);
  return deleted;
}

bool CFolderHandle::Sync() const {
  if (m_fd < 0) return false;
  return fsync(m_fd) == 0 || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF;
}

}  // namespace pellum::platform
