// The copy of a profile kept beside its set files, so that the backup drive
// alone can bring the profile back on another machine:
// "<destination>/<name>.tarnwell-profile", the profile file's own bytes, with
// its seal "<name>.tarnwell-profile.sha256". Importing it creates the profile
// anew (its destination becomes the folder the copy lies in, wherever the
// drive is mounted now) and adopts the set files there.
#pragma once

#include "../platform/platform.h"
#include "adopt.h"
#include "profile.h"

namespace pellum {

WString ProfileCopyPath(const CBackupProfile& profile);

// Writes the copy atomically (after every successful backup). 1, or 0 with
// errorText set.
int WriteProfileCopy(const CBackupProfile& profile, WString& errorText);
// Removes the copy and its seal (the profile was renamed).
void DeleteProfileCopy(const CBackupProfile& profile);

// Creates a profile from a copy: source is the copy file or a folder holding
// exactly one copy (R47 otherwise); the profile takes newName, or the copy's
// own name when newName is empty. An existing profile of that name is never
// overwritten (R46); a damaged copy is refused (R03 + the cause). The set
// files of the copy's name in its folder are adopted. On success name holds
// the profile's name. 1 imported, 0 failed, -1 the name exists (errorText set).
int ImportProfileCopy(const WString& source, const WString& newName, WString& name, AdoptReport& report,
                      WString& errorText);

}  // namespace pellum
