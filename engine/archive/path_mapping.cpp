#include "archive/path_mapping.h"

#include <algorithm>

#include "messages.h"

namespace pellum {

namespace {

constexpr char16_t kSep = platform::kSeparator;

bool EndsWithSeparator(std::u16string_view path) { return !path.empty() && platform::IsSeparator(path.back()); }

// The end of the component that starts at start.
size_t ComponentEnd(std::u16string_view path, size_t start) {
  while (start < path.size() && !platform::IsSeparator(path[start])) ++start;
  return start;
}

// True when a path has a component equal to "..".
bool HasParentComponent(std::u16string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = ComponentEnd(path, start);
    if (path.substr(start, end - start) == u"..") return true;
    start = end + 1;
  }
  return false;
}

void SetOutsideMessage(WString& errorText, const WString& path) {
  SetMessage(errorText, IDS_R08_OPEN_FILE);
  AppendFileError(errorText, platform::FileError{platform::FileCause::BadPath, path});
}

}  // namespace

WString JoinPath(const WString& folder, std::u16string_view name) {
  WString path = folder;
  if (!EndsWithSeparator(path)) path += kSep;
  path.append(name);
  return path;
}

WString ParentOfSource(const WString& source) {
  size_t last = source.size();
  while (last > 0 && !platform::IsSeparator(source[last - 1])) --last;
  if (last == 0) return WString();
  --last;
  // A source right below the root ("/data") has the root itself as parent.
  if (last == 0) return WString(1, source[0]);
  return source.substr(0, last);
}

WString RelativeToParent(const WString& parent, const WString& fullPath, WString& errorText) {
  if (parent.empty() || fullPath.empty()) {
    SetMessage(errorText, IDS_R07_PATH_EMPTY);
    return WString();
  }
  if (fullPath.compare(0, parent.size(), parent) != 0) return WString();
  // The separator after the parent is skipped, unless the parent ends in one.
  const size_t start = EndsWithSeparator(parent) ? parent.size() : parent.size() + 1;
  if (fullPath.size() <= start) return WString();
  return fullPath.substr(start);
}

WString DriveName(std::u16string_view fullPath) { return platform::DriveNameOf(fullPath); }

bool PrefixDriveFolder(const WString& drive, WString& relative, WString& errorText) {
  if (drive.empty()) {
    SetMessage(errorText, IDS_R16_DISK_NAME_EMPTY);
    return false;
  }
  if (relative.empty()) {
    SetMessage(errorText, IDS_R17_RELATIVE_EMPTY);
    return false;
  }
  relative = u"Drive(" + drive + u")" + kSep + relative;
  return true;
}

std::u16string_view PathBelowDrive(std::u16string_view fullPath) { return platform::PathBelowVolume(fullPath); }

bool IsContainedRelativePath(std::u16string_view relative) {
  return !relative.empty() && !platform::IsRootedPath(relative) && !HasParentComponent(relative);
}

namespace {

// The components of a relative path without empty and "." ones, joined
// again; empty when none is left.
WString NormalisedRelative(std::u16string_view relative) {
  WString out;
  size_t start = 0;
  while (start <= relative.size()) {
    const size_t end = ComponentEnd(relative, start);
    const std::u16string_view part = relative.substr(start, end - start);
    if (!part.empty() && part != u".") {
      if (!out.empty()) out += kSep;
      out.append(part);
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

bool SplitTargetPath(const WString& targetFolder, const ArchiveEntry& entry, bool sourceNamesClash,
                     TargetPath& target, WString& errorText) {
  WString relative(entry.relativePath());
  if (targetFolder.empty()) {
    const WString full(entry.fullPath());
    if (full.empty()) {
      SetMessage(errorText, IDS_R09_FILE_PATH_EMPTY);
      return false;
    }
    if (!platform::IsAbsolutePath(full) || HasParentComponent(full)) {
      SetOutsideMessage(errorText, full);
      return false;
    }
    // The folder above the source is where the user keeps it; everything the
    // set records below it is met without following links. A relative path
    // that is not the tail of the full path leaves only the root for that.
    relative = NormalisedRelative(relative);
    const WString tail = WString(1, kSep) + relative;
    const bool isTail = !HasParentComponent(relative) && full.size() > tail.size() &&
                        full.compare(full.size() - tail.size(), tail.size(), tail) == 0;
    // The volume's root ("/", "C:\\", "\\\\server\\share\\"): what stands above
    // everything below it.
    const std::u16string_view below = PathBelowDrive(full);
    WString root = full.substr(0, full.size() - below.size());
    if (root.empty() || root.back() == u':') root += kSep;
    target.anchor = isTail ? full.substr(0, full.size() - tail.size()) : root;
    if (target.anchor.empty() || target.anchor.back() == u':') target.anchor = root;
    target.relative = relative.empty() ? relative : isTail ? relative : NormalisedRelative(below);
  } else {
    if (relative.empty()) {
      SetMessage(errorText, IDS_R17_RELATIVE_EMPTY);
      return false;
    }
    // Sources that share a final name each keep their own folder: below the
    // drive folder, every item lies at its full path.
    if (sourceNamesClash) {
      const std::u16string_view full = entry.fullPath();
      const WString drive = DriveName(full);
      WString below(PathBelowDrive(full));
      if (!PrefixDriveFolder(drive, below, errorText)) return false;
      relative = std::move(below);
    }
    if (!IsContainedRelativePath(relative)) {
      SetOutsideMessage(errorText, JoinPath(targetFolder, relative));
      return false;
    }
    target.anchor = targetFolder;
    target.relative = NormalisedRelative(relative);
  }
  if (target.relative.empty()) {
    // "." and the like: the entry would be the chosen folder itself.
    SetMessage(errorText, IDS_R43_RESTORE_FOLDER_ITSELF);
    AppendFileError(errorText, platform::FileError{platform::FileCause::BadPath, target.anchor});
    return false;
  }
  target.path = JoinPath(target.anchor, target.relative);
  return true;
}

}  // namespace pellum
