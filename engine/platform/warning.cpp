// The warning box: a handler installed by the front end, else the backend's
// own (ShowSystemWarning).
#include <mutex>

#include "platform/system_warning.h"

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
  if (handler)
    handler(text.c_str(), context);
  else
    ShowSystemWarning(text);
}

}  // namespace pellum::platform
