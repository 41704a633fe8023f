// The warning without a front end's handler: the system's modal message box
// with one OK button on the calling thread.
#include "platform/system_warning.h"
#include "platform/win_internal.h"

namespace pellum::platform {

void ShowSystemWarning(const WString& text) {
  const std::wstring wide = win::Wide(text);
  MessageBoxW(nullptr, wide.c_str(), L"Tarnwell", MB_OK | MB_ICONWARNING | MB_TASKMODAL);
}

}  // namespace pellum::platform
