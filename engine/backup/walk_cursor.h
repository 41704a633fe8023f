// The one walk of the sources, as a sequence of steps: the full backup
// stores them (and looks ahead, reading files ahead, while it stores items
// in order); the size pass and the scan of an incremental or differential
// backup survey them.
//
// Steps come in the visiting order of the sources: sources in list order,
// each folder's step before everything beneath it, each folder's children in
// the order the file system lists them, subfolders walked completely where
// they are met. When storing, a problem found while walking (an empty path,
// a vanished source, a folder that cannot be listed) becomes a failure step
// at the place where the run meets it, and ends the walk. A survey passes
// over such places: a source that cannot be found or a folder that cannot
// be listed adds nothing (the survey's caller checks its sources itself).
//
// Folders below a source are opened as listed: one swapped for a link after
// the listing is never followed (storing fails there as at a vanished
// folder, "… changed after it was listed").
#pragma once

#include <memory>
#include <vector>

#include "../platform/platform.h"
#include "walk_exclusions.h"

namespace pellum {

struct WalkStep {
  enum class Kind { Folder, File, Failure };
  Kind kind = Kind::File;
  WString path;
  WString parent;  // the parent folder of the source the item belongs to
  platform::FindData data;
  platform::LinkMode mode = platform::LinkMode::NoFollow;  // Follow for a source itself
  bool insideFolder = false;  // a file listed in a folder (a stop check follows it)
  WString failure;            // the error text of a failure step
};

class CWalkCursor {
 public:
  enum class Mode { Store, Survey };
  // Items the exclusions name are left out; an excluded folder is never
  // opened. The exclusions must outlive the cursor.
  explicit CWalkCursor(const std::vector<WString>& sources, Mode mode = Mode::Store,
                       const CWalkExclusions* exclusions = nullptr)
      : m_sources(sources), m_mode(mode), m_exclusions(exclusions) {}
  // A survey of what one folder met in a walk lists (its own step given by
  // another cursor, with its id as listed and the parent of its source):
  // subfolders are given as steps but not entered.
  struct ListingOf {
    WString folder;
    WString parent;
    platform::FileId listed;
  };
  CWalkCursor(ListingOf folder, const CWalkExclusions* exclusions);
  ~CWalkCursor();
  CWalkCursor(const CWalkCursor&) = delete;
  CWalkCursor& operator=(const CWalkCursor&) = delete;

  // The next step; false when the walk is over.
  bool Next(WalkStep& step);
  // From now on folders listed in a folder are given as steps but not
  // entered (a source that is a folder still is).
  void EnterNoFolders() { m_enter = false; }
  // True when the folder whose step was given last is walked by this
  // cursor next.
  bool EntersLastFolder() const { return !m_pendingFolder.empty(); }

 private:
  struct Level {
    WString folder;
    WString parent;
    std::unique_ptr<platform::CFolderListing> listing;
  };
  bool OpenPending(WalkStep& step);

  const std::vector<WString>& m_sources;
  Mode m_mode;
  const CWalkExclusions* m_exclusions;
  size_t m_nextSource = 0;
  std::vector<Level> m_stack;
  WString m_pendingFolder, m_pendingParent;  // a folder whose step was given but not yet listed
  platform::FileId m_pendingId;              // and its id as listed (none for a source: followed)
  bool m_pendingListed = false;
  bool m_enter = true;  // folders listed in a folder are walked where they are met
  bool m_over = false;
};

}  // namespace pellum
