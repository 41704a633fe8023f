// Small helpers of the exports that are not runs: the error text to a
// caller's callback, and the profile a name stands for.
#pragma once

#include "pellum/pellum.h"
#include "platform/platform.h"
#include "profile/profile.h"

namespace pellum {

// MSG_ERROR_TEXT to the callback, when there is one.
void SendErrorText(EngineCallback callback, void* context, WString text);

// Reads the profile of an exported name; R03 + the cause otherwise (a name
// that would leave the profile folder is refused as a bad path).
bool ReadNamedProfile(const char16_t* name, WString& path, CBackupProfile& profile, WString& errorText);

}  // namespace pellum
