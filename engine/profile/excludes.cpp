/*
 * Stores a profile's exclude patterns as "exclude" lines of its extra file. Invalid patterns are
 * dropped when read and refused when written.
 */
#include "excludes.h"

#include "../backup/exclude_rules.h"
#include "../messages.h"
#include "extras.h"

namespace pellum {
namespace {

constexpr char16_t kExtension[] = u".excludes";

}  // namespace

// Patterns are cleared first, so a failed read leaves none. Stored patterns that are no longer
// valid are skipped without an error.
bool ReadProfileExcludes(const WString& name, std::vector<WString>& patterns) {
  std::vector<WString> values;
  patterns.clear();
  if (!ReadExtraValues(name, kExtension, "exclude", values)) return false;
  for (WString& value : values)
    if (IsValidExcludePattern(value)) patterns.push_back(std::move(value));
  return true;
}

// Nothing is written when any pattern is invalid; the first bad one is named after R49. An empty
// list removes the file, since a missing file already reads as no patterns.
int WriteProfileExcludes(const WString& name, const std::vector<WString>& patterns, WString& errorText) {
  const WString path = ProfileExtraPath(name, kExtension);
  if (path.empty()) {
    SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
    return 0;
  }
  std::vector<std::pair<std::string, WString>> items;
  for (const WString& pattern : patterns) {
    if (!IsValidExcludePattern(pattern)) {
      SetMessage(errorText, IDS_R49_EXCLUDE_PATTERN);
      errorText += u" " + pattern;
      return 0;
    }
    items.emplace_back("exclude", pattern);
  }
  if (items.empty()) {
    if (platform::PathExists(path) && !platform::DeleteFile(path)) {
      SetMessage(errorText, IDS_R03_OPEN_SETTINGS);
      return 0;
    }
    return 1;
  }
  return WriteExtraFile(path, items, errorText);
}

}  // namespace pellum
