// The backup profile record and its file in the per-user profile folder.
#pragma once

#include <cstdint>
#include <vector>

#include "../platform/platform.h"

namespace pellum {

using VersionChain = std::vector<WString>;

class CBackupProfile {
 public:
  WString name;
  std::vector<WString> sources;
  int32_t method = 0;  // 0 full, 1 incremental, 2 differential
  WString destination;
  uint64_t freeSpaceMargin = 0;  // gigabytes
  int64_t reserved = 0;
  int32_t compressionLevel = 0;
  uint8_t sourceNamesClash = 0;
  std::vector<VersionChain> versionChains;
  // Kept beside the profile file ("<name>.excludes"), never in it.
  std::vector<WString> excludes;

  // Path of the set file the next backup writes (see chains.h for the rules).
  WString MakeSetFilePath() const;
};

// The profile folder: the local application data folder + "/Tarnwell",
// worked out once and kept for the life of the process; see MakeProfileFolder.
WString GetProfileFolder();
// Makes the profile folder (owner only) when missing: reading a profile
// never creates it, writing one or taking a run lock does.
bool MakeProfileFolder(platform::FileError* error = nullptr);
// Profile folder + "/" + name + ".dat"; empty when the folder is unknown.
WString GetProfilePath(const WString& name);
// False for a name that could leave the profile folder: one holding "/", "\"
// or NUL, or equal to "." or "..". The empty name is allowed (".dat").
bool IsValidProfileName(const WString& name);
// The profile file path of an exported name (null: refused). False with R03
// + "... contains an incorrect path." for a refused name or an unknown folder.
bool GetNamedProfilePath(const char16_t* name, WString& path, WString& errorText);

// Reads a profile file into profile (a new record). 1 read, 0 failed with
// errorText set (R04 empty path, R03 + file-error text otherwise; a truncated
// file is refused with R03 too).
int ReadProfileFile(const WString& path, WString& errorText, CBackupProfile& profile);
// Writes a profile file atomically (temporary file, sync, rename). 1 or 0.
// A text longer than 1023 units is refused with an error text.
int WriteProfileFile(const WString& path, const CBackupProfile& profile, WString& errorText);

// Replaces a file of the profile folder (a profile, an extra beside it) with
// bytes atomically. 1 or 0 with errorText set (R03 + file-error text).
int ReplaceSettingsFile(const WString& path, const std::string& bytes, WString& errorText);

// Serialised form of a profile, as WriteProfileFile lays it out (exposed for tests).
bool SerializeProfile(const CBackupProfile& profile, std::string& bytes, WString& errorText);

}  // namespace pellum
