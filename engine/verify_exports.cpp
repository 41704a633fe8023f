// The further exports of the command line: VerifySetFile (ordinal 8),
// ListSetChains (9) and ResolveTimePoint (10) over the engine's set file
// checks, and the engine's text conversion (11, 12).
#include <algorithm>
#include <cstdint>

#include "archive/verify.h"
#include "exports.h"
#include "messages.h"
#include "progress.h"
#include "platform/platform.h"
#include "text.h"

namespace pellum {
namespace {

// Copies up to capacity items of a converted text; the size it needs.
template <typename Text, typename Unit>
int32_t Hand(const Text& text, Unit* out, int32_t capacity) {
  // Copies at most capacity units and adds no terminator, yet returns the full length so a caller
  // can see truncation: a 10-unit text with capacity 4 copies 4 and returns 10; a null out or zero
  // capacity only measures.
  if (out && capacity > 0) std::copy_n(text.data(), std::min<size_t>(text.size(), static_cast<size_t>(capacity)), out);
  return static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
}

// Sends an error text to a caller's callback, when there is one.
void Tell(EngineCallback callback, void* context, WString text) {
  // The text is taken by value, so its buffer stays valid while the callback runs.
  if (callback) callback(MSG_ERROR_TEXT, text.data(), context);
}

}  // namespace

int32_t VerifySet(const char16_t* path, PellumSetReport* report, PellumDamageCallback damage, void* context) {
  try {
    // Null arguments fail with 0 and leave the report untouched.
    if (!path || !report) return 0;
    SetFileReport found;
    const bool checked = VerifySetFile(FromC(path), found);
    *report = PellumSetReport{found.readable ? 1 : 0, found.setKind, found.entries, found.files, found.folders,
                              found.deletedPaths, found.storedBytes, found.contentBytes};
    // The report is written even when the check fails, from whatever the check filled in; each
    // damage item then goes to the callback with its entry and text.
    if (damage) {
      for (const SetFileDamage& item : found.damage) damage(item.entry.c_str(), item.text.c_str(), context);
    }
    return checked ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int32_t ListSetChains(const char16_t* name, PellumSlot* setPaths, int32_t* chains, EngineCallback callback,
                      void* context) {
  try {
    if (!name || !setPaths || !chains) return -1;
    std::vector<VersionChain> recorded;
    WString errorText;
    if (!ReadProfileChains(FromC(name), recorded, errorText)) {
      Tell(callback, context, errorText);
      return -1;
    }
    // The chains are flattened into two parallel arrays: for chains {A,B} and {C} the slots get A,
    // B, C and chains gets 1, 1, 2. At PELLUM_MAX_SLOTS the count returns early and later sets are
    // dropped.
    int32_t count = 0;
    for (size_t c = 0; c < recorded.size(); ++c) {
      for (const WString& setPath : recorded[c]) {
        if (count == PELLUM_MAX_SLOTS) return count;
        PellumPutSlot(setPaths[count], setPath);
        chains[count++] = static_cast<int32_t>(c + 1);
      }
    }
    return count;
  } catch (...) {
    return -1;
  }
}

int32_t ResolveTimePoint(const char16_t* name, const char16_t* setPath, PellumSlot* sets, EngineCallback callback,
                         void* context) {
  try {
    // Bad arguments and a failed resolve both give 0, the same as an empty result; only the
    // failure sends text to the callback.
    if (!name || !setPath || !sets) return 0;
    std::vector<WString> found;
    WString errorText;
    if (!ResolveTimePointSets(FromC(name), FromC(setPath), found, errorText)) {
      Tell(callback, context, errorText);
      return 0;
    }
    int32_t count = 0;
    for (const WString& path : found) {
      if (count == PELLUM_MAX_SLOTS) break;
      PellumPutSlot(sets[count++], path);
    }
    return count;
  } catch (...) {
    return 0;
  }
}

int32_t TextFromNative(const char* bytes, int32_t size, char16_t* out, int32_t capacity) {
  try {
    // The size is given, so the bytes need no terminator and may hold zeros; a negative size gives
    // 0.
    if (!bytes || size < 0) return 0;
    return Hand(platform::FromNative(std::string(bytes, static_cast<size_t>(size))), out, capacity);
  } catch (...) {
    return 0;
  }
}

int32_t TextToNative(const char16_t* text, int32_t units, char* out, int32_t capacity) {
  try {
    if (!text || units < 0) return 0;
    return Hand(platform::ToNative(WString(text, static_cast<size_t>(units))), out, capacity);
  } catch (...) {
    return 0;
  }
}

}  // namespace pellum
