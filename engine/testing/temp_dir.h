// A temporary folder that removes itself (making everything writable first,
// since the engine marks finished set files read-only).
#pragma once

#include <filesystem>
#include <string>

namespace tarnwell_testing {

class TempDir {
 public:
  explicit TempDir(const std::string& tag = "t");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

// Removes a tree, making its items writable first (Windows deletes no
// read-only file; finished sets are read-only).
void RemoveTree(const std::filesystem::path& path);
// Writes a file with the given bytes, creating its folders.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// Reads a whole file.
std::string ReadFile(const std::filesystem::path& path);
// Makes a symbolic link at `link` whose target text is `target` (a folder
// link when `folder`), where this system lets the tests make one, and says
// whether it did: the link is looked for afterwards, since some systems
// report success and make nothing (Wine). Windows without developer mode or
// privilege makes none either; on POSIX a failure throws. Trees that hold links among other items make
// them through this and leave them out where they cannot be made.
bool TryMakeLink(const std::string& target, const std::filesystem::path& link, bool folder = false);
// Whether this machine lets the tests make symbolic links.
bool CanMakeLinks();
// For tests about links themselves.
#define TARNWELL_SKIP_WITHOUT_LINKS() \
  if (!tarnwell_testing::CanMakeLinks()) GTEST_SKIP() << "about symbolic links, which this system cannot make"

// UTF-16 <-> UTF-8 through the platform seam (test convenience).
std::u16string U16(const std::string& utf8);
std::string U8(const std::u16string& utf16);

}  // namespace tarnwell_testing
