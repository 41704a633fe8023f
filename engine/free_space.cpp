/*
 * Answers free-space queries through a function pointer that tests can replace, falling back to
 * the platform query when it is null, and checks a volume against the needed bytes: it fails below
 * them and only warns below needed plus spare.
 */
#include "free_space.h"

namespace pellum {
namespace {

FreeBytesFunction g_freeBytes = nullptr;

}  // namespace

bool QueryFreeBytes(const WString& path, uint64_t& bytes) {
  return g_freeBytes ? g_freeBytes(path, bytes) : platform::FreeBytes(path, bytes);
}

void SetFreeBytesFunction(FreeBytesFunction function) { g_freeBytes = function; }

bool CheckFreeSpace(const WString& folder, uint64_t needed, uint64_t spare, const CRunContext& run,
                    MessageId tooLittle, MessageId lowSpare, WString& errorText) {
  uint64_t freeBytes = 0;
  if (!QueryFreeBytes(folder, freeBytes)) return true;
  // Past this test freeBytes is at least needed, so the subtraction below cannot wrap.
  if (freeBytes < needed) {
    SetMessage(errorText, tooLittle);
    return false;
  }
  // Exact even where needed + spare would not fit 64 bits.
  if (freeBytes - needed < spare) run.Warn(lowSpare);
  return true;
}

}  // namespace pellum
