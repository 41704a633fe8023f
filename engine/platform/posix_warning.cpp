// The warning box: a handler installed by the front end, else standard error.
#include <cstdio>
#include <mutex>

#include "platform/posix_internal.h"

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
  const std::string native = ToNative(text) + "\n";
  std::fwrite(native.data(), 1, native.size(), stderr);
  std::fflush(stderr);
}

}  // namespace pellum::platform
