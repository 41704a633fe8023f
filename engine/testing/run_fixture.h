// Support for tests that drive whole backup and restore runs: profiles on
// disk, a callback that records every message, source trees with every kind
// of item, and snapshots of a tree to compare after a restore.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pellum/pellum.h"
#include "profile/profile.h"

namespace tarnwell_testing {

// Every message of a run, in order, as tokens: P<percent>, T (remaining
// time), E (error text), B (stop question of a backup), R (of a restore).
// The counts beside the progress are kept apart, in order.
struct CallbackRecorder {
  std::vector<std::string> tokens;
  std::vector<PellumProgressCounts> counts;
  std::vector<std::u16string> remainingTexts;
  std::vector<std::u16string> errors;
  int stopAtRestoreQuery = 0;  // answer the n-th restore question with a stop
  int restoreQueries = 0;
  std::function<void()> atTen;  // runs once when progress 10 arrives (may throw)
  std::function<void()> atRestoreQuery;  // runs at every restore question

  static int32_t Callback(int32_t message, void* value, void* context);
  std::string Summary() const;  // tokens joined by blanks
};

// Writes a profile file for name with the given sources.
void SaveTestProfile(const std::u16string& name, const std::vector<std::filesystem::path>& sources,
                     const std::filesystem::path& destination, int32_t level, uint64_t marginGiB = 1,
                     int32_t method = 0);
pellum::CBackupProfile LoadTestProfile(const std::u16string& name);

// What a tree holds, keyed by path relative to its root: kind, content or
// link target, permission bits and last-write time (not for links).
struct TreeItem {
  char kind = '?';  // 'd' folder, 'f' file, 'l' link
  std::string data;
  unsigned perms = 0;
  int64_t mtime = 0;
  bool operator==(const TreeItem&) const = default;
};
using TreeSnapshot = std::map<std::string, TreeItem>;
TreeSnapshot Snapshot(const std::filesystem::path& root);
// First difference of two snapshots, empty when they are equal.
std::string FirstDifference(const TreeSnapshot& expected, const TreeSnapshot& actual);

// Sets the last-write time of a path to a whole second (no link followed).
void SetTime(const std::filesystem::path& path, int64_t unixSeconds);

}  // namespace tarnwell_testing
