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

// The path an entry is restored to: its full path when targetFolder is empty
// (in place), else the target folder + the relative path. When two sources
// share a final name (sourceNamesClash) every item goes to the target folder
// + "Drive(<drive>)" + its full path without the drive, so each source keeps
// its own folder; the folders above the source are created here. An entry that would
// land outside the target folder (absolute or ".." relative path, or a link
// on the way below the folder) is refused with R08 + the bad-path text.
bool MakeTargetPath(const WString& targetFolder, const ArchiveEntry& entry, bool sourceNamesClash,
                    WString& targetPath, WString& errorText);

}  // namespace pellum
