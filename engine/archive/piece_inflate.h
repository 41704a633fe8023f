// Inflating a large stream of the engine's own piece layout on the run's
// stream workers.
//
// The engine writes a file as pieces of kStreamPieceBytes input, each
// compressed on its own (stream_codec.h): every piece but the last ends on a
// byte boundary with an empty stored block, whose last four bytes are
// 00 00 FF FF, and gives exactly kStreamPieceBytes bytes. So the pieces of a
// stream can be found in order by that mark, inflated on the workers (each
// alone, with libdeflate) while the run thread writes the ones before (a
// free worker hashes each piece as it is written), and checked as a whole
// by the stream's Adler-32 and digest. A stream not made that way (another
// writer's, or damaged) is found out on the way: the caller then inflates it
// the streaming way, which gives the verdict.
#pragma once

#include <cstdint>

#include "../platform/platform.h"
#include "../stop_check.h"
#include "archive_stream.h"

namespace pellum {

class CReadAhead;

// Not a stream of this layout (or not one that inflates to expectedSize
// bytes): inflate it the streaming way instead.
inline constexpr int kStreamNotPieces = -7;

// Inflates the stream of storedSize bytes at `offset` of source (positioned
// reads: the source's position does not move) into target at its position,
// expecting exactly expectedSize bytes, on the workers and pooled buffers of
// `ahead`. Asks the stop questions the streaming inflater would ask, in the
// same rhythm; `asked` counts the ones asked, so that a streaming retry
// asks only the later ones. kStreamOk (result filled), kStreamStopped,
// kStreamIoError when writing the target fails, kStreamNotPieces when the
// stream must be inflated the streaming way (target may hold part of it).
int InflatePieces(platform::CFile& target, const platform::CFile& source, uint64_t offset, uint64_t storedSize,
                  uint64_t expectedSize, CReadAhead& ahead, const StopCheck& stop, uint64_t& asked,
                  StreamResult& result);

// True when a stream said to give expectedSize bytes is worth inflating in
// pieces (more than one piece).
inline bool InflatesInPieces(uint64_t expectedSize) { return expectedSize > kStreamPieceBytes; }

}  // namespace pellum
