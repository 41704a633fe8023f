// How backed-up paths relate to their sources and where restore puts them.
// Paths use the platform separator; a path starting with it has the drive
// name "root", so clashing sources restored into a folder go below
// "Drive(root)".
#pragma once

#include <string_view>

#include "../platform/platform.h"
#include "archive_format.h"

namespace pellum {

// Folder path + separator + name (no second separator when the folder
// already ends in one).
WString JoinPath(const WString& folder, std::u16string_view name);
// The text before the last separator; empty when there is none.
WString ParentOfSource(const WString& source);
// The full path without the parent and the one separator after it. R07 and
// an empty result for an empty input; an empty result without text when the
// path does not start with the parent or equals it.
WString RelativeToParent(const WString& parent, const WString& fullPath, WString& errorText);
// "root" for a path that starts with the separator, else the text before the
// first colon, else the whole path.
WString DriveName(std::u16string_view fullPath);
// relative <- "Drive(" + drive + ")" + separator + relative. R16 for an empty
// drive name, R17 for an empty relative path.
bool PrefixDriveFolder(const WString& drive, WString& relative, WString& errorText);

// The full path without its drive: no leading separator, no "C:".
std::u16string_view PathBelowDrive(std::u16string_view fullPath);

// True when a relative path stays below the folder it is joined to: not
// empty, not absolute, no ".." component.
bool IsContainedRelativePath(std::u16string_view relative);

// Where an entry is restored: an anchor folder, taken as it is (the chosen
// restore folder; in place, the folder above the entry's source), and a
// relative path below it (empty and "." components dropped) in which no
// link may be followed.
struct TargetPath {
  WString anchor;
  WString relative;
  WString path;  // anchor + separator + relative, for texts
};

// The target of an entry: in place (targetFolder empty) its full path, else
// the target folder + the relative path; when two sources share a final
// name (sourceNamesClash), the target folder + "Drive(<drive>)" + the full
// path without its drive, so each source keeps its own folder. An entry that would land outside the folder
// (absolute or ".." relative path) is refused with R08 + the bad-path text,
// one that names the folder itself with R43.
bool SplitTargetPath(const WString& targetFolder, const ArchiveEntry& entry, bool sourceNamesClash,
                     TargetPath& target, WString& errorText);

}  // namespace pellum
