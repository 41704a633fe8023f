// The content digest of a file (SHA-256), as every file entry records it.
#pragma once

#include <optional>

#include "../archive/archive_format.h"
#include "../platform/platform.h"

namespace pellum {

// The digest of the file's whole content, read shared with other readers.
// Empty with R09 for an empty path, with R08 when the file cannot be opened
// or read.
std::optional<Digest> ComputeFileChecksum(WString& errorText, const WString& path);

}  // namespace pellum
