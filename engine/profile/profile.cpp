#include "profile.h"

#include <atomic>
#include <limits>
#include <random>

#include "../messages.h"
#include "../text.h"

namespace pellum {
namespace {

using platform::FileCause;
using platform::FileError;

constexpr char16_t kProfileExtension[] = u".dat";

// R03 followed directly by the file-error text of cause for path.
void SetOpenError(WString& errorText, const FileError& error) {
  SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
  AppendFileError(errorText, error);
}

// Reads a profile file item by item, refusing any read that would go past
// the file's end, so that no count from the file reaches beyond its length.
class CProfileReader {
 public:
  CProfileReader(platform::CFile& file, int64_t length) : m_file(file), m_remaining(length < 0 ? 0 : length) {}

  bool Fits(uint64_t count, uint64_t size) const {
    return count <= static_cast<uint64_t>(m_remaining) / size;
  }
  bool Read(void* buffer, size_t size) {
    if (!Fits(1, size)) {
      m_cause = FileCause::EndOfFile;
      return false;
    }
    if (!m_file.ReadExact(buffer, size)) {
      m_cause = FileCause::HardwareIO;
      return false;
    }
    m_remaining -= static_cast<int64_t>(size);
    return true;
  }
  bool Int32(int32_t& value) {
    uint8_t bytes[4];
    if (!Read(bytes, 4)) return false;
    value = static_cast<int32_t>(GetLE(bytes, 4));
    return true;
  }
  bool UInt64(uint64_t& value) {
    uint8_t bytes[8];
    if (!Read(bytes, 8)) return false;
    value = GetLE(bytes, 8);
    return true;
  }
  bool Text(WString& text) {
    uint8_t block[kBlockBytes];
    if (!Read(block, kBlockBytes)) return false;
    text = TakeBlock(block);
    return true;
  }
  // Refuses a count of blocks or integers that cannot be in the rest of the file.
  bool Expect(uint64_t count, uint64_t size) {
    if (Fits(count, size)) return true;
    m_cause = FileCause::EndOfFile;
    return false;
  }
  FileCause Cause() const { return m_cause; }

 private:
  platform::CFile& m_file;
  int64_t m_remaining;
  FileCause m_cause = FileCause::None;
};

bool ReadItems(CProfileReader& in, CBackupProfile& profile) {
  WString text;
  if (!in.Text(text)) return false;
  if (!text.empty()) profile.name = text;

  int32_t count = 0;
  if (!in.Int32(count)) return false;
  if (count >= 1) {
    if (!in.Expect(static_cast<uint64_t>(count), kBlockBytes)) return false;
    std::vector<WString> sources;
    sources.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      if (!in.Text(text)) return false;
      sources.push_back(text);
    }
    if (!sources.empty()) profile.sources = std::move(sources);
  }

  if (!in.Int32(profile.method)) return false;
  if (!in.Text(text)) return false;
  if (!text.empty()) profile.destination = text;
  uint64_t reserved = 0;
  if (!in.UInt64(profile.freeSpaceMargin) || !in.UInt64(reserved) || !in.Int32(profile.compressionLevel))
    return false;
  profile.reserved = static_cast<int64_t>(reserved);
  uint8_t flag = 0;
  if (!in.Read(&flag, 1)) return false;
  if (flag == 0 || flag == 1) profile.sourceNamesClash = flag;

  int32_t chainCount = 0;
  if (!in.Int32(chainCount)) return false;
  std::vector<int32_t> setCounts;
  if (chainCount > 0) {
    if (!in.Expect(static_cast<uint64_t>(chainCount), 4)) return false;
    setCounts.resize(static_cast<size_t>(chainCount));
    for (int32_t& sets : setCounts)
      if (!in.Int32(sets)) return false;
  }
  std::vector<VersionChain> chains;
  chains.reserve(setCounts.size());
  for (int32_t sets : setCounts) {
    VersionChain chain;
    if (sets > 0) {
      if (!in.Expect(static_cast<uint64_t>(sets), kBlockBytes)) return false;
      chain.reserve(static_cast<size_t>(sets));
      for (int32_t i = 0; i < sets; ++i) {
        if (!in.Text(text)) return false;
        chain.push_back(text);
      }
    }
    chains.push_back(std::move(chain));
  }
  profile.versionChains = std::move(chains);
  return true;
}

void AppendInt(std::string& bytes, uint64_t value, size_t size) {
  uint8_t buffer[8];
  PutLE(buffer, value, size);
  bytes.append(reinterpret_cast<const char*>(buffer), size);
}

bool AppendText(std::string& bytes, const WString& text) {
  uint8_t block[kBlockBytes];
  if (!PutBlock(block, text)) return false;
  bytes.append(reinterpret_cast<const char*>(block), kBlockBytes);
  return true;
}

// The folder part of a path (up to its last separator), or "." without one.
WString FolderOf(const WString& path) {
  const size_t slash = path.find_last_of(platform::kSeparator);
  if (slash == WString::npos) return u".";
  return slash == 0 ? WString(1, platform::kSeparator) : path.substr(0, slash);
}

// A temporary name in folder that no other writer picks and that never
// matches the profile pattern.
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

WString GetProfileFolder() {
  // Worked out once per process; the static's initialisation is thread-safe.
  static const WString folder = [] {
    const WString base = platform::LocalAppDataFolder();
    if (base.empty()) return WString();
    WString path = base + platform::kSeparator + u"Tarnwell";
    // A failure surfaces later as a profile file that cannot be opened.
    platform::CreateFolderTree(path);
    return path;
  }();
  return folder;
}

WString GetProfilePath(const WString& name) {
  const WString folder = GetProfileFolder();
  if (folder.empty()) return WString();
  return folder + platform::kSeparator + name + kProfileExtension;
}

bool IsValidProfileName(const WString& name) {
  if (name == u"." || name == u"..") return false;
  return name.find_first_of(WString(u"/\\\0", 3)) == WString::npos;
}

int ReadProfileFile(const WString& path, WString& errorText, CBackupProfile& profile) {
  if (path.empty()) {
    SetMessage(errorText, IDS_R04_SETTINGS_EMPTY);
    return 0;
  }
  platform::CFile file;
  FileError error;
  if (!file.Open(path, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::None, &error)) {
    SetOpenError(errorText, error);
    return 0;
  }
  CProfileReader in(file, file.Length());
  CBackupProfile read = profile;
  if (!ReadItems(in, read)) {
    SetOpenError(errorText, FileError{in.Cause(), path});
    return 0;
  }
  file.Close();
  profile = std::move(read);
  return 1;
}

bool SerializeProfile(const CBackupProfile& profile, std::string& bytes, WString& errorText) {
  std::string out;
  size_t sets = 0;
  for (const VersionChain& chain : profile.versionChains) sets += chain.size();
  out.reserve(4129 + kBlockBytes * (profile.sources.size() + sets) + 4 * profile.versionChains.size());

  bool fits = AppendText(out, profile.name);
  AppendInt(out, profile.sources.size(), 4);
  for (const WString& source : profile.sources) fits = AppendText(out, source) && fits;
  AppendInt(out, static_cast<uint32_t>(profile.method), 4);
  fits = AppendText(out, profile.destination) && fits;
  AppendInt(out, profile.freeSpaceMargin, 8);
  AppendInt(out, static_cast<uint64_t>(profile.reserved), 8);
  AppendInt(out, static_cast<uint32_t>(profile.compressionLevel), 4);
  out.push_back(static_cast<char>(profile.sourceNamesClash));
  AppendInt(out, profile.versionChains.size(), 4);
  for (const VersionChain& chain : profile.versionChains) AppendInt(out, chain.size(), 4);
  for (const VersionChain& chain : profile.versionChains)
    for (const WString& path : chain) fits = AppendText(out, path) && fits;

  constexpr size_t kMaxCount = static_cast<size_t>(std::numeric_limits<int32_t>::max());
  if (!fits || profile.sources.size() > kMaxCount || profile.versionChains.size() > kMaxCount) {
    SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
    errorText += u" A name or path of the profile is longer than 1023 characters.";
    return false;
  }
  bytes = std::move(out);
  return true;
}

int WriteProfileFile(const WString& path, const CBackupProfile& profile, WString& errorText) {
  if (path.empty()) {
    SetMessage(errorText, IDS_R04_SETTINGS_EMPTY);
    return 0;
  }
  std::string bytes;
  if (!SerializeProfile(profile, bytes, errorText)) return 0;
  return ReplaceFileAtomically(path, bytes, errorText);
}

int ReplaceFileAtomically(const WString& path, const std::string& bytes, WString& errorText) {
  // A crash or a full disk leaves the old or the new file.
  const WString folder = FolderOf(path);
  const WString temporary = TemporaryPath(folder);
  platform::CFile file;
  FileError error;
  if (!file.Open(temporary, platform::Access::Write, platform::Disposition::CreateAlways, platform::Share::None,
                 &error)) {
    error.path = path;
    SetOpenError(errorText, error);
    return 0;
  }
  bool written = file.Write(bytes.data(), bytes.size()) && file.Sync();
  written = file.Close() && written;
  if (!written) {
    platform::DeleteFile(temporary);
    const FileCause cause = file.LastError() == FileCause::None ? FileCause::Generic : file.LastError();
    SetOpenError(errorText, FileError{cause, path});
    return 0;
  }
  if (!platform::RenameFile(temporary, path, &error)) {
    platform::DeleteFile(temporary);
    error.path = path;
    SetOpenError(errorText, error);
    return 0;
  }
  platform::SyncFolder(folder);
  return 1;
}

}  // namespace pellum
