/*
 * Produces a walk one step at a time: each source in turn, then, depth first, the entries of every
 * folder it opens, kept as a stack of listings. A folder met is only noted as pending and opened
 * at the start of the next call, so its step precedes its contents. In Survey mode an unusable
 * source or unlistable folder is skipped silently; Store mode ends the walk with a Failure step.
 */
#include "backup/walk_cursor.h"

#include "archive/path_mapping.h"
#include "backup/source_walk.h"
#include "messages.h"

namespace pellum {

namespace {

// Turns step into a Failure step with message id, plus the file error for path when a cause is
// given; returns true so Next hands it out.
bool Fail(WalkStep& step, int id, platform::FileCause cause, const WString& path) {
  step = WalkStep();
  step.kind = WalkStep::Kind::Failure;
  SetMessage(step.failure, id);
  if (cause != platform::FileCause::None) AppendFileError(step.failure, platform::FileError{cause, path});
  return true;
}

const std::vector<WString> kNoSources;

}  // namespace

// The given folder is opened checked against the id it was listed with; with m_enter false its
// subfolders are reported but never opened, and with no sources the walk ends once its listing is
// drained.
CWalkCursor::CWalkCursor(ListingOf folder, const CWalkExclusions* exclusions)
    : m_sources(kNoSources), m_mode(Mode::Survey), m_exclusions(exclusions) {
  m_pendingFolder = std::move(folder.folder);
  m_pendingParent = std::move(folder.parent);
  m_pendingId = folder.listed;
  m_pendingListed = true;
  m_enter = false;
}

CWalkCursor::~CWalkCursor() = default;

bool CWalkCursor::OpenPending(WalkStep& step) {
  const WString folder = std::move(m_pendingFolder);
  // A moved-from string need not be empty, and Next opens again whenever this is non-empty.
  m_pendingFolder.clear();
  auto listing = std::make_unique<platform::CFolderListing>();
  bool changed = false;
  // A failure with changed set means the folder found is no longer the one listed.
  if (!(m_pendingListed ? listing->OpenListed(folder, m_pendingId, &changed) : listing->Open(folder))) {
    if (m_mode == Mode::Survey) return false;
    m_over = true;
    if (changed) return Fail(step, IDS_R26_FIND_FILE, platform::FileCause::Changed, folder);
    const bool vanished = !platform::PathExists(folder);
    return Fail(step, vanished ? IDS_R26_FIND_FILE : IDS_R23_ADD_DIRECTORY,
                vanished ? platform::FileCause::NotFound : platform::FileCause::AccessDenied, folder);
  }
  m_stack.push_back(Level{folder, std::move(m_pendingParent), std::move(listing)});
  return false;
}

bool CWalkCursor::Next(WalkStep& step) {
  for (;;) {
    if (m_over) return false;
    if (!m_pendingFolder.empty() && OpenPending(step)) return true;
    if (!m_stack.empty()) {
      Level& level = m_stack.back();
      platform::FindData child;
      if (!level.listing->Next(child)) {
        m_stack.pop_back();
        continue;
      }
      WString childPath = JoinPath(level.folder, child.name);
      // An excluded folder is dropped before it can become pending, so it is never opened.
      if (m_exclusions && m_exclusions->Excludes(childPath, child)) continue;
      const bool isFolder = KindOf(child) == ItemKind::Folder;
      step = WalkStep();
      step.path = std::move(childPath);
      step.parent = level.parent;
      step.data = std::move(child);
      // A link to a folder has KindOf Link, so it takes the File branch and is never entered.
      if (isFolder) {
        step.kind = WalkStep::Kind::Folder;
        if (m_enter) {
          m_pendingFolder = step.path;
          m_pendingParent = step.parent;
          m_pendingId = step.data.id;
          m_pendingListed = true;
        }
      } else {
        step.kind = WalkStep::Kind::File;
        step.mode = platform::LinkMode::NoFollow;
        step.insideFolder = true;
      }
      return true;
    }
    if (m_nextSource == m_sources.size()) {
      m_over = true;
      return false;
    }
    const WString& source = m_sources[m_nextSource++];
    const WString parent = ParentOfSource(source);
    // Store mode needs a parent to place the source under.
    if ((parent.empty() && m_mode == Mode::Store) || source.empty()) {
      if (m_mode == Mode::Survey) continue;
      m_over = true;
      return Fail(step, IDS_R18_DIRECTORY_EMPTY, platform::FileCause::None, WString());
    }
    platform::FindData data;
    if (!platform::FindPath(source, data, platform::LinkMode::Follow)) {
      if (m_mode == Mode::Survey) continue;
      m_over = true;
      return Fail(step, IDS_R26_FIND_FILE, platform::FileCause::NotFound, source);
    }
    if (EndsInDotComponent(source)) continue;
    if (m_exclusions && m_exclusions->ExcludesSource(source, data)) continue;
    step = WalkStep();
    step.path = source;
    step.parent = parent;
    step.data = std::move(data);
    step.mode = platform::LinkMode::Follow;
    if (KindOf(step.data) == ItemKind::Folder) {
      step.kind = WalkStep::Kind::Folder;
      m_pendingFolder = source;
      m_pendingParent = parent;
      m_pendingListed = false;
    } else {
      step.kind = WalkStep::Kind::File;
    }
    return true;
  }
}

}  // namespace pellum
