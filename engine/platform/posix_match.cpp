// Matching one file name against a glob pattern, by the C library's fnmatch.
#include <fnmatch.h>

#include "platform.h"

namespace pellum::platform {

bool MatchesNamePattern(const WString& pattern, const WString& name) {
  return fnmatch(ToNative(pattern).c_str(), ToNative(name).c_str(), 0) == 0;
}

}  // namespace pellum::platform
