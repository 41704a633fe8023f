// The regular files below a folder (links left out), in path order, for the
// micro-benchmarks that read a corpus as the engine would meet it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <vector>

inline std::vector<std::filesystem::path> FilesBelow(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> paths;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (item.is_regular_file() && !item.is_symlink()) paths.push_back(item.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}
