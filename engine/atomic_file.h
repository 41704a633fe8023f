// Whole small files (profiles, their copies, seals) replaced atomically.
#pragma once

#include <string>

#include "platform/platform.h"

namespace pellum {

// The folder part of a path (up to its last separator), or "." without one.
WString FolderOf(const WString& path);
// The final name of a path (after its last separator).
WString FileNameOf(const WString& path);

// Writes bytes to a temporary file in path's folder, flushes it to disk,
// renames it over path and flushes the folder: a crash or a full disk leaves
// the old or the new file, never a mixture. On failure error names path and
// the cause (disk full, access denied, ...), and nothing is left behind.
bool ReplaceFileAtomically(const WString& path, const std::string& bytes, platform::FileError& error);

// Reads a whole file of at most maxBytes; false when it cannot be opened or
// read, or is longer (error.cause EndOfFile then).
bool ReadSmallFile(const WString& path, size_t maxBytes, std::string& bytes, platform::FileError& error);

}  // namespace pellum
