// CFile: one open file with a share mode emulated by flock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <string>
#include <utility>

#include "platform/posix_internal.h"

namespace pellum::platform {
namespace {

int AccessFlags(Access access) {
  switch (access) {
    case Access::Read: return O_RDONLY;
    case Access::Write: return O_WRONLY;
    case Access::ReadWrite: return O_RDWR;
  }
  return O_RDONLY;
}

// Opens the file; created tells whether this call made it. O_NONBLOCK keeps
// a FIFO that took the place of a file from blocking the open; it is cleared
// once the file is known to be a regular one. A file this call creates
// (O_EXCL) is a new regular file, so that open goes without it. New files
// are owner-only: a set or profile written by root never lands readable by
// everyone.
int OpenNative(int dirfd, const std::string& path, Access access, Disposition disposition, bool noFollow,
               bool& created) {
  const int blocking = AccessFlags(access) | O_CLOEXEC | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0);
  const int base = blocking | O_NONBLOCK;
  created = false;
  if (disposition == Disposition::OpenExisting) return openat(dirfd, path.c_str(), base);
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = openat(dirfd, path.c_str(), blocking | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
      created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
    const int existing = openat(dirfd, path.c_str(), base);
    if (existing >= 0 || errno != ENOENT) return existing;
    // Removed between the two opens: try again.
  }
  return -1;
}

// errno of an open that met a link where O_NOFOLLOW forbids one.
FileCause CauseOfOpen(int err, bool noFollow) {
  if (noFollow && err == ELOOP) return FileCause::LinkInPath;
  return posix::CauseOfErrno(err);
}

bool CloseFd(int fd) {
  // Linux releases the descriptor even when close reports an error: never retry.
  return close(fd) == 0;
}

}  // namespace

CFile::~CFile() { Close(); }

bool CFile::IsOpen() const { return m_fd >= 0; }

CFile::CFile(CFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_path(std::move(other.m_path)),
      m_lastError(other.m_lastError),
      m_tap(std::exchange(other.m_tap, nullptr)) {}

CFile& CFile::operator=(CFile&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
    m_path = std::move(other.m_path);
    m_lastError = other.m_lastError;
    m_tap = std::exchange(other.m_tap, nullptr);
  }
  return *this;
}

bool CFile::Open(const WString& path, Access access, Disposition disposition, Share share,
                 FileError* error, LinkMode link) {
  Close();
  std::string native;
  if (!posix::NativePath(path, native)) {
    posix::SetErrnoError(error, errno, path);
    return false;
  }
  return OpenAt(AT_FDCWD, path, native, access, disposition, share, link == LinkMode::NoFollow, error);
}

bool CFile::OpenIn(const CFolderHandle& folder, const WString& name, Access access, Disposition disposition,
                   Share share, FileError* error) {
  Close();
  const WString path = folder.PathOf(name);
  std::string native;
  if (!posix::NativeName(name, native)) {
    posix::SetErrnoError(error, errno, path);
    return false;
  }
  return OpenAt(folder.m_fd, path, native, access, disposition, share, true, error);
}

namespace {

// An unnamed file is named through its /proc/self/fd link (linkat with
// AT_EMPTY_PATH needs a privilege); without /proc no file is made unnamed,
// nor after a naming failed for any other reason than a taken name (a
// policy that forbids it fails one file, not every one).
std::atomic<bool> g_namingFailed{false};

bool CanNameUnnamedFiles() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can && !g_namingFailed.load(std::memory_order_relaxed);
}

}  // namespace

bool CFile::OpenUnnamedIn(const CFolderHandle& folder, const WString& name, FileError* error) {
  Close();
  const WString path = folder.PathOf(name);
#if defined(O_TMPFILE)
  if (folder.m_fd >= 0 && CanNameUnnamedFiles()) {
    const int fd = openat(folder.m_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      m_fd = fd;
      m_path = path;
      m_lastError = FileCause::None;
      return true;
    }
    posix::SetErrnoError(error, errno, path);
    return false;
  }
#endif
  posix::SetError(error, FileCause::Generic, path);
  return false;
}

bool CFile::LinkInto(const CFolderHandle& folder, const WString& name, bool& nameTaken, FileError* error) {
  nameTaken = false;
  std::string native;
  if (m_fd < 0 || folder.m_fd < 0 || !posix::NativeName(name, native)) {
    posix::SetErrnoError(error, m_fd < 0 || folder.m_fd < 0 ? EBADF : errno, folder.PathOf(name));
    return false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
  if (linkat(AT_FDCWD, self.c_str(), folder.m_fd, native.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  const int err = errno;
  nameTaken = err == EEXIST;
  if (!nameTaken) g_namingFailed.store(true, std::memory_order_relaxed);
  posix::SetErrnoError(error, err, folder.PathOf(name));
  return false;
}

bool CFile::OpenListed(const WString& path, const FileId& listed, LinkMode mode, FileError* error) {
  Close();
  std::string native;
  if (!posix::NativePath(path, native)) {
    posix::SetErrnoError(error, errno, path);
    return false;
  }
  if (!OpenAt(AT_FDCWD, path, native, Access::Read, Disposition::OpenExisting, Share::None,
              mode == LinkMode::NoFollow, error)) {
    // A link where a file was listed: the file was swapped after the listing.
    if (error && error->cause == FileCause::LinkInPath) error->cause = FileCause::Changed;
    return false;
  }
  struct stat st {};
  if (fstat(m_fd, &st) != 0 || posix::IdOf(st) != listed) {
    Close();
    posix::SetError(error, FileCause::Changed, path);
    return false;
  }
  return true;
}

bool CFile::OpenAt(int dirfd, const WString& path, const std::string& native, Access access,
                   Disposition disposition, Share share, bool noFollow, FileError* error) {
  bool created = false;
  const int fd = OpenNative(dirfd, native, access, disposition, noFollow, created);
  if (fd < 0) {
    posix::SetError(error, CauseOfOpen(errno, noFollow), path);
    return false;
  }
  const auto fail = [&](FileCause cause) {
    CloseFd(fd);
    posix::SetError(error, cause, path);
    return false;
  };

  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(posix::CauseOfErrno(errno));
  // Only regular files are opened as files: a folder in the way is named as
  // such, anything else (a device, a FIFO) is refused.
  if (S_ISDIR(st.st_mode)) return fail(FileCause::FolderInTheWay);
  if (!S_ISREG(st.st_mode)) return fail(FileCause::AccessDenied);
  // A file whose owner may not write it is not written, whatever our privileges.
  const bool writes = access != Access::Read || disposition == Disposition::CreateAlways;
  if (!created && writes && !(st.st_mode & S_IWUSR)) {
    return fail(FileCause::AccessDenied);
  }
  if (!created) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      return fail(posix::CauseOfErrno(errno));
    }
  }

  if (share != Share::ReadWrite) {
    const int operation = (share == Share::None ? LOCK_EX : LOCK_SH) | LOCK_NB;
    int result;
    do {
      result = flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      if (errno == EWOULDBLOCK) return fail(FileCause::SharingViolation);
      // File systems without flock: go on unlocked rather than refuse every file.
      if (errno != ENOLCK && errno != EOPNOTSUPP && errno != ENOTSUP) {
        return fail(posix::CauseOfErrno(errno));
      }
    }
  }
  if (created && share != Share::ReadWrite) {
    struct stat named {};
    if (fstatat(dirfd, native.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        posix::IdOf(named) != posix::IdOf(st)) {
      return fail(FileCause::SharingViolation);
    }
  }
  // Truncate only once the lock is ours: a file someone holds is never cut.
  if (disposition == Disposition::CreateAlways && !created && st.st_size != 0 &&
      ftruncate(fd, 0) != 0) {
    return fail(posix::CauseOfErrno(errno));
  }
  m_fd = fd;
  m_path = path;
  m_lastError = FileCause::None;
  return true;
}

bool CFile::Failed(int err) {
  m_lastError = posix::CauseOfErrno(err);
  if (m_lastError == FileCause::None) m_lastError = FileCause::Generic;
  return false;
}

int64_t CFile::Read(void* buffer, size_t size) {
  if (m_fd < 0) return -1;
  auto* out = static_cast<unsigned char*>(buffer);
  size_t total = 0;
  while (total < size) {
    const size_t chunk = std::min<size_t>(size - total, SSIZE_MAX);
    const ssize_t got = read(m_fd, out + total, chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(total);
}

bool CFile::ReadExact(void* buffer, size_t size) {
  const int64_t got = Read(buffer, size);
  return got >= 0 && static_cast<uint64_t>(got) == size;
}

bool CFile::ReadExactAt(uint64_t offset, void* buffer, size_t size) const {
  if (m_fd < 0) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  size_t total = 0;
  while (total < size) {
    const size_t chunk = std::min<size_t>(size - total, SSIZE_MAX);
    const ssize_t got = pread(m_fd, out + total, chunk, static_cast<off_t>(offset + total));
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return false;
    total += static_cast<size_t>(got);
  }
  return true;
}

bool CFile::Write(const void* buffer, size_t size) {
  if (m_fd < 0) return false;
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t total = 0;
  while (total < size) {
    const size_t chunk = std::min<size_t>(size - total, SSIZE_MAX);
    const ssize_t put = write(m_fd, in + total, chunk);
    if (put < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      if (m_tap) m_tap->Moved();
      return Failed(err);
    }
    if (put == 0) {
      if (m_tap) m_tap->Moved();
      errno = ENOSPC;
      return Failed(errno);
    }
    total += static_cast<size_t>(put);
  }
  if (m_tap) m_tap->Written(buffer, size);
  return true;
}

bool CFile::Seek(int64_t offset, SeekOrigin origin) {
  if (m_fd < 0) return false;
  const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
  if (m_tap) m_tap->Moved();
  return lseek(m_fd, static_cast<off_t>(offset), whence) >= 0;
}

int64_t CFile::Position() const {
  if (m_fd < 0) return -1;
  return lseek(m_fd, 0, SEEK_CUR);
}

int64_t CFile::Length() const {
  if (m_fd < 0) return -1;
  struct stat st {};
  if (fstat(m_fd, &st) != 0) return -1;
  return st.st_size;
}

bool CFile::Sync() { return m_fd >= 0 && (fsync(m_fd) == 0 || Failed(errno)); }

bool CFile::StartWriteback(uint64_t offset, uint64_t length) {
#if defined(__linux__)
  return m_fd >= 0 && sync_file_range(m_fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                                      SYNC_FILE_RANGE_WRITE) == 0;
#else
  (void)offset;
  (void)length;
  return false;
#endif
}

bool CFile::SetTimes(const FileTimes& times) {
  if (m_fd < 0) return false;
  timespec pair[2];
  posix::ToTimespecPair(times, pair);
  return futimens(m_fd, pair) == 0;
}

bool CFile::SetAttributes(uint32_t attributes) {
  if (m_fd < 0) return false;
  // Permission bits given whole do not depend on the file's present mode.
  if ((attributes >> 16) != 0) return fchmod(m_fd, posix::ModeForAttributes(0, attributes)) == 0;
  struct stat st {};
  if (fstat(m_fd, &st) != 0) return false;
  return fchmod(m_fd, posix::ModeForAttributes(st.st_mode, attributes)) == 0;
}

bool CFile::GetTimes(FileTimes& times) const {
  if (m_fd < 0) return false;
  FindData found;
  uint32_t mode = 0;
  if (!posix::Describe(m_fd, "", AT_EMPTY_PATH, std::string(), found, mode)) return false;
  times = found.times;
  return true;
}

bool CFile::Close() {
  if (m_fd < 0) return true;
  return CloseFd(std::exchange(m_fd, -1)) || Failed(errno);
}

}  // namespace pellum::platform
