// The stored streams of a set file: each file's content as one standard zlib
// stream (RFC 1950; deflate, 15-bit window, memory level 8, default strategy),
// moved in 16384-byte chunks with a stop check after every 16th input chunk.
//
// The writer hashes exactly the bytes it compresses, so a file is read once
// per backup and its digest always matches what was stored, even when the
// file changes while it is read. DeflateToArchive is the one place that
// compresses: a faster deflate can replace its body without touching callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "../platform/platform.h"
#include "archive_format.h"

namespace pellum {

class CSha256;

inline constexpr size_t kStreamChunkBytes = 16384;
inline constexpr unsigned kChunksPerStopCheck = 16;

// Result codes of the stream loops besides zlib's own (Z_STREAM_ERROR for a
// level outside -1..9, Z_MEM_ERROR).
inline constexpr int kStreamOk = 0;
inline constexpr int kStreamIoError = -1;
inline constexpr int kStreamDataError = -3;  // corrupt, truncated, or a preset dictionary
inline constexpr int kStreamMemError = -4;

// What a stream was made from.
struct StreamResult {
  uint64_t bytesRead = 0;  // source bytes compressed
  Digest digest{};         // SHA-256 of exactly those bytes
};

// Compresses the rest of `source` into one stream appended at the archive's
// position. 0 on success, zlib's code when it refuses the level or memory,
// -1 when reading the source or writing the archive fails.
int DeflateToArchive(platform::CFile& archive, platform::CFile& source, int level, StreamResult& result);
// The same for bytes already in memory (the target text of a link).
int DeflateBytesToArchive(platform::CFile& archive, const std::string& bytes, int level,
                          StreamResult& result);

// Inflates one stream of at most storedSize bytes from the source's position
// into target. 0 when the stream is complete, -3 for corrupt or cut-short
// data, -4 without memory, -1 when a read or write fails. The SHA-256 of the
// produced bytes goes to result.
int InflateStream(platform::CFile& target, platform::CFile& source, uint64_t storedSize,
                  StreamResult& result);
// Inflates into memory, refusing output beyond maxBytes (-3).
int InflateStreamToBytes(platform::CFile& source, uint64_t storedSize, size_t maxBytes, std::string& out,
                         StreamResult& result);

// Opens the file at path for reading (not shared) and appends its stream.
// On failure errorText holds R09 (empty path), R10 + the file-error text
// (cannot open) or R11 (deflate failed); open failures also fill *error.
bool CompressFileIntoArchive(const WString& path, WString& errorText, platform::CFile& archive, int level,
                             StreamResult& result, platform::FileError* error = nullptr);

}  // namespace pellum
