// Looking up one path and listing a folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/posix_internal.h"

namespace pellum::platform {

bool FindPath(const WString& path, FindData& out, LinkMode mode) {
  std::string native;
  if (!posix::NativePath(path, native)) return false;
  const std::string name = posix::LastComponent(native);
  FindData found;
  uint32_t st_mode = 0;
  const int flags = mode == LinkMode::NoFollow ? AT_SYMLINK_NOFOLLOW : 0;
  if (!posix::Describe(AT_FDCWD, native.c_str(), flags, name, found, st_mode)) return false;
  if (posix::IsSpecialMode(st_mode)) {
    errno = ENOENT;
    return false;
  }
  found.name = FromNative(name);
  out = std::move(found);
  return true;
}

namespace {

DIR* AsDir(void* handle) { return static_cast<DIR*>(handle); }

// File kind of a directory entry as far as d_type tells it (0 when unknown).
uint32_t ModeOfType(unsigned char type) {
  switch (type) {
    case DT_REG: return S_IFREG;
    case DT_DIR: return S_IFDIR;
    case DT_LNK: return S_IFLNK;
    case DT_FIFO: return S_IFIFO;
    case DT_SOCK: return S_IFSOCK;
    case DT_CHR: return S_IFCHR;
    case DT_BLK: return S_IFBLK;
    default: return 0;
  }
}

// Opens a folder for listing without moving its last-access time: a backup
// lists every folder before it records it, and a listing that counted as an
// access would store the run's own time instead of the user's. The system
// allows that only to the folder's owner (or a privileged process); anyone
// else lists it the ordinary way.
int OpenForListing(const char* native, int flags) {
  const int fd = open(native, flags | O_NOATIME);
  if (fd >= 0 || errno != EPERM) return fd;
  return open(native, flags);
}

}  // namespace

CFolderListing::~CFolderListing() { Close(); }

bool CFolderListing::Open(const WString& folder) {
  Close();
  std::string native;
  if (!posix::NativePath(folder, native)) return false;
  return Adopt(OpenForListing(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), native);
}

bool CFolderListing::OpenListed(const WString& folder, const FileId& listed, bool* changed) {
  Close();
  if (changed) *changed = false;
  std::string native;
  if (!posix::NativePath(folder, native)) return false;
  const int fd = OpenForListing(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A link or a file in the folder's place: swapped since the listing.
    if (changed) *changed = errno == ELOOP || errno == ENOTDIR;
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || posix::IdOf(st) != listed) {
    close(fd);
    if (changed) *changed = true;
    return false;
  }
  return Adopt(fd, native);
}

bool CFolderListing::Adopt(int fd, const std::string& native) {
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return false;
  }
  m_handle = dir;
  m_folder = native;
  return true;
}

bool CFolderListing::Next(FindData& out) {
  if (!m_handle) return false;
  DIR* dir = AsDir(m_handle);
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) return false;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const uint32_t typeMode = ModeOfType(entry->d_type);
    if (typeMode != 0 && posix::IsSpecialMode(typeMode)) continue;

    FindData found;
    uint32_t mode = 0;
    if (!posix::Describe(dirfd(dir), name, AT_SYMLINK_NOFOLLOW, name, found, mode)) {
      if (errno == ENOENT || typeMode == 0) continue;  // gone meanwhile, or nothing known
      // Listed but not describable (a folder without search permission):
      // report what the listing itself knows.
      found = FindData{};
      found.attributes = posix::AttributesOf(typeMode | S_IWUSR, name);
      mode = typeMode;
    }
    if (posix::IsSpecialMode(mode)) continue;
    found.name = FromNative(name);
    out = std::move(found);
    return true;
  }
}

void CFolderListing::Close() {
  if (m_handle) closedir(AsDir(m_handle));
  m_handle = nullptr;
  m_folder.clear();
}

}  // namespace pellum::platform
