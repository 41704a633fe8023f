/*
 * Helpers for whole-run tests. CallbackRecorder is the callback target that turns each engine
 * message into a token or a recorded value and can inject a stop or a hook. Profiles are written
 * and read through the engine's own profile functions. Snapshot records every item of a tree under
 * a '/'-separated relative key. On Windows it uses the system listing in the long "\\?\" form;
 * elsewhere it uses std::filesystem. FirstDifference then compares two snapshots, and SetTime
 * prepares times to compare.
 */
#include "testing/run_fixture.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "pellum/pellum.h"
#include "platform/platform.h"
#include "testing/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace tarnwell_testing {

// context is the recorder itself; value points to a different type for each message.
int32_t CallbackRecorder::Callback(int32_t message, void* value, void* context) {
  auto* self = static_cast<CallbackRecorder*>(context);
  switch (message) {
    case MSG_PROGRESS: {
      const int percent = *static_cast<const uint8_t*>(value);
      self->tokens.push_back("P" + std::to_string(percent));
      // The hook is moved out and cleared before it runs, so it fires at most once, even if it
      // throws or a second 10 arrives.
      if (percent == 10 && self->atTen) {
        auto hook = std::move(self->atTen);
        self->atTen = nullptr;
        hook();
      }
      break;
    }
    case MSG_PROGRESS_COUNTS:
      self->counts.push_back(*static_cast<const PellumProgressCounts*>(value));
      break;
    case MSG_REMAINING_TIME:
      self->tokens.push_back("T");
      self->remainingTexts.emplace_back(static_cast<const char16_t*>(value));
      break;
    case MSG_ERROR_TEXT:
      self->tokens.push_back("E");
      self->errors.emplace_back(static_cast<const char16_t*>(value));
      break;
    case MSG_QUERY_STOP_BACKUP:
      self->tokens.push_back("B");
      break;
    case MSG_QUERY_STOP_RESTORE:
      self->tokens.push_back("R");
      // The count is raised first, so the first question is 1 and the default of 0 never stops.
      // Writing 1 into value is the stop answer.
      if (++self->restoreQueries == self->stopAtRestoreQuery) *static_cast<int32_t*>(value) = 1;
      if (self->atRestoreQuery) self->atRestoreQuery();
      break;
    default:
      // Unknown messages still leave a token such as "?42", so Summary shows them.
      self->tokens.push_back("?" + std::to_string(message));
  }
  return 0;
}

std::string CallbackRecorder::Summary() const {
  std::string out;
  // Tokens {"P0","T","P10"} give "P0 T P10"; no tokens give "".
  for (const std::string& token : tokens) out += (out.empty() ? "" : " ") + token;
  return out;
}

void SaveTestProfile(const std::u16string& name, const std::vector<fs::path>& sources, const fs::path& destination,
                     int32_t level, uint64_t marginGiB, int32_t method) {
  pellum::CBackupProfile profile;
  profile.name = name;
  for (const fs::path& source : sources) profile.sources.push_back(U16(source.string()));
  profile.destination = U16(destination.string());
  profile.compressionLevel = level;
  profile.freeSpaceMargin = marginGiB;
  // reserved is always 1000 here; only the name, sources, destination, level, margin and method
  // vary.
  profile.reserved = 1000;
  profile.method = method;
  std::u16string errorText;
  if (!pellum::WriteProfileFile(pellum::GetProfilePath(name), profile, errorText)) {
    throw std::runtime_error("cannot write profile: " + U8(errorText));
  }
}

pellum::CBackupProfile LoadTestProfile(const std::u16string& name) {
  pellum::CBackupProfile profile;
  std::u16string errorText;
  if (!pellum::ReadProfileFile(pellum::GetProfilePath(name), errorText, profile)) {
    throw std::runtime_error("cannot read profile: " + U8(errorText));
  }
  return profile;
}

#ifdef _WIN32

namespace {

// Windows: the C runtime's listing and stat stop at 260 units, so the tree
// is listed with the system's own calls, in the long form. Permission bits
// stand for the read-only attribute (0444/0555, else 0666/0777); a link's
// target is read through the engine's seam.
void SnapshotFolder(const std::wstring& folder, const std::u16string& relative, TreeSnapshot& snapshot) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot list a folder of the snapshot");
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    // Keys use '/' like the POSIX snapshot, so expected and actual trees compare across platforms.
    // Each UTF-16 unit of the name is copied as is.
    const std::u16string key = (relative.empty() ? u"" : relative + u"/") + std::u16string(name.begin(), name.end());
    TreeItem item;
    const bool readOnly = data.dwFileAttributes & FILE_ATTRIBUTE_READONLY;
    // Only name-surrogate reparse points count as links, even on a folder; other reparse points
    // fall through as folder or file.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(data.dwReserved0)) {
      item.kind = 'l';
      // Skipping 4 units drops the "\\?\" prefix that Snapshot added.
      pellum::platform::ReadLinkTarget(std::u16string(path.begin() + 4, path.end()), item.data);
    } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      item.kind = 'd';
      item.perms = readOnly ? 0555 : 0777;
    } else {
      item.kind = 'f';
      item.perms = readOnly ? 0444 : 0666;
      item.data = ReadFile(fs::path(path));
    }
    if (item.kind != 'l') {
      const uint64_t ticks = uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 | data.ftLastWriteTime.dwLowDateTime;
      // FILETIME counts 100 ns ticks from 1601. Subtracting the 1601 to 1970 offset and
      // multiplying by 100 gives nanoseconds, so ticks equal to the offset give 0.
      item.mtime = (static_cast<int64_t>(ticks) - 116444736000000000LL) * 100;  // nanoseconds since 1970
    }
    snapshot[U8(key)] = item;
    // Recursion follows the entry's insertion; links are never descended.
    if (item.kind == 'd') SnapshotFolder(path, key, snapshot);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

}  // namespace

TreeSnapshot Snapshot(const fs::path& root) {
  TreeSnapshot snapshot;
  std::wstring folder = fs::absolute(root).wstring();
  for (wchar_t& c : folder) c = c == L'/' ? L'\\' : c;
  // The long form needs an absolute path with backslashes, which is why the conversion comes
  // first. The prefix is added only when it is missing.
  if (folder.rfind(L"\\\\?\\", 0) != 0) folder = L"\\\\?\\" + folder;
  SnapshotFolder(folder, u"", snapshot);
  return snapshot;
}

#else

TreeSnapshot Snapshot(const fs::path& root) {
  TreeSnapshot snapshot;
  // The iterator does not follow folder links, and symlink_status does not either, so a link is
  // recorded as 'l' with its target text.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const fs::file_status status = fs::symlink_status(path);
    TreeItem item;
    if (fs::is_symlink(status)) {
      item.kind = 'l';
      item.data = fs::read_symlink(path).string();
    } else {
      item.kind = fs::is_directory(status) ? 'd' : 'f';
      item.perms = static_cast<unsigned>(status.permissions()) & 07777;
      item.mtime = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       fs::last_write_time(path).time_since_epoch())
                       .count();
      if (item.kind == 'f') item.data = ReadFile(path);
    }
    // Keys are relative with '/', so the root itself has no entry.
    snapshot[path.lexically_relative(root).generic_string()] = item;  // keyed with '/'
  }
  return snapshot;
}

#endif

// Expected items are walked first, in key order, with kind, content, permissions and time checked
// in that order. Only then are extra items in actual reported.
std::string FirstDifference(const TreeSnapshot& expected, const TreeSnapshot& actual) {
  for (const auto& [path, item] : expected) {
    auto found = actual.find(path);
    if (found == actual.end()) return "missing: " + path;
    const TreeItem& other = found->second;
    if (other.kind != item.kind) return "kind differs: " + path;
    if (other.data != item.data) return "content differs: " + path;
    if (other.perms != item.perms) {
      std::ostringstream s;
      s << "permissions differ: " << path << std::oct << " " << item.perms << " vs " << other.perms;
      return s.str();
    }
    if (other.mtime != item.mtime) {
      return "last-write time differs: " + path + " " + std::to_string(item.mtime) + " vs " +
             std::to_string(other.mtime);
    }
  }
  for (const auto& [path, item] : actual) {
    if (!expected.count(path)) return "unexpected: " + path;
  }
  return "";
}

void SetTime(const fs::path& path, int64_t unixSeconds) {
#ifdef _WIN32
  // The C runtime cannot set a folder's times on Windows: through the seam.
  pellum::platform::FileTimes times;
  // One second is 10000000 ticks. For example, unixSeconds 1 gives the 1970 offset plus 10000000.
  times.lastWrite = static_cast<pellum::platform::FileTime>(unixSeconds * 10000000 + 116444736000000000LL);
  if (!pellum::platform::SetTimes(U16(path.string()), times)) throw std::runtime_error("cannot set the time of " + path.string());
#else
  const auto time = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(unixSeconds)));
  fs::last_write_time(path, time);
#endif
}

}  // namespace tarnwell_testing
