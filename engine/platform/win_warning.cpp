// The warning box: a handler installed by the front end, else the system's
// modal message box with one OK button on the calling thread.
#include <mutex>

#include "platform/win_internal.h"

namespace pellum::platform {
namespace {

std::mutex g_warningMutex;
WarningHandler g_warningHandler = nullptr;
void* g_warningContext = nullptr;

}  // namespace

void SetWarningHandler(WarningHandler handler, void* context) {
  std::lock_guard<std::mutex> lock(g_warningMutex);
  g_warningHandler = handler;
  g_warningContext = context;
}

void ShowWarning(const WString& text) {
  WarningHandler handler;
  void* context;
  {
    std::lock_guard<std::mutex> lock(g_warningMutex);
    handler = g_warningHandler;
    context = g_warningContext;
  }
  if (handler) {
    handler(text.c_str(), context);
    return;
  }
  const std::wstring wide = win::Wide(text);
  MessageBoxW(nullptr, wide.c_str(), L"Tarnwell", MB_OK | MB_ICONWARNING | MB_TASKMODAL);
}

}  // namespace pellum::platform
