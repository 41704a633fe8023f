// Extras of a profile, kept in small files beside its profile file
// ("<name>.lastrun", "<name>.excludes", "<name>.offsite"), so the profile's byte layout never
// changes for them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "../platform/platform.h"

namespace pellum {

// Profile folder + "/" + name + extension; empty for a refused name or an
// unknown folder.
WString ProfileExtraPath(const WString& name, const WString& extension);

// The lines of an extra file as (key, value) pairs: "key=value", UTF-8, with
// "\\" and "\n" escaped in values. False when the file is missing or
// unreadable, or larger than the 1 MiB an extra may have.
bool ReadExtraFile(const WString& path, std::vector<std::pair<std::string, WString>>& items);
// The values of one key in the extra file `extension` of profile name, in
// file order; none when the file is missing. False when the name is refused
// or the file cannot be read.
bool ReadExtraValues(const WString& name, const WString& extension, const std::string& key,
                     std::vector<WString>& values);
// Replaces the extra file atomically. 1 or 0 with errorText set.
int WriteExtraFile(const WString& path, const std::vector<std::pair<std::string, WString>>& items,
                   WString& errorText);

// Removes the extras the engine keeps for a profile (its profile is deleted).
void DeleteProfileExtras(const WString& name);
// Gives the extras of a renamed profile its new name.
void MoveProfileExtras(const WString& from, const WString& to);

}  // namespace pellum
