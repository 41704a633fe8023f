// The profile exports (ordinals 1 to 4), ListTimePoints (ordinal 6),
// RenameProfile (ordinal 11), LastProfileError (ordinal 16) and
// ProfileFolder (ordinal 25).
#include "exports.h"

#include <algorithm>

#include "backup/source_walk.h"
#include "platform/platform.h"
#include "profile/chains.h"
#include "profile/adopt.h"
#include "profile/extras.h"
#include "profile/profile.h"
#include "profile/profile_copy.h"
#include "profile/profile_seal.h"
#include "profile/run_lock.h"
#include "messages.h"
#include "text.h"

namespace pellum {
namespace {

constexpr char16_t kProfileExtension[] = u".dat";
constexpr size_t kExtensionUnits = 4;

// The profile file path of an exported name, or empty when the name is
// refused (it could leave the profile folder) or the folder is unknown.
WString PathOfName(const char16_t* name) {
  WString path, errorText;
  return GetNamedProfilePath(name, path, errorText) ? path : WString();
}

bool IsProfileFileName(const WString& name) {
  return name.size() >= kExtensionUnits &&
         name.compare(name.size() - kExtensionUnits, kExtensionUnits, kProfileExtension) == 0;
}

// Why the calling thread's most recent LoadProfile, SaveProfile or
// DeleteProfile failed (LastProfileError): each call clears it on entry.
struct LastError {
  bool failed = false;
  WString text;
};
thread_local LastError t_lastProfileError;

// Runs the body of a profile export: 1 when it succeeds; 0 when it fails or
// throws, keeping its error text as the thread's last profile error.
template <typename Body>
int32_t ProfileCall(Body body) {
  LastError& last = t_lastProfileError;
  last.failed = false;
  last.text.clear();
  try {
    WString errorText;
    if (body(errorText)) return 1;
    last.text = std::move(errorText);
  } catch (...) {
    try {
      last.text = UnexpectedText(std::current_exception());
    } catch (...) {
      // Out of memory even for the text: the failure stays, without words.
    }
  }
  last.failed = true;
  return 0;
}

// A null record: R04.
bool NoRecord(WString& errorText) {
  SetMessage(errorText, IDS_R04_SETTINGS_EMPTY);
  return false;
}

// R03 + the file-error text.
bool FileFailure(const platform::FileError& error, WString& errorText) {
  SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
  AppendFileError(errorText, error);
  return false;
}

bool LoadNamedProfile(const char16_t* name, ProfileExchange* record, WString& errorText) {
  WString path;
  if (!GetNamedProfilePath(name, path, errorText)) return false;
  if (!record) return NoRecord(errorText);
  CBackupProfile profile;
  if (!ReadProfileFile(path, errorText, profile)) return false;
  const size_t count = std::min<size_t>(profile.sources.size(), PELLUM_MAX_SLOTS);
  record->method = profile.method;
  record->sourceCount = static_cast<int32_t>(count);
  for (size_t i = 0; i < count; ++i) PellumPutSlot(record->sources[i], profile.sources[i]);
  PellumPutSlot(record->destination, profile.destination);
  record->compressionLevel = profile.compressionLevel;
  record->freeSpaceMargin = static_cast<int32_t>(static_cast<uint32_t>(profile.freeSpaceMargin));
  return true;
}

bool SaveNamedProfile(const char16_t* name, const ProfileExchange* record, WString& errorText) {
  WString path;
  if (!GetNamedProfilePath(name, path, errorText)) return false;
  if (!record) return NoRecord(errorText);
  CBackupProfile profile;
  profile.name = FromC(name);
  // The count is taken as unsigned: a negative count means every slot.
  const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(record->sourceCount), PELLUM_MAX_SLOTS);
  for (uint32_t i = 0; i < count; ++i) profile.sources.push_back(PellumTakeSlot(record->sources[i]));
  profile.method = record->method;
  profile.destination = PellumTakeSlot(record->destination);
  profile.freeSpaceMargin = static_cast<uint32_t>(record->freeSpaceMargin);
  profile.reserved = 1000;
  profile.compressionLevel = record->compressionLevel;

  // Saving an existing profile keeps its version chains and name-clash flag,
  // so its time points stay restorable and the next backup does not meet
  // the read-only set files of its own history. A profile file that exists
  // but cannot be read (open elsewhere, damaged) is not overwritten.
  // Refused at once while a backup or restore of the profile runs.
  CProfileLock lock;
  if (!lock.Acquire(profile.name, errorText)) return false;
  if (!CheckSetPathRoom(profile, errorText)) return false;
  // A new name whose destination already holds set files of that name
  // takes them over (the profile was lost, or is made again).
  AdoptReport adopted;
  if (platform::PathExists(path)) {
    CBackupProfile existing;
    if (!ReadProfileFile(path, errorText, existing)) return false;
    profile.versionChains = std::move(existing.versionChains);
    profile.sourceNamesClash = existing.sourceNamesClash;
  } else {
    AdoptSetFiles(profile, profile.name, adopted);
    profile.sourceNamesClash = CheckSourceNamesClash(profile.sources) ? 1 : 0;
  }
  if (!WriteProfileFile(path, profile, errorText)) return false;
  FinishAdopting(adopted);
  return true;
}

bool DeleteNamedProfile(const char16_t* name, WString& errorText) {
  WString path;
  if (!GetNamedProfilePath(name, path, errorText)) return false;
  // A profile that does not exist is not found, and leaves no lock file.
  platform::FileError error{platform::FileCause::NotFound, path};
  if (!platform::PathExists(path)) return FileFailure(error, errorText);
  CProfileLock lock;
  if (!lock.Acquire(FromC(name), errorText)) return false;
  if (!platform::DeleteFile(path, &error)) return FileFailure(error, errorText);
  DeleteProfileSeal(path);
  DeleteProfileExtras(FromC(name));
  // The lock file goes with its profile; a run that opened it meanwhile
  // finds it gone and locks the new one.
  platform::DeleteFile(GetProfileLockPath(FromC(name)));
  return true;
}

bool RenameNamedProfile(const char16_t* oldName, const char16_t* newName, WString& errorText) {
  WString from, to;
  if (!GetNamedProfilePath(oldName, from, errorText) || !GetNamedProfilePath(newName, to, errorText)) return false;
  platform::FileError error{platform::FileCause::NotFound, from};
  if (!platform::PathExists(from)) return FileFailure(error, errorText);
  // Both names are held: no run of the old one, no save of the new one.
  CProfileLock oldLock, newLock;
  if (!oldLock.Acquire(FromC(oldName), errorText) || !newLock.Acquire(FromC(newName), errorText)) return false;
  // A name that is taken is never overwritten.
  if (from == to || platform::PathExists(to)) {
    SetMessage(errorText, IDS_R46_PROFILE_EXISTS);
    return false;
  }
  CBackupProfile profile;
  if (!ReadProfileFile(from, errorText, profile)) return false;
  const CBackupProfile old = profile;
  profile.name = FromC(newName);
  // The new file is complete before the old one goes: a crash in between
  // leaves both, never neither.
  if (!WriteProfileFile(to, profile, errorText)) return false;
  if (!platform::DeleteFile(from, &error)) {
    platform::DeleteFile(to);
    DeleteProfileSeal(to);
    return FileFailure(error, errorText);
  }
  DeleteProfileSeal(from);
  MoveProfileExtras(old.name, profile.name);
  platform::DeleteFile(GetProfileLockPath(old.name));
  // The copy beside the set files follows the name, so the backup drive
  // holds one copy only; a copy that cannot be written is left to the next
  // backup, which writes it.
  WString copyError;
  if (WriteProfileCopy(profile, copyError)) DeleteProfileCopy(old);
  return true;
}

}  // namespace

int32_t ListProfiles(PellumSlot* names) {
  try {
    if (!names) return 0;
    const WString folder = GetProfileFolder();
    if (folder.empty()) return 0;
    platform::CFolderListing listing;
    if (!listing.Open(folder)) return 0;
    int32_t count = 0;
    platform::FindData entry;
    // The caller's array has 512 slots: profiles beyond them are not listed.
    while (count < PELLUM_MAX_SLOTS && listing.Next(entry)) {
      if ((entry.attributes & platform::kAttrDirectory) != 0 || !IsProfileFileName(entry.name)) continue;
      PellumPutSlot(names[count], entry.name.substr(0, entry.name.size() - kExtensionUnits));
      ++count;
    }
    return count;
  } catch (...) {
    return 0;
  }
}

int32_t LoadProfile(const char16_t* name, ProfileExchange* record) {
  return ProfileCall([&](WString& errorText) { return LoadNamedProfile(name, record, errorText); });
}

int32_t SaveProfile(const char16_t* name, const ProfileExchange* record) {
  return ProfileCall([&](WString& errorText) { return SaveNamedProfile(name, record, errorText); });
}

int32_t DeleteProfile(const char16_t* name) {
  return ProfileCall([&](WString& errorText) { return DeleteNamedProfile(name, errorText); });
}

int32_t LastProfileError(PellumSlot* text) {
  try {
    const LastError& last = t_lastProfileError;
    if (!text || !last.failed) return 0;
    PellumPutSlot(*text, last.text);
    return 1;
  } catch (...) {
    return 0;
  }
}

int32_t RenameProfile(const char16_t* oldName, const char16_t* newName) {
  return ProfileCall([&](WString& errorText) { return RenameNamedProfile(oldName, newName, errorText); });
}

int32_t ProfileFolder(PellumSlot* folder) {
  try {
    if (!folder) return 0;
    const WString path = GetProfileFolder();
    if (path.empty() || path.size() >= PELLUM_SLOT_UNITS || !MakeProfileFolder()) return 0;
    PellumPutSlot(*folder, path);
    return 1;
  } catch (...) {
    return 0;
  }
}

int32_t ListTimePoints(const char16_t* name, PellumSlot* setPaths, PellumSlot* timeTexts) {
  try {
    const WString path = PathOfName(name);
    if (path.empty() || !setPaths || !timeTexts) return 0;
    CBackupProfile profile;
    WString errorText;
    if (!ReadProfileFile(path, errorText, profile)) return 0;
    int32_t count = 0;
    for (const VersionChain& chain : profile.versionChains) {
      for (const WString& setPath : chain) {
        if (count == PELLUM_MAX_SLOTS) return count;
        PellumPutSlot(setPaths[count], setPath);
        // Looked up by the text now in the slot; a missing set file keeps
        // the caller's text in its time slot.
        WString time;
        if (TimePointOf(PellumTakeSlot(setPaths[count]), time)) PellumPutSlot(timeTexts[count], time);
        ++count;
      }
    }
    return count;
  } catch (...) {
    return 0;
  }
}

}  // namespace pellum
