// What the file system says about one file: statx data turned into the
// engine's attribute word, size and FILETIMEs.
#include <fcntl.h>
#include <sys/stat.h>

#include <sys/sysmacros.h>

#include <cerrno>

#include "platform/posix_internal.h"

namespace pellum::platform {
namespace posix {
namespace {

// Both timestamp forms hold seconds and nanoseconds since the Unix epoch, which ToFileTime
// converts.
FileTime FromStatx(const statx_timestamp& t) { return ToFileTime(t.tv_sec, t.tv_nsec); }

FileTime FromTimespec(const timespec& t) { return ToFileTime(t.tv_sec, t.tv_nsec); }

void Fill(uint32_t mode, uint64_t size, const std::string& name, FindData& out) {
  out.attributes = AttributesOf(mode, name);
  // Folders always report size 0.
  out.size = S_ISDIR(mode) ? 0 : size;
}

}  // namespace

std::string LastComponent(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  const size_t slash = path.rfind('/', end == 0 ? 0 : end - 1);
  const size_t begin = (slash == std::string::npos || end == 0) ? 0 : slash + 1;
  return end == 0 ? std::string() : path.substr(begin, end - begin);
}

uint32_t AttributesOf(uint32_t mode, const std::string& name) {
  // The low 16 bits of st_mode go into the high half, which IsLinkAttributes, IsSpecialAttributes
  // and ModeForAttributes read back. A 0100644 regular file gives 0x81A4 << 16.
  uint32_t attributes = (mode & 0xFFFFu) << 16;
  if (S_ISDIR(mode)) attributes |= kAttrDirectory;
  if (S_ISREG(mode)) attributes |= kAttrArchive;
  // A link is never marked read-only.
  if (!S_ISLNK(mode) && !(mode & S_IWUSR)) attributes |= kAttrReadOnly;
  // A name starting with a dot is hidden, except "." and "..".
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attributes |= kAttrHidden;
  return attributes;
}

FileId IdOf(const struct stat& st) {
  return FileId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

mode_t ModeForAttributes(mode_t current, uint32_t attributes) {
  constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
  mode_t mode = current & 07777;
  const uint32_t stored = attributes >> 16;
  // A stored mode replaces all twelve permission bits. Setting read-only clears all three write
  // bits, so 0664 becomes 0444, while clearing it adds only the owner write bit.
  if (stored != 0) {
    mode = stored & 07777;
  } else if (attributes & kAttrReadOnly) {
    mode &= ~kWriteBits;
  } else {
    mode |= S_IWUSR;
  }
  return mode;
}

bool IsSpecialMode(uint32_t mode) {
  return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

bool Describe(int dirfd, const char* path, int flags, const std::string& name, FindData& out,
              uint32_t& mode) {
  struct statx sx {};
  // Birth time is requested, but a file system may not supply it, so stx_mask is checked below.
  const unsigned int wanted = STATX_BASIC_STATS | STATX_BTIME;
  if (statx(dirfd, path, flags, wanted, &sx) == 0) {
    mode = sx.stx_mode;
    Fill(mode, sx.stx_size, name, out);
    // makedev gives the same form as st_dev, so ids from both paths compare equal with IdOf.
    out.id = FileId{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino};
    out.times.lastAccess = FromStatx(sx.stx_atime);
    out.times.lastWrite = FromStatx(sx.stx_mtime);
    // Without a recorded birth time the last write is the best creation time.
    out.times.creation = (sx.stx_mask & STATX_BTIME) ? FromStatx(sx.stx_btime) : out.times.lastWrite;
    return true;
  }
  // Only a missing statx falls back. Errors such as ENOENT are returned as they are.
  if (errno != ENOSYS) return false;
  // Kernels without statx.
  struct stat st {};
  if (fstatat(dirfd, path, &st, flags) != 0) return false;
  mode = st.st_mode;
  Fill(mode, static_cast<uint64_t>(st.st_size), name, out);
  out.id = IdOf(st);
  out.times.lastAccess = FromTimespec(st.st_atim);
  out.times.lastWrite = FromTimespec(st.st_mtim);
  // struct stat has no birth time.
  out.times.creation = out.times.lastWrite;
  return true;
}

}  // namespace posix

bool IsLinkAttributes(uint32_t attributes) {
  // The failure value is excluded first so its high half is never read as a mode.
  return attributes != kInvalidAttributes && S_ISLNK(attributes >> 16);
}

bool IsSpecialAttributes(uint32_t attributes) {
  return attributes != kInvalidAttributes && posix::IsSpecialMode(attributes >> 16);
}

uint32_t GetAttributes(const WString& path, LinkMode mode) {
  std::string native;
  if (!posix::NativePath(path, native)) return kInvalidAttributes;
  struct stat st {};
  // Follow describes the link's target, and the other mode describes the link itself.
  const int result = mode == LinkMode::Follow ? stat(native.c_str(), &st) : lstat(native.c_str(), &st);
  if (result != 0) return kInvalidAttributes;
  // The hidden flag depends on the final component, so trailing slashes do not hide or unhide it.
  return posix::AttributesOf(st.st_mode, posix::LastComponent(native));
}

bool IsWriteProtected(const WString& path) {
  std::string native;
  if (!posix::NativePath(path, native)) return false;
  struct stat st {};
  // Only regular files whose owner write bit is clear count, which is the same test DeleteFile
  // applies.
  return lstat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
}

}  // namespace pellum::platform
