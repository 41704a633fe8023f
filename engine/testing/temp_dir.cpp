/*
 * Test file helpers. TempDir makes a folder with a unique name and removes it in its destructor
 * through RemoveTree. RemoveTree adds owner permissions to every item before deleting. There are
 * also whole-file read and write helpers. TryMakeLink makes a symbolic link and reports whether it
 * really exists. CanMakeLinks caches one such probe for the process. U16 and U8 pass text through
 * the platform conversions.
 */
#include "testing/temp_dir.h"

#include "platform/platform.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace tarnwell_testing {

TempDir::TempDir(const std::string& tag) {
#ifdef _WIN32
  // No mkdtemp: a random name, taken only when this call created it.
  std::random_device random;
  // create_directory returns false for a name that already exists, so a folder made by anyone else
  // is never taken. The loop gives up after 100 tries.
  for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / ("tarnwell-" + tag + "-" + std::to_string(random()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) m_path = candidate;
  }
  if (m_path.empty()) throw std::runtime_error("cannot make a temporary folder");
#else
  std::string pattern = (fs::temp_directory_path() / ("tarnwell-" + tag + "-XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp replaces the trailing XXXXXX in place, so it needs this writable, NUL-terminated copy.
  if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  m_path = buffer.data();
#endif
}

TempDir::~TempDir() {
  // Destructors must not throw: a filesystem_error from remove_all is swallowed here.
  try {
    RemoveTree(m_path);
  } catch (const fs::filesystem_error&) {
    // What cannot be removed stays in the temporary folder.
  }
}

void RemoveTree(const fs::path& path) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Links are skipped so that permissions of their targets, possibly outside the tree, are never
    // changed.
    if (it->is_symlink()) continue;
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The root gets owner permissions as well, so its entries can be removed.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened yields an empty string rather than an exception.
  s << in.rdbuf();
  return s.str();
}

bool TryMakeLink(const std::string& target, const fs::path& link, bool folder) {
#ifdef _WIN32
  // The C++ library makes no links on Windows: the system's call, unprivileged
  // where developer mode allows it. Targets take the system's separator.
  std::wstring text = fs::path(target).wstring();
  for (wchar_t& c : text) c = c == L'/' ? L'\\' : c;
  const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (!CreateSymbolicLinkW(link.wstring().c_str(), text.c_str(), flags)) return false;
  // Reads the link back, since creation can report success without making one.
  const DWORD attributes = GetFileAttributesW(link.wstring().c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  // POSIX systems always can: a failure is the test's and throws.
  if (folder) {
    fs::create_directory_symlink(target, link);
  } else {
    fs::create_symlink(target, link);
  }
  return true;
#endif
}

bool CanMakeLinks() {
  // The static is initialized once per process, even with concurrent callers. The probe folder is
  // removed when the lambda ends.
  static const bool can = [] {
    TempDir dir("links");
    return TryMakeLink("target", dir / "link");
  }();
  return can;
}

std::u16string U16(const std::string& utf8) { return pellum::platform::FromNative(utf8); }
std::string U8(const std::u16string& utf16) { return pellum::platform::ToNative(utf16); }

}  // namespace tarnwell_testing
