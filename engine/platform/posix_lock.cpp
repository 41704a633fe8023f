// CLockFile: an exclusive flock on a lock file, taken without waiting.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/posix_internal.h"

namespace pellum::platform {

CLockFile::~CLockFile() { Release(); }

bool CLockFile::Held() const { return m_fd >= 0; }

void CLockFile::Release() {
  // Closing the last descriptor releases the lock.
  if (m_fd >= 0) close(std::exchange(m_fd, -1));
}

bool CLockFile::Acquire(const WString& path, FileError* error) {
  Release();
  std::string native;
  if (!posix::NativePath(path, native)) {
    posix::SetErrnoError(error, errno, path);
    return false;
  }
  // The lock file may have been removed (its profile deleted) between our
  // open and our lock: then lock the file that is there now.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = open(native.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
    if (fd < 0) {
      posix::SetErrnoError(error, errno, path);
      return false;
    }
    struct stat held {};
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      close(fd);
      posix::SetError(error, FileCause::AccessDenied, path);
      return false;
    }
    int result;
    do {
      result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      const int err = errno;
      close(fd);
      posix::SetError(error, err == EWOULDBLOCK ? FileCause::SharingViolation : posix::CauseOfErrno(err), path);
      return false;
    }
    struct stat now {};
    if (lstat(native.c_str(), &now) == 0 && posix::IdOf(now) == posix::IdOf(held)) {
      m_fd = fd;
      return true;
    }
    close(fd);
  }
  posix::SetError(error, FileCause::SharingViolation, path);
  return false;
}

}  // namespace pellum::platform
