// Where a restore writes, built once per run: the chosen folder (or, in
// place, the folders above the sources) opened as the user named them, and
// below them every folder opened relative to its open parent with no link
// ever followed. Whatever is swapped for a link during the run, nothing is
// written outside: a link met on an entry's way fails that entry (R41).
//
// Each folder an entry is written into is swept once per run of the scratch
// files that dead runs left there.
#pragma once

#include <map>
#include <memory>
#include <set>

#include "../archive/archive_format.h"
#include "../archive/path_mapping.h"
#include "../platform/platform.h"

namespace pellum {

// An entry's place: its parent folder, open, and its final name there.
struct EntryPlace {
  std::shared_ptr<const platform::CFolderHandle> folder;
  WString name;
  WString path;  // the full path, for texts
};

class CRestoreTarget {
 public:
  // targetFolder empty: in place.
  CRestoreTarget(const WString& targetFolder, bool sourceNamesClash)
      : m_folder(targetFolder), m_clash(sourceNamesClash) {}

  // Opens the parent folder of an entry. create: folders missing on the way
  // are made (owner-only, the entries' own attributes follow); without it a
  // missing folder fails quietly. Errors: those of SplitTargetPath, R41 +
  // the path when a link stands on the way, R08 + the file-error text.
  bool Place(const ArchiveEntry& entry, bool create, EntryPlace& place, WString& errorText);

 private:
  std::shared_ptr<const platform::CFolderHandle> Anchor(const WString& path, platform::FileError& error);
  std::shared_ptr<const platform::CFolderHandle> OpenParent(const TargetPath& target, bool create,
                                                            platform::FileError& error);

  WString m_folder;
  bool m_clash;
  std::map<WString, std::shared_ptr<const platform::CFolderHandle>> m_anchors;
  // The parent of the last entry placed (entries come folder by folder).
  WString m_lastKey;
  std::shared_ptr<const platform::CFolderHandle> m_lastParent;
  std::set<WString> m_swept;  // keys of the folders swept of stale scratch files
};

}  // namespace pellum
