/*
 * Rebuilds a profile from its remote folder alone. ImportFromOffsite lists the folder and takes
 * its one profile copy. The destination is the folder given, or else the one the copy records,
 * which RecordedDestination reads from a scratch fetch. Each set file of the copy's name that the
 * destination lacks is fetched, the copy itself is fetched last and handed to ImportProfileCopy,
 * and on success the new profile is pointed at the same remote.
 */
#include "offsite/offsite_import.h"

#include <map>

#include "archive/set_writer.h"
#include "atomic_file.h"
#include "messages.h"
#include "offsite/offsite_copy.h"
#include "offsite/offsite_setting.h"
#include "profile/profile.h"
#include "profile/profile_copy.h"
#include "scratch_name.h"

namespace pellum {
namespace {

// ImportFromOffsite cuts its length, 17 units (the array size less the terminator), from the
// copy's name: home.tarnwell-profile gives the stem home.
constexpr char16_t kCopyExtension[] = u".tarnwell-profile";

bool EndsWith(const WString& text, const WString& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The one profile copy of the remote folder; R47 otherwise.
bool FindRemoteCopy(const std::map<WString, uint64_t>& files, const WString& remote, WString& copy,
                    WString& errorText) {
  std::vector<WString> copies;
  for (const auto& [name, size] : files)
    if (EndsWith(name, kCopyExtension)) copies.push_back(name);
  // Exactly one copy is taken. With a.tarnwell-profile and b.tarnwell-profile both present there
  // is no telling which profile to import, so both are named in the error.
  if (copies.size() == 1) {
    copy = copies.front();
    return true;
  }
  SetMessage(errorText, IDS_R47_NO_PROFILE_COPY);
  if (copies.empty()) {
    errorText += u" " + MaskSecrets(remote) + u" holds no profile copy (*.tarnwell-profile).";
  } else {
    errorText += u" " + MaskSecrets(remote) + u" holds the copies of several profiles:";
    for (const WString& name : copies) errorText += u" " + name;
  }
  return false;
}

// The destination the profile copy records, read from a fetch into a
// scratch folder of the profile folder (removed again).
bool RecordedDestination(CRclone& rclone, const WString& copy, WString& destination, WString& errorText) {
  platform::FileError error;
  if (!MakeProfileFolder(&error)) {
    SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
    AppendFileError(errorText, error);
    return false;
  }
  // The copy is read from a scratch folder because the destination is not known until the copy has
  // been read.
  const WString scratch = GetProfileFolder() + platform::kSeparator + MakeScratchName();
  CBackupProfile profile;
  // ReadProfileFile runs only when the fetch and its seal check worked.
  const bool read = FetchSealedFile(rclone, copy, scratch, errorText) &&
                    ReadProfileFile(scratch + platform::kSeparator + copy, errorText, profile);
  const WString fetched = scratch + platform::kSeparator + copy;
  // Both the copy and the seal that FetchSealedFile keeps beside it are removed whether or not the
  // read worked, and then the folder.
  for (const WString& path : std::vector<WString>{fetched, fetched + u".sha256"})
    if (platform::PathExists(path)) platform::DeleteFile(path);
  platform::DeleteFolder(scratch);
  destination = profile.destination;
  return read;
}

}  // namespace

int ImportFromOffsite(CRclone& rclone, const WString& folder, const WString& newName, WString& name,
                      AdoptReport& report, WString& errorText) {
  std::map<WString, uint64_t> files;
  WString copy;
  if (!rclone.ListFiles(files, errorText) || !FindRemoteCopy(files, rclone.Remote(), copy, errorText)) return 0;
  const WString stem = copy.substr(0, copy.size() - (sizeof kCopyExtension / sizeof kCopyExtension[0] - 1));
  name = newName.empty() ? stem : newName;
  // This is checked before anything is fetched, so -1 leaves the remote and the disk as they were.
  if (IsValidProfileName(name) && platform::PathExists(GetProfilePath(name))) {
    SetMessage(errorText, IDS_R46_PROFILE_EXISTS);
    errorText += u" Choose another name than " + name + u".";
    return -1;
  }
  WString destination = folder;
  if (destination.empty() && !RecordedDestination(rclone, copy, destination, errorText)) return 0;
  for (const auto& [file, size] : files) {
    SetFileName parsed;
    if (!ParseSetFileName(file, stem, parsed)) continue;
    // A set already in the destination is neither fetched nor checked.
    if (platform::PathExists(destination + platform::kSeparator + file)) continue;
    WString why;
    if (FetchSealedFile(rclone, file, destination, why)) {
      CSetWriter::MakeReadOnly(destination + platform::kSeparator + file);
    } else if (rclone.Stopped() || why.rfind(MessageText(IDS_R53_OFFSITE_DAMAGED), 0) != 0) {
      errorText = why;  // the copy cannot be reached, or the work was stopped
      return 0;
    } else {
      report.leftOut.push_back(why);
    }
  }
  // The copy is fetched after the sets, into the destination, so the import finds it beside them.
  if (!FetchSealedFile(rclone, copy, destination, errorText)) return 0;
  const int result = ImportProfileCopy(destination + platform::kSeparator + copy, newName, name, report, errorText);
  // Only an imported profile gets the remote. Failing to record it is a warning, and the result
  // stays 1.
  if (result == 1 && !WriteOffsiteRemote(name, rclone.Remote(), errorText)) {
    platform::ShowWarning(errorText);
  }
  return result;
}

}  // namespace pellum
