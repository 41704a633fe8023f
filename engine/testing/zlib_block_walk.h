// zlib's inflate as the reference walk of a raw deflate stream's blocks, for
// the tests and the benchmark of the codec's own walker (FindLastBlock):
// inflate stops at every block boundary when asked to (Z_BLOCK) and tells how
// many bits of the last byte it left. The same results as FindLastBlock;
// `scratch` (not empty) takes the output it makes on the way.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tarnwell_testing {

inline bool ZlibFindLastBlock(const uint8_t* raw, size_t size, uint64_t& lastHeaderBit, unsigned& padBits,
                              std::vector<uint8_t>& scratch) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);
  stream.next_in = const_cast<Bytef*>(raw);
  stream.avail_in = static_cast<uInt>(size);
  lastHeaderBit = 0;
  bool endSeen = false;
  for (;;) {
    stream.next_out = scratch.data();
    stream.avail_out = static_cast<uInt>(scratch.size());
    const int rc = inflate(&stream, Z_BLOCK);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK) return false;
    if (stream.data_type & 128) {
      const uint64_t bit = stream.total_in * 8 - static_cast<unsigned>(stream.data_type & 7);
      if (stream.data_type & 64) {
        // Just past the end of the final block: only padding may follow.
        if ((bit + 7) / 8 != size) return false;
        padBits = static_cast<unsigned>(size * 8 - bit);
        endSeen = true;
      } else {
        lastHeaderBit = bit;
      }
    }
  }
  return endSeen && stream.avail_in == 0;
}

}  // namespace tarnwell_testing
