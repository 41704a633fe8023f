// Errors of the POSIX backend: errno -> cause, cause -> sentence.
#include <cerrno>

#include "platform/posix_internal.h"

namespace pellum::platform {
namespace posix {

// Maps an errno value to a cause, with several codes sharing one: EROFS, for instance, reads as
// AccessDenied, and ENOTEMPTY as FolderInTheWay. Zero gives None, and any code not listed falls to
// Generic.
FileCause CauseOfErrno(int err) {
  switch (err) {
    case 0:
      return FileCause::None;
    case ENOENT:
      return FileCause::NotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
      return FileCause::BadPath;
    case EACCES:
    case EPERM:
    case EROFS:
      return FileCause::AccessDenied;
    case EMFILE:
    case ENFILE:
      return FileCause::TooManyOpenFiles;
    case ELOOP:
      return FileCause::LinkInPath;
    case ENOTEMPTY:
    case EISDIR:
      return FileCause::FolderInTheWay;
    case ENOSPC:
    case EDQUOT:
      return FileCause::DiskFull;
    case EIO:
      return FileCause::HardwareIO;
    default:
      return FileCause::Generic;
  }
}

// A null error means the caller wants no details, so nothing is written. Otherwise both the cause
// and the path are overwritten.
void SetError(FileError* error, FileCause cause, const WString& path) {
  if (!error) return;
  error->cause = cause;
  error->path = path;
}

// Takes the errno value as an argument, so it should be read before any later call can change it.
void SetErrnoError(FileError* error, int err, const WString& path) {
  SetError(error, CauseOfErrno(err), path);
}

}  // namespace posix

}  // namespace pellum::platform
