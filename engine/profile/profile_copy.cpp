/*
 * Finds, writes, removes and imports the copy of a profile kept in its destination folder. An
 * import resolves the source to one copy file, reads it as a profile, checks the new name,
 * repoints the profile at the copy's folder, adopts the set files there and writes the new
 * profile.
 */
#include "profile/profile_copy.h"

#include "atomic_file.h"
#include "messages.h"
#include "profile/chains.h"
#include "profile/profile_seal.h"

namespace pellum {
namespace {

constexpr char16_t kCopyExtension[] = u".tarnwell-profile";
// Units of the extension without its terminating NUL: 17 for the 18-element array.
constexpr size_t kCopyExtensionUnits = sizeof kCopyExtension / sizeof kCopyExtension[0] - 1;

// A case-sensitive suffix test; a name that is only the extension also matches.
bool IsCopyName(const WString& name) {
  return name.size() >= kCopyExtensionUnits &&
         name.compare(name.size() - kCopyExtensionUnits, kCopyExtensionUnits, kCopyExtension) == 0;
}

// A non-folder is accepted only if it ends in the extension and exists. A folder must hold exactly
// one matching plain file; links and subfolders are skipped, and a folder that cannot be listed
// reads as holding none.
int FindCopy(const WString& source, WString& copyPath, WString& errorText) {
  if (!platform::IsFolder(source)) {
    if (IsCopyName(FileNameOf(source)) && platform::PathExists(source)) {
      copyPath = source;
      return 1;
    }
    SetMessage(errorText, IDS_R47_NO_PROFILE_COPY);
    errorText += u" " + source + u" is neither a folder nor a profile copy (*.tarnwell-profile).";
    return 0;
  }
  std::vector<WString> copies;
  platform::CFolderListing listing;
  platform::FindData data;
  if (listing.Open(source)) {
    while (listing.Next(data))
      if ((data.attributes & platform::kAttrDirectory) == 0 && !platform::IsLinkAttributes(data.attributes) &&
          IsCopyName(data.name))
        copies.push_back(data.name);
  }
  if (copies.size() == 1) {
    copyPath = source + platform::kSeparator + copies.front();
    return 1;
  }
  SetMessage(errorText, IDS_R47_NO_PROFILE_COPY);
  if (copies.empty()) {
    errorText += u" " + source + u" holds no profile copy (*.tarnwell-profile).";
  } else {
    errorText += u" " + source + u" holds the copies of several profiles; name one of them:";
    for (const WString& copy : copies) errorText += u" " + copy;
  }
  return 0;
}

}  // namespace

WString ProfileCopyPath(const CBackupProfile& profile) {
  return profile.destination + platform::kSeparator + profile.name + kCopyExtension;
}

int WriteProfileCopy(const CBackupProfile& profile, WString& errorText) {
  return WriteProfileFile(ProfileCopyPath(profile), profile, errorText);
}

void DeleteProfileCopy(const CBackupProfile& profile) {
  const WString path = ProfileCopyPath(profile);
  // The seal is removed only when the copy itself was deleted.
  if (platform::DeleteFile(path)) DeleteProfileSeal(path);
}

int ImportProfileCopy(const WString& source, const WString& newName, WString& name, AdoptReport& report,
                      WString& errorText) {
  WString copyPath;
  if (!FindCopy(source, copyPath, errorText)) return 0;
  CBackupProfile profile;
  if (!ReadProfileFile(copyPath, errorText, profile)) return 0;
  const WString fileName = FileNameOf(copyPath);
  // The stem is the name the copy was written under, and the set files beside it carry that name.
  // So AdoptSetFiles is given the stem, not the new name.
  const WString stem = fileName.substr(0, fileName.size() - kCopyExtensionUnits);
  name = newName.empty() ? stem : newName;
  const WString path = GetProfilePath(name);
  // Validity is checked before the existence test, so -1 is returned only for a usable name. An
  // unknown folder reports the bare name.
  if (!IsValidProfileName(name) || path.empty()) {
    SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
    AppendFileError(errorText, platform::FileError{platform::FileCause::BadPath, path.empty() ? name : path});
    return 0;
  }
  if (platform::PathExists(path)) {
    SetMessage(errorText, IDS_R46_PROFILE_EXISTS);
    errorText += u" Choose another name than " + name + u".";
    // Returning -1 rather than 0 lets a caller tell a taken name from a failure; name already
    // holds the refused name.
    return -1;
  }
  profile.name = name;
  // The destination follows the copy, wherever its drive is mounted now.
  profile.destination = FolderOf(copyPath);
  if (!CheckSetPathRoom(profile, errorText)) return 0;
  AdoptSetFiles(profile, stem, report);
  return WriteProfileFile(path, profile, errorText);
}

}  // namespace pellum
