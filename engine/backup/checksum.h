// The content digest of a file (SHA-256), as every file entry records it.
#pragma once

#include <optional>

#include "../archive/archive_format.h"
#include "../archive/stream_codec.h"
#include "../platform/platform.h"

namespace pellum {

// The digest of the file's whole content, read shared with other readers.
// Empty with R09 for an empty path, with R08 when the file cannot be opened
// or read. A link met inside a walk (NoFollow) has the digest of its target
// text, as its entry stores it; a source that is a link (Follow) has the
// digest of what it points to.
// `block`, when given, is the read buffer (kept by the caller from file to file).
std::optional<Digest> ComputeFileChecksum(WString& errorText, const WString& path,
                                          platform::LinkMode mode = platform::LinkMode::NoFollow,
                                          ByteBuffer* block = nullptr);
// The same for entry `name` of an open folder, a link there never followed
// (a link has the digest of its target text): the file is found by its own
// name, without its whole path being looked up again.
std::optional<Digest> ComputeFileChecksumIn(WString& errorText, const platform::CFolderHandle& folder,
                                            const WString& name, ByteBuffer* block = nullptr);

}  // namespace pellum
