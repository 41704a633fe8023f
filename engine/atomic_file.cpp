#include "atomic_file.h"

#include <atomic>
#include <random>

namespace pellum {
namespace {

// A temporary name in folder that no other writer picks and that never
// matches the profile or set file patterns.
WString TemporaryPath(const WString& folder) {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = [] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  }();
  const uint64_t unique = seed ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  WString name = u".tarnwell-";
  for (int shift = 60; shift >= 0; shift -= 4) name.push_back(u"0123456789abcdef"[(unique >> shift) & 0xF]);
  name += u".tmp";
  return (folder.size() == 1 && folder[0] == platform::kSeparator ? WString() : folder) + platform::kSeparator +
         name;
}

}  // namespace

WString FolderOf(const WString& path) {
  const size_t slash = path.find_last_of(platform::kSeparator);
  if (slash == WString::npos) return u".";
  return slash == 0 ? WString(1, platform::kSeparator) : path.substr(0, slash);
}

WString FileNameOf(const WString& path) {
  const size_t slash = path.find_last_of(platform::kSeparator);
  return slash == WString::npos ? path : path.substr(slash + 1);
}

bool ReplaceFileAtomically(const WString& path, const std::string& bytes, platform::FileError& error) {
  const WString folder = FolderOf(path);
  const WString temporary = TemporaryPath(folder);
  platform::CFile file;
  if (!file.Open(temporary, platform::Access::Write, platform::Disposition::CreateAlways, platform::Share::None,
                 &error)) {
    error.path = path;
    return false;
  }
  bool written = file.Write(bytes.data(), bytes.size()) && file.Sync();
  written = file.Close() && written;
  if (!written) {
    platform::DeleteFile(temporary);
    const platform::FileCause cause = file.LastError();
    error = {cause == platform::FileCause::None ? platform::FileCause::Generic : cause, path};
    return false;
  }
  if (!platform::RenameFile(temporary, path, &error)) {
    platform::DeleteFile(temporary);
    error.path = path;
    return false;
  }
  platform::SyncFolder(folder);
  return true;
}

bool ReadSmallFile(const WString& path, size_t maxBytes, std::string& bytes, platform::FileError& error) {
  platform::CFile file;
  if (!file.Open(path, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::Read, &error))
    return false;
  const int64_t length = file.Length();
  if (length < 0 || static_cast<uint64_t>(length) > maxBytes) {
    error = {length < 0 ? platform::FileCause::HardwareIO : platform::FileCause::EndOfFile, path};
    return false;
  }
  std::string read(static_cast<size_t>(length), '\0');
  if (length > 0 && !file.ReadExact(read.data(), read.size())) {
    error = {platform::FileCause::HardwareIO, path};
    return false;
  }
  bytes = std::move(read);
  return true;
}

}  // namespace pellum
