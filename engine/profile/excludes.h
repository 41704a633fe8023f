// A profile's exclude patterns, kept in "<name>.excludes" beside its profile
// file (one pattern a line). See backup/exclude_rules.h for what they match.
#pragma once

#include <vector>

#include "../platform/platform.h"

namespace pellum {

// The patterns of a profile; none when the file is missing. False when the
// name is refused or the file cannot be read.
bool ReadProfileExcludes(const WString& name, std::vector<WString>& patterns);
// Replaces the patterns (none: the file is removed). 0 with errorText set
// for a refused name or an invalid pattern (R49) or a failed write.
int WriteProfileExcludes(const WString& name, const std::vector<WString>& patterns, WString& errorText);

}  // namespace pellum
