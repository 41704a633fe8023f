// The stored streams of a set file: each file's content as one standard zlib
// stream (RFC 1950; deflate with a 32 KiB window), made by the codec of
// stream_codec.h in pieces and inflated by zlib in 16384-byte chunks. The
// caller's stop predicate is asked in the rhythm of the input: once per 16
// chunks of 16384 bytes (a writer asks the ones a piece owes before writing
// that piece). A stop leaves the stream unfinished: the function returns
// kStreamStopped and sets result.stopped; it never throws.
//
// The writer hashes exactly the bytes it compresses, so a file is read once
// per backup and its digest always matches what was stored, even when the
// file changes while it is read. DeflateToArchive is the one place that
// streams a file into the archive; whole small files are prepared ahead by
// the backup's prefetch with the same codec and written by WritePreparedStream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "../platform/platform.h"
#include "../stop_check.h"
#include "archive_format.h"
#include "stream_codec.h"

namespace pellum {

class CReadAhead;
class CStreamWorkers;

inline constexpr size_t kStreamChunkBytes = 16384;
inline constexpr unsigned kChunksPerStopCheck = 16;

// Result codes of the stream loops besides zlib's own (Z_STREAM_ERROR for a
// level outside -1..9, Z_MEM_ERROR).
inline constexpr int kStreamOk = 0;
inline constexpr int kStreamIoError = -1;
inline constexpr int kStreamDataError = -3;  // corrupt, truncated, or a preset dictionary
inline constexpr int kStreamMemError = -4;
inline constexpr int kStreamStopped = -5;  // the stop predicate answered true
inline constexpr int kStreamTooLong = -6;  // gives more bytes than its entry records

// What a stream was made from.
struct StreamResult {
  uint64_t bytesRead = 0;  // source bytes compressed
  Digest digest{};         // SHA-256 of exactly those bytes
  bool stopped = false;    // the stop predicate answered: the stream is unfinished
};

// Compresses the rest of `source` into one stream appended at the archive's
// position, piece by piece; with a read-ahead (on workers of the same level)
// the pieces are compressed on its workers, in its pooled buffers and within
// its budget, while the caller reads and writes in order; each piece's task
// adds the piece to the stream's digests (in turn) before compressing it. 0 on
// success, Z_STREAM_ERROR for a level outside -1..9, Z_MEM_ERROR when the
// codec fails, -1 when reading the source or writing the archive fails.
int DeflateToArchive(platform::CFile& archive, platform::CFile& source, int level, const StopCheck& stop,
                     StreamResult& result, CReadAhead* ahead = nullptr);
// The bytes of a read-ahead's budget that one piece of a stream under way holds.
uint64_t PieceCharge();
// The most pieces of one stream DeflateToArchive keeps under way on these
// workers: one per worker and the oldest, being written.
size_t PiecesInFlight(const CStreamWorkers& workers);
// The same for bytes already in memory (the target text of a link).
int DeflateBytesToArchive(platform::CFile& archive, const std::string& bytes, int level,
                          StreamResult& result);

// Writes a stream made ahead from inputBytes of input, after asking the stop
// questions its input owes. 0, or -1 when the write fails.
int WritePreparedStream(platform::CFile& archive, const ByteBuffer& stream, uint64_t inputBytes,
                        const StopCheck& stop, StreamResult& result);

// What an inflate saw beyond its result code, for a report in words: zlib's
// own text for corrupt data, a stream that asks for a preset dictionary, and
// the stored bytes left over after the stream's end.
struct InflateDetail {
  bool needsDictionary = false;
  std::string corruption;  // zlib's message for corrupt data, when it gave one
  uint64_t unusedBytes = 0;
};
// Takes each piece of inflated content; returns kStreamOk or a code to end with.
using InflateSink = std::function<int(const uint8_t* data, size_t size)>;

// Inflates one stream of at most storedSize bytes from the source's position
// into sink; the results are those of InflateStream. detail, when given,
// says why a stream is corrupt and how many stored bytes follow its end.
int InflateStreamInto(platform::CFile& source, uint64_t storedSize, const StopCheck& stop, const InflateSink& sink,
                      StreamResult& result, InflateDetail* detail = nullptr);
// Inflates one stream of at most storedSize bytes from the source's position
// into target. 0 when the stream is complete, -3 for corrupt or cut-short
// data, -4 without memory, -1 when a read or write fails. The SHA-256 of the
// produced bytes goes to result.
int InflateStream(platform::CFile& target, platform::CFile& source, uint64_t storedSize, const StopCheck& stop,
                  StreamResult& result);
// The same for a stream that should give expectedSize bytes (the entry's
// file size): such a stream of up to one piece is inflated in one go. The
// results are those of InflateStream, except that the output stops with
// kStreamTooLong the moment it would pass expectedSize bytes.
// With a read-ahead, a stream of several pieces is inflated on its workers
// (piece_inflate.h) when it is laid out as the engine writes streams.
int InflateStreamExpecting(platform::CFile& target, platform::CFile& source, uint64_t storedSize,
                           uint64_t expectedSize, const StopCheck& stop, StreamResult& result,
                           CReadAhead* ahead = nullptr);
// Asks the stop questions the streaming inflater would ask for a stream of
// storedSize bytes; false, with result.stopped set, at the first that
// answers stop.
bool AskInflateStops(uint64_t storedSize, const StopCheck& stop, StreamResult& result);
// Writes content inflated ahead from a stream of storedSize bytes, after
// asking the stop questions the streaming inflater would have asked for it.
// 0, or -1 when the write fails.
int WriteInflatedContent(platform::CFile& target, const ByteBuffer& content, uint64_t storedSize,
                         const StopCheck& stop, StreamResult& result);
// True when a stream of storedSize bytes said to give expectedSize bytes is
// inflated in one go (whole buffers) rather than streamed.
bool InflatesWhole(uint64_t storedSize, uint64_t expectedSize);
// Inflates into memory, refusing output beyond maxBytes (-3); never stopped.
int InflateStreamToBytes(platform::CFile& source, uint64_t storedSize, size_t maxBytes, std::string& out,
                         StreamResult& result);

// Opens the file at path for reading (not shared) and appends its stream.
// With `listed`, the file is opened as CFile::OpenListed opens a walked file
// (a link in its place followed only in Follow mode, the same file as
// listed). On failure errorText holds R09 (empty path), R10 + the
// file-error text (cannot open) or R11 (deflate failed); open failures also
// fill *error. A stop fails with result.stopped set and no text.
bool CompressFileIntoArchive(const WString& path, WString& errorText, platform::CFile& archive, int level,
                             const StopCheck& stop, StreamResult& result, platform::FileError* error = nullptr,
                             CReadAhead* ahead = nullptr, const platform::FileId* listed = nullptr,
                             platform::LinkMode mode = platform::LinkMode::NoFollow);

}  // namespace pellum
