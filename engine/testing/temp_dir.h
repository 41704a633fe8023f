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

// Writes a file with the given bytes, creating its folders.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
// Reads a whole file.
std::string ReadFile(const std::filesystem::path& path);
// Whether this machine lets the tests make symbolic links (Wine makes none;
// Windows only with developer mode). Tests whose trees hold links skip
// without them.
bool CanMakeLinks();
#define TARNWELL_SKIP_WITHOUT_LINKS() \
  if (!tarnwell_testing::CanMakeLinks()) GTEST_SKIP() << "needs symbolic links, which this system cannot make"

// UTF-16 <-> UTF-8 through the platform seam (test convenience).
std::u16string U16(const std::string& utf8);
std::string U8(const std::u16string& utf16);

}  // namespace tarnwell_testing
