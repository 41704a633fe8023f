// The seal of a profile file, "NAME.dat.sha256" beside it (the profile's own
// byte layout stays as it is). It holds the digest of the profile as last
// written and, as a note, the digest of the one before: the seal is written
// before the new profile replaces the old, so a crash in between leaves an
// old profile that still matches. A profile without a seal (written before
// seals existed) reads as before.
#pragma once

#include <string>

#include "../archive/seal.h"
#include "../platform/platform.h"

namespace pellum {

// Writes the seal for the profile bytes about to replace the file at path.
bool WriteProfileSeal(const WString& path, const std::string& bytes, platform::FileError& error);
// Checks the open profile file at path against its seal; why says what is
// wrong when Damaged.
SealVerdict CheckProfileSeal(const platform::CFile& file, const WString& path, WString& why);
// Removes the seal of a deleted profile.
void DeleteProfileSeal(const WString& path);

}  // namespace pellum
