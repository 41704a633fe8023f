// Writing one archive entry back to disk, through the run's restore target.
//
// A file is inflated into a scratch file (unnamed, or under a marked name;
// owner-only) in its target's folder, checked (the zlib stream is complete,
// gives no more than the entry's fileSize and its SHA-256 equals the
// entry's digest), given its times and permissions, synced when it replaces
// an existing file, and only then renamed over the target (an unnamed one
// is given the target's name): an existing file is never lost to a damaged
// stream or a crash. Links are recreated from the target text their stream
// holds. Every name is used relative to its open parent folder, so no link
// is ever followed on the way.
//
// The set records no owner, so setuid and setgid bits are never restored
// (the sticky bit of a folder is). Entries typed as devices, FIFOs or
// sockets are refused (R42).
#pragma once

#include "../platform/platform.h"
#include "../restore/restore_target.h"
#include "../stop_check.h"
#include "archive_format.h"
#include "stream_codec.h"

namespace pellum {

class CReadAhead;
class CRestoreTarget;

// A file entry's stream inflated ahead: a complete stream that gave exactly
// the entry's fileSize bytes, and their SHA-256.
struct PreparedContent {
  const ByteBuffer& content;
  const Digest& digest;
};

// Restores a file or link entry whose stream is in `archive`. R08 + file
// error when the scratch file cannot be made or the target cannot be
// replaced (a folder that is not empty in the way), R14 + the cause when the
// stream does not inflate to the recorded size and digest or the file cannot
// be written (a full disk), R41 when a link stands on the way. A stop asked
// between chunks removes the scratch file and leaves as
// CTarnwellException(1). A large stream is inflated on the workers of
// `ahead`, when given.
bool RestoreFileEntry(WString& errorText, CRestoreTarget& target, platform::CFile& archive,
                      const ArchiveEntry& entry, const StopCheck& stop, CReadAhead* ahead = nullptr);

// A file entry's scratch file in its target's folder (owner-only): where
// nothing stood at the target, an unnamed file that is given the target's
// name at the end (gone when dropped before); else open and locked under a
// marked name, removed when dropped unless it was renamed over the target.
class CScratchFile {
 public:
  CScratchFile() = default;
  ~CScratchFile();
  CScratchFile(const CScratchFile&) = delete;
  CScratchFile& operator=(const CScratchFile&) = delete;

  // Takes the scratch file `name` (empty: unnamed), open as `out`, made
  // beside the target of `place`; existed: something stood under the final
  // name then.
  void Adopt(EntryPlace&& place, platform::CFile&& out, WString&& name, bool existed);
  platform::CFile& Out() { return m_out; }
  const WString& TargetPath() const { return m_place.path; }
  // Gives the written file the entry's times and attributes, syncs it when
  // it replaces a file and renames it over the target (or names it; an
  // empty folder found at the target then is removed first). R14 +
  // the cause when the sync or the close fails, R08 + the file error when
  // the rename or the naming does.
  bool Finish(const ArchiveEntry& entry, WString& errorText);

 private:
  void Drop();
  bool NameUnnamed(const ArchiveEntry& entry, WString& errorText);

  EntryPlace m_place;
  platform::CFile m_out;
  WString m_name;
  bool m_existed = false;
  bool m_armed = false;
};

// A file entry restored from content inflated ahead goes in two steps:
// OpenScratch, then (after the stop questions its stream owes) PlaceContent.
//
// OpenScratch opens the entry's scratch file beside its target (an unnamed
// one where the system has them: what stands at the target is then dealt
// with when it is named; else a named one, an empty folder at the target
// cleared out of the way first); errors as RestoreFileEntry. With `ahead`
// it is the part of a later entry done before that entry's turn, so it
// makes nothing but the scratch file: false and no text when anything else
// would be needed or anything fails (a special or link entry, a missing
// folder on the way, a folder in the target's place for a named one); the
// entry then takes its turn.
bool OpenScratch(CRestoreTarget& target, const ArchiveEntry& entry, bool ahead, CScratchFile& file,
                 WString& errorText);
// Writes the content into the scratch file, gives it the entry's times and
// attributes, syncs it when it replaces a file, and renames it over the
// target. R14 + the cause when a write, the sync or the close fails, R08 +
// the file error when the rename does. Touches nothing but the file and its
// folder, so it may run on another thread than the run's.
bool PlaceContent(CScratchFile& file, const ArchiveEntry& entry, const PreparedContent& content,
                  WString& errorText);

// Creates a folder entry's folder (an existing one is fine; a link in its
// place is removed, never followed; R08 + the file-error text when it cannot
// be made) and applies its times and attributes, keeping it writable for the
// owner so its contents can follow; FinishFolderEntry applies the exact
// attributes afterwards.
bool RestoreFolderEntry(CRestoreTarget& target, const ArchiveEntry& entry, WString& errorText);
// Re-applies a folder's recorded times and attributes once everything below
// it has been restored (restoring files into a folder changes its times).
void FinishFolderEntry(CRestoreTarget& target, const ArchiveEntry& entry);

// The attribute word restore applies: setuid and setgid cleared.
uint32_t RestoredAttributes(uint32_t attributes);

}  // namespace pellum
