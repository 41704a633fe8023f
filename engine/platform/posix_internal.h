// Helpers shared by the POSIX backend of the platform seam. Only the
// posix_*.cpp files of this folder include this header.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace pellum::platform::posix {

// Native form of a path for a system call. False (errno = EINVAL) when the
// path holds a NUL unit, which no system call could see in full.
bool NativePath(const WString& path, std::string& out);

// Native form of one final name for an *at call: false (errno = EINVAL) for
// an empty name, ".", "..", or a name holding a separator or NUL.
bool NativeName(const WString& name, std::string& out);

// The id of a described file.
FileId IdOf(const struct stat& st);

// The permission bits an attribute word asks for, given the file's current
// st_mode: the high half when present, else the read-only rule.
mode_t ModeForAttributes(mode_t current, uint32_t attributes);

// The one mapping from errno to the causes of the file-error table.
FileCause CauseOfErrno(int err);
// Fills *error (when given) with a cause and the path.
void SetError(FileError* error, FileCause cause, const WString& path);
// Fills *error (when given) with the cause of errno value err.
void SetErrnoError(FileError* error, int err, const WString& path);

// FILETIME <-> Unix time.
FileTime ToFileTime(int64_t seconds, int64_t nanoseconds);
timespec ToTimespec(FileTime time);
// Access and write times for utimensat/futimens; a zero time is left as it is.
void ToTimespecPair(const FileTimes& times, timespec out[2]);

// The final component of a native path ("" for "/").
std::string LastComponent(const std::string& path);
// Attribute word of a file with this st_mode and final name.
uint32_t AttributesOf(uint32_t mode, const std::string& name);

// Describes dirfd/path (AT_FDCWD for a plain path) with statx. flags may hold
// AT_SYMLINK_NOFOLLOW or AT_EMPTY_PATH. The name field is left alone; mode
// receives st_mode. False with errno set on failure.
bool Describe(int dirfd, const char* path, int flags, const std::string& name, FindData& out,
              uint32_t& mode);

// True for sockets, FIFOs and devices: the file kinds no walk reports.
bool IsSpecialMode(uint32_t mode);

}  // namespace pellum::platform::posix
