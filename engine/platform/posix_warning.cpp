// The warning without a front end's handler: a line on standard error.
#include <cstdio>

#include "platform/posix_internal.h"
#include "platform/system_warning.h"

namespace pellum::platform {

void ShowSystemWarning(const WString& text) {
  const std::string native = ToNative(text) + "\n";
  std::fwrite(native.data(), 1, native.size(), stderr);
  std::fflush(stderr);
}

}  // namespace pellum::platform
