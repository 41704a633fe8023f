// The full backup's walk of the sources as a sequence of steps, so the run
// can look ahead (and read files ahead) while it stores items in order.
//
// Steps come in the visiting order of the sources: sources in list order,
// each folder's step before everything beneath it, each folder's children in
// the order the file system lists them, subfolders walked completely where
// they are met. Folders below a source are opened as listed: one swapped
// for a link after the listing is never followed (the walk fails there as
// at a vanished folder). A problem found while walking (an empty path, a vanished
// source, a folder that cannot be listed) becomes a failure step at the
// place where the run meets it, and ends the walk.
#pragma once

#include <memory>
#include <vector>

#include "../platform/platform.h"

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
  // excluded: a folder left out with everything below it (the destination).
  CWalkCursor(const std::vector<WString>& sources, const platform::FileId& excluded)
      : m_sources(sources), m_excluded(excluded) {}
  ~CWalkCursor();
  CWalkCursor(const CWalkCursor&) = delete;
  CWalkCursor& operator=(const CWalkCursor&) = delete;

  // The next step; false when the walk is over.
  bool Next(WalkStep& step);

 private:
  struct Level {
    WString folder;
    WString parent;
    std::unique_ptr<platform::CFolderListing> listing;
  };
  bool OpenPending(WalkStep& step);

  const std::vector<WString>& m_sources;
  platform::FileId m_excluded;
  size_t m_nextSource = 0;
  std::vector<Level> m_stack;
  WString m_pendingFolder, m_pendingParent;  // a folder whose step was given but not yet listed
  platform::FileId m_pendingId;              // and its id as listed (none for a source: followed)
  bool m_pendingListed = false;
  bool m_over = false;
};

}  // namespace pellum
