#include "profile.h"

#include <atomic>
#include <limits>

#include "../atomic_file.h"
#include "../messages.h"
#include "../text.h"
#include "profile_seal.h"

namespace pellum {
namespace {

using platform::FileCause;
using platform::FileError;

constexpr char16_t kProfileExtension[] = u".dat";
// st_mode of the profile folder: a folder, owner read, write and search.
constexpr uint32_t kFolderOwnerOnly = 040700;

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

}  // namespace

WString GetProfileFolder() {
  // Worked out once per process; the static's initialisation is thread-safe.
  static const WString folder = [] {
    const WString base = platform::LocalAppDataFolder();
    if (base.empty()) return WString();
    return base + platform::kSeparator + u"Tarnwell";
  }();
  return folder;
}

bool MakeProfileFolder(platform::FileError* error) {
  const WString folder = GetProfileFolder();
  if (folder.empty()) return false;
  // The folder is the owner's alone (profiles name what is backed up where),
  // also when it was made before; that is set once per process (and again
  // when the folder was removed meanwhile), so a folder its owner then makes
  // read-only stays so.
  static std::atomic<bool> made{false};
  if (made && platform::PathExists(folder)) return true;
  if (!platform::CreateFolderTree(folder, error)) return false;
  platform::SetAttributes(folder, (kFolderOwnerOnly << 16) | platform::kAttrDirectory);
  made = true;
  return true;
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

bool GetNamedProfilePath(const char16_t* name, WString& path, WString& errorText) {
  const WString text = FromC(name);
  path = GetProfilePath(text);
  if (name && IsValidProfileName(text) && !path.empty()) return true;
  SetOpenError(errorText, FileError{FileCause::BadPath, path.empty() ? text : path});
  return false;
}

int ReadProfileFile(const WString& path, WString& errorText, CBackupProfile& profile) {
  if (path.empty()) {
    SetMessage(errorText, IDS_R04_SETTINGS_EMPTY);
    return 0;
  }
  platform::CFile file;
  FileError error;
  // Shared with other readers (a run and a front end reading at the same
  // moment never refuse each other); one who holds it alone still refuses.
  // Writers never write it in place: they rename a complete file over it.
  if (!file.Open(path, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::Read, &error)) {
    SetOpenError(errorText, error);
    return 0;
  }
  WString why;
  if (CheckProfileSeal(file, path, why) == SealVerdict::Damaged) {
    SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
    errorText += u" " + path + u" is damaged: " + why;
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
  // The seal first, then the profile, each replaced atomically: a crash
  // leaves the old or the new profile, and the seal vouches for either.
  // The profile folder is made by the first profile written into it.
  FileError error;
  if ((FolderOf(path) == GetProfileFolder() && !MakeProfileFolder(&error)) ||
      !WriteProfileSeal(path, bytes, error)) {
    SetOpenError(errorText, FileError{error.cause == FileCause::None ? FileCause::Generic : error.cause, path});
    return 0;
  }
  return ReplaceSettingsFile(path, bytes, errorText);
}

int ReplaceSettingsFile(const WString& path, const std::string& bytes, WString& errorText) {
  FileError error;
  if (!ReplaceFileAtomically(path, bytes, error)) {
    SetOpenError(errorText, FileError{error.cause == FileCause::None ? FileCause::Generic : error.cause, path});
    return 0;
  }
  return 1;
}

}  // namespace pellum
