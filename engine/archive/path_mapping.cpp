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

bool MakeTargetPath(const WString& targetFolder, const ArchiveEntry& entry, bool sourceNamesClash,
                    WString& targetPath, WString& errorText) {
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
    targetPath = full;
    return true;
  }

  WString relative(entry.relativePath());
  if (relative.empty()) {
    SetMessage(errorText, IDS_R17_RELATIVE_EMPTY);
    return false;
  }
  // Sources that share a final name each keep their own folder: below the
  // drive folder, every item lies at its full path.
  size_t prefixLength = 0;
  if (sourceNamesClash) {
    const std::u16string_view full = entry.fullPath();
    const WString drive = DriveName(full);
    WString below(PathBelowDrive(full));
    if (!PrefixDriveFolder(drive, below, errorText)) return false;
    prefixLength = below.size() - std::min(below.size(), relative.size());
    relative = std::move(below);
  }
  if (!IsContainedRelativePath(relative)) {
    SetOutsideMessage(errorText, JoinPath(targetFolder, relative));
    return false;
  }
  // Every folder on the way below the target folder must be a real folder:
  // a link there (restored earlier, or left by someone) could lead outside.
  for (size_t end = relative.find(kSep); end != WString::npos; end = relative.find(kSep, end + 1)) {
    const WString step = JoinPath(targetFolder, std::u16string_view(relative).substr(0, end));
    const uint32_t attributes = platform::GetAttributes(step, platform::LinkMode::NoFollow);
    if (attributes != platform::kInvalidAttributes && platform::IsLinkAttributes(attributes)) {
      SetOutsideMessage(errorText, JoinPath(targetFolder, relative));
      return false;
    }
  }
  // The folders above the source (drive folder, the source's parents) have
  // no entries of their own.
  for (size_t end = relative.find(kSep); end != WString::npos && end < prefixLength;
       end = relative.find(kSep, end + 1)) {
    platform::CreateFolder(JoinPath(targetFolder, std::u16string_view(relative).substr(0, end)));
  }
  targetPath = JoinPath(targetFolder, relative);
  if (targetPath.empty()) {
    SetMessage(errorText, IDS_R09_FILE_PATH_EMPTY);
    return false;
  }
  return true;
}

}  // namespace pellum
