// The backend's own warning, shown when no front end installed a handler:
// a line on standard error on POSIX, the system's message box on Windows.
#pragma once

#include "platform/platform.h"

namespace pellum::platform {

void ShowSystemWarning(const WString& text);

}  // namespace pellum::platform
