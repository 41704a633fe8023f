// A profile's offsite copy: the rclone remote path it names, kept in the
// extra file "<name>.offsite" beside the profile file ("remote=…"), never in
// the profile; deleting the profile removes it with the other extras.
#pragma once

#include "../platform/platform.h"

namespace pellum {

// The remote of a profile; empty when it has none. False when the name is
// refused or the file cannot be read.
bool ReadOffsiteRemote(const WString& name, WString& remote);
// ReadOffsiteRemote for a run that only warns: a setting that cannot be read
// is the warning warningId + why, and false.
bool ReadOffsiteRemoteOrWarn(const WString& name, int warningId, WString& remote);
// Keeps the remote (empty: the profile has none, the file is removed). 0
// with errorText for a refused name, an invalid remote (R55) or a failed write.
int WriteOffsiteRemote(const WString& name, const WString& remote, WString& errorText);
}  // namespace pellum
