// Walking the blocks of a raw deflate stream (RFC 1951) without inflating it:
// every block header, Huffman code set and symbol is decoded and checked as
// an inflater checks it, but no output is made, only counted. It is how the
// codec finds where a compressed piece's last block starts (to clear its
// final-block bit) and proves the piece sound before it is stored.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pellum {

// Walks the complete raw deflate stream of `size` bytes at raw. True only when
// it is sound and ends with its final block in its last byte: then
// lastHeaderBit is the bit (from the start, least significant bit of a byte
// first) where the last block's header starts, and padBits the number of bits
// (0..7) left unused after the end of the final block. False for anything an
// inflater refuses: an invalid block type, stored lengths that do not match,
// over-subscribed or incomplete code sets, a code length repeat with nothing
// before or past the end of the lengths, symbols that code nothing, a distance
// farther back than the bytes the stream has produced so far, input ending
// early, or any byte after the final block.
bool FindLastBlock(const uint8_t* raw, size_t size, uint64_t& lastHeaderBit, unsigned& padBits);

}  // namespace pellum
