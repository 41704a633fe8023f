// Native forms of engine paths for the POSIX system calls.
#include <cerrno>

#include "platform/posix_internal.h"

namespace pellum::platform {
namespace posix {

bool NativePath(const WString& path, std::string& out) {
  if (path.find(u'\0') != WString::npos) {
    errno = EINVAL;
    return false;
  }
  out = ToNative(path);
  return true;
}

bool NativeName(const WString& name, std::string& out) {
  if (name.empty() || name == u"." || name == u".." || name.find(kSeparator) != WString::npos ||
      !NativePath(name, out)) {
    errno = EINVAL;
    return false;
  }
  return true;
}

}  // namespace posix
}  // namespace pellum::platform
