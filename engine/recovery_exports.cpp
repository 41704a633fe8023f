// The recovery exports: adopting set files (ordinal 17), importing a profile
// copy (ordinal 18) and listing every time point (ordinal 19).
#include "export_support.h"
#include "exports.h"
#include "messages.h"
#include "platform/platform.h"
#include "profile/adopt.h"
#include "profile/chains.h"
#include "profile/profile.h"
#include "profile/profile_copy.h"
#include "text.h"

namespace pellum {

// Reads the named profile and lets AdoptSetFiles add the set files it finds. It rewrites the
// profile file only when something was adopted and returns how many were. On any failure or
// exception it sends the error text and returns -1.
int32_t AdoptSets(const char16_t* name, EngineCallback callback, void* context) {
  try {
    WString path, errorText;
    CBackupProfile profile;
    AdoptReport report;
    if (ReadNamedProfile(name, path, profile, errorText)) {
      AdoptSetFiles(profile, profile.name, report);
      // FinishAdopting is called only once the profile file holds the adoptions. A failed write
      // skips it and returns -1.
      if (report.adopted.empty() || WriteProfileFile(path, profile, errorText)) {
        FinishAdopting(report);
        return static_cast<int32_t>(report.adopted.size());
      }
    }
    SendErrorText(callback, context, errorText);
    return -1;
  } catch (...) {
    SendErrorText(callback, context, u"Unexpected engine failure.");
    return -1;
  }
}

// Returns ImportProfileCopy's result, 1 on success. A null source gives 0 with R47, and no import
// is attempted.
int32_t ImportProfile(const char16_t* source, const char16_t* newName, EngineCallback callback, void* context) {
  try {
    WString name, errorText;
    AdoptReport report;
    const int result = source ? ImportProfileCopy(FromC(source), FromC(newName), name, report, errorText) : 0;
    if (result == 1) {
      FinishAdopting(report);
      return 1;
    }
    if (!source) SetMessage(errorText, IDS_R47_NO_PROFILE_COPY);
    SendErrorText(callback, context, errorText);
    return result;
  } catch (...) {
    SendErrorText(callback, context, u"Unexpected engine failure.");
    return 0;
  }
}

int32_t ListEveryTimePoint(const char16_t* name, PellumTimePointSink sink, EngineCallback callback,
                           void* context) {
  try {
    WString path, errorText;
    CBackupProfile profile;
    if (!ReadNamedProfile(name, path, profile, errorText)) {
      SendErrorText(callback, context, errorText);
      return -1;
    }
    // A null sink is refused only after the profile read succeeds, and no text is sent.
    if (!sink) return -1;
    int32_t count = 0;
    for (const VersionChain& chain : profile.versionChains) {
      for (const WString& setPath : chain) {
        WString time;
        TimePointOf(setPath, time);
        // Time points are numbered from 1 across all chains in order. The sink returning false, or
        // the count reaching INT32_MAX, ends the listing with the count so far.
        if (count == INT32_MAX || !sink(++count, setPath.c_str(), time.c_str(), context)) return count;
      }
    }
    return count;
  } catch (...) {
    SendErrorText(callback, context, u"Unexpected engine failure.");
    return -1;
  }
}

}  // namespace pellum
