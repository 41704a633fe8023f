#include "archive/path_mapping.h"

#include <algorithm>

#include "messages.h"

namespace pellum {

namespace {

constexpr char16_t kSep = platform::kSeparator;

bool EndsWithSeparator(std::u16string_view path) { return !path.empty() && path.back() == kSep; }

// True when a path has a component equal to "..".
bool HasParentComponent(std::u16string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(kSep, start);
    if (end == std::u16string_view::npos) end = path.size();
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
  const size_t last = source.rfind(kSep);
  if (last == WString::npos) return WString();
  // A source right below the root ("/data") has the root itself as parent.
  if (last == 0) return WString(1, kSep);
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

WString DriveName(std::u16string_view fullPath) {
  if (!fullPath.empty() && fullPath.front() == kSep) return u"root";
  const size_t colon = fullPath.find(u':');
  return WString(colon == std::u16string_view::npos ? fullPath : fullPath.substr(0, colon));
}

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

std::u16string_view PathBelowDrive(std::u16string_view fullPath) {
  size_t start = 0;
  if (fullPath.empty() || fullPath.front() != kSep) {
    const size_t colon = fullPath.find(u':');
    if (colon != std::u16string_view::npos) start = colon + 1;
  }
  while (start < fullPath.size() && fullPath[start] == kSep) ++start;
  return fullPath.substr(start);
}

bool IsContainedRelativePath(std::u16string_view relative) {
  return !relative.empty() && relative.front() != kSep && !HasParentComponent(relative);
}

namespace {

// The components of a relative path without empty and "." ones, joined
// again; empty when none is left.
WString NormalisedRelative(std::u16string_view relative) {
  WString out;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find(kSep, start);
    if (end == std::u16string_view::npos) end = relative.size();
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
    if (full.front() != kSep || HasParentComponent(full)) {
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
    target.anchor = isTail ? full.substr(0, full.size() - tail.size()) : WString(1, kSep);
    if (target.anchor.empty()) target.anchor = WString(1, kSep);
    target.relative = relative.empty() ? relative : isTail ? relative : NormalisedRelative(full);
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
