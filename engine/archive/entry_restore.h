// Writing one archive entry back to disk.
//
// A file is inflated into a scratch file beside its target, checked (the
// zlib stream is complete and its SHA-256 equals the entry's digest), given
// its times and permissions, and only then renamed over the target: an
// existing file is never lost to a damaged stream. Links are recreated from
// the target text their stream holds.
#pragma once

#include "../platform/platform.h"
#include "../stop_check.h"
#include "archive_format.h"
#include "stream_codec.h"

namespace pellum {

// A file entry's stream inflated ahead: a complete stream that gave exactly
// the entry's fileSize bytes, and their SHA-256.
struct PreparedContent {
  const ByteBuffer& content;
  const Digest& digest;
};

// Restores a file or link entry whose stream is in `archive` (or, for a
// file, was inflated ahead into `prepared`). R08 + file error when the
// scratch file cannot be made or the target cannot be replaced, R14 when the
// stream does not inflate to the recorded digest. A stop asked between
// chunks removes the scratch file and leaves as CTarnwellException(1).
bool RestoreFileEntry(WString& errorText, const WString& targetFolder, platform::CFile& archive,
                      const ArchiveEntry& entry, bool sourceNamesClash, const StopCheck& stop,
                      const PreparedContent* prepared = nullptr);
// Creates a folder entry's folder (an existing one is fine; R08 + the
// file-error text when it cannot be made) and applies its
// times and attributes, keeping it writable for the owner so its contents
// can follow; FinishFolderEntry applies the exact attributes afterwards.
bool RestoreFolderEntry(const WString& targetFolder, const ArchiveEntry& entry, bool sourceNamesClash,
                        WString& errorText);
// Re-applies a folder's recorded times and attributes once everything below
// it has been restored (restoring files into a folder changes its times).
void FinishFolderEntry(const WString& targetFolder, const ArchiveEntry& entry, bool sourceNamesClash);

}  // namespace pellum
