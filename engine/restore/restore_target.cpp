/*
 * Resolves where each restored entry is written: an anchor folder opened by path once and cached,
 * then the entry's parent opened below that handle, with missing folders made when asked. Place
 * splits an entry into target path and final name and gets the parent through OpenParent, which
 * reuses the previous parent when consecutive entries share it and sweeps stale scratch files from
 * each parent the first time it is reached.
 */
#include "restore/restore_target.h"

#include "messages.h"
#include "scratch_name.h"

namespace pellum {

namespace {

using platform::CFolderHandle;
using platform::FileCause;
using platform::FileError;

// Opens each component of relative below root in turn, making the missing
// ones when create is set; a link on the way is never followed.
std::shared_ptr<const CFolderHandle> WalkDown(const CFolderHandle& root, const WString& relative, bool create,
                                              FileError& error) {
  auto current = std::make_shared<CFolderHandle>();
  const CFolderHandle* parent = &root;
  size_t start = 0;
  // Each pass opens one component below the previous handle; for "a/b" the parts are "a" then "b",
  // and start ends at 4, past the size 3.
  while (start <= relative.size()) {
    size_t end = platform::FindSeparator(relative, start);
    if (end == WString::npos) end = relative.size();
    const WString part = relative.substr(start, end - start);
    auto next = std::make_shared<CFolderHandle>();
    if (!next->OpenChild(*parent, part, &error)) {
      // Only a NotFound failure leads to making the folder, which is then opened again; any other
      // cause ends the walk with error set.
      if (!create || error.cause != FileCause::NotFound || !parent->CreateFolder(part, &error) ||
          !next->OpenChild(*parent, part, &error)) {
        return nullptr;
      }
    }
    current = std::move(next);
    parent = current.get();
    start = end + 1;
  }
  return current;
}

}  // namespace

std::shared_ptr<const CFolderHandle> CRestoreTarget::Anchor(const WString& path, FileError& error) {
  const auto known = m_anchors.find(path);
  if (known != m_anchors.end()) return known->second;
  // The chosen folder (or, in place, the folder above a source) must exist:
  // a restore does not make it (the front ends do, when asked to).
  auto anchor = std::make_shared<CFolderHandle>();
  if (!anchor->Open(path, platform::LinkMode::Follow, &error)) return nullptr;
  m_anchors.emplace(path, anchor);
  return anchor;
}

std::shared_ptr<const CFolderHandle> CRestoreTarget::OpenParent(const TargetPath& target, bool create,
                                                                FileError& error) {
  const size_t slash = platform::FindLastSeparator(target.relative);
  const WString parentRelative = slash == WString::npos ? WString() : target.relative.substr(0, slash);
  WString key = target.anchor;
  // The NUL between anchor and relative part keeps two different splits of the same text from
  // giving the same key.
  key.push_back(u'\0');
  key += parentRelative;
  // Consecutive entries in one folder skip the anchor lookup and the open entirely.
  if (m_lastParent && key == m_lastKey) return m_lastParent;

  const std::shared_ptr<const CFolderHandle> anchor = Anchor(target.anchor, error);
  if (!anchor) return nullptr;
  std::shared_ptr<const CFolderHandle> parent = anchor;
  if (!parentRelative.empty()) {
    auto below = std::make_shared<CFolderHandle>();
    // The whole relative path is tried at once; only a NotFound result with create set falls back
    // to the component-by-component walk that makes missing folders.
    if (below->OpenBelow(*anchor, parentRelative, &error)) {
      parent = std::move(below);
    } else if (error.cause == FileCause::NotFound && create) {
      parent = WalkDown(*anchor, parentRelative, create, error);
    } else {
      parent = nullptr;
    }
  }
  if (!parent) return nullptr;
  // insert reports true only for a key not yet seen, so each parent is swept once per run.
  if (m_swept.insert(key).second) SweepStaleScratch(*parent);
  m_lastKey = std::move(key);
  m_lastParent = parent;
  return parent;
}

bool CRestoreTarget::Place(const ArchiveEntry& entry, bool create, EntryPlace& place, WString& errorText) {
  TargetPath target;
  if (!SplitTargetPath(m_folder, entry, m_clash, target, errorText)) return false;
  FileError error;
  place.folder = OpenParent(target, create, error);
  if (!place.folder) {
    // A link met on the way gives R41; every other cause gives R08, followed by the file error
    // with the entry's full path.
    SetMessage(errorText, error.cause == FileCause::LinkInPath ? IDS_R41_LINK_IN_PATH : IDS_R08_OPEN_FILE);
    error.path = target.path;
    AppendFileError(errorText, error);
    return false;
  }
  const size_t slash = platform::FindLastSeparator(target.relative);
  // The final name is the text after the last separator, or the whole relative path when it has
  // none.
  place.name = slash == WString::npos ? target.relative : target.relative.substr(slash + 1);
  place.path = std::move(target.path);
  return true;
}

}  // namespace pellum
