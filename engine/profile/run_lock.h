// The per-profile run lock: an advisory lock on "<name>.lock" in the profile
// folder, held from the start to the end of every backup and restore and
// briefly by save and delete. The kernel releases it when its process ends,
// so it never goes stale; a second holder is refused at once, never queued.
#pragma once

#include "../platform/platform.h"

namespace pellum {

// Profile folder + "/" + name + ".lock"; empty when the folder is unknown.
WString GetProfileLockPath(const WString& name);

class CProfileLock {
 public:
  // Takes the lock of profile `name`. R40 naming the profile when a run (of
  // this or another process) holds it; R03 + the file-error text when the
  // lock file cannot be made.
  bool Acquire(const WString& name, WString& errorText);
  void Release() { m_lock.Release(); }

 private:
  platform::CLockFile m_lock;
};

}  // namespace pellum
