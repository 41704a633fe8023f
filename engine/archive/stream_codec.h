// The deflate codec of stored streams: libdeflate for speed, standard zlib
// format (RFC 1950) for every stream it makes.
//
// A stream is made of pieces of at most kStreamPieceBytes input each: the
// zlib header, the raw deflate data of each piece, the Adler-32 of the whole
// input. Each piece is compressed on its own (libdeflate works on whole
// buffers), so pieces of one file can be compressed on different threads;
// every piece but the last ends on a byte boundary without a final block
// (its final-block bit cleared and an empty stored block appended, as a zlib
// sync flush would end it), so the pieces simply follow one another and the
// whole inflates with plain zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct libdeflate_compressor;

namespace pellum {

// Input bytes of one piece; a file up to this size is one piece, read whole.
inline constexpr size_t kStreamPieceBytes = 8u << 20;

// Bytes whose resize leaves new elements uninitialised: the buffers of the
// codec are always filled by a read or a compressor, so zeroing them first
// would only cost time.
template <typename T>
struct CUninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = CUninitialisedAllocator<U>;
  };
  CUninitialisedAllocator() = default;
  template <typename U>
  CUninitialisedAllocator(const CUninitialisedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using ByteBuffer = std::vector<uint8_t, CUninitialisedAllocator<uint8_t>>;

// One compressor for one level; not shared between threads.
class CDeflater {
 public:
  // level: the profile's zlib level, -1 (zlib's default, 6) to 9.
  explicit CDeflater(int level);
  ~CDeflater();
  CDeflater(const CDeflater&) = delete;
  CDeflater& operator=(const CDeflater&) = delete;

  // False for a level outside -1..9 or without memory.
  bool Valid() const { return m_compressor != nullptr; }
  int Level() const { return m_level; }

  // Appends the raw deflate data of one piece to out. The last piece ends the
  // deflate stream; any other ends byte-aligned and leaves it open. False
  // when the codec fails (out is then unspecified).
  bool CompressPiece(const uint8_t* data, size_t size, bool last, ByteBuffer& out);

 private:
  ::libdeflate_compressor* m_compressor = nullptr;
  int m_level = 6;
};

// The most bytes CompressPiece appends for `size` bytes of input, at any level.
size_t PieceBound(size_t size);
// The most bytes CompressWholeStream appends for `size` bytes of input.
size_t WholeStreamBound(size_t size);

// The two-byte zlib header for a level (-1..9), as zlib writes it.
void AppendStreamHeader(int level, ByteBuffer& out);
// The Adler-32 trailer (big-endian).
void AppendStreamTrailer(uint32_t adler, ByteBuffer& out);
// Running Adler-32 (start with 1).
uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size);

// A whole stream of one buffer (header, one piece, trailer), appended to out.
bool CompressWholeStream(CDeflater& deflater, const uint8_t* data, size_t size, ByteBuffer& out);

// Inflates a whole zlib stream of exactly `expected` output bytes from
// stored (at most storedSize bytes). True only when the stream is complete,
// its Adler-32 matches and it gives exactly `expected` bytes; false leaves
// the verdict to the streaming inflater.
bool InflateWholeStream(const uint8_t* stored, size_t storedSize, uint8_t* out, size_t expected);
// Inflates raw deflate data that ends with a final block, all `size` bytes
// of it, into exactly `expected` bytes. False for anything else.
bool InflateRawExactly(const uint8_t* raw, size_t size, uint8_t* out, size_t expected);

}  // namespace pellum
