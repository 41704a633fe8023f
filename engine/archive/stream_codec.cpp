#include "archive/stream_codec.h"

#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "archive/deflate_blocks.h"

namespace pellum {

namespace {

// Each zlib level is written with the same libdeflate level: no faster one
// writes streams no larger than zlib's (docs/compression-levels.md).
int LibdeflateLevel(int level) { return level == -1 ? 6 : level; }

// Input that deflate cannot shrink (media, archives, encrypted data) costs
// libdeflate as much search as text does, only to end in stored blocks. Such
// a piece is recognised cheaply and written as stored blocks straight away.
//
// Below this size a piece is simply compressed: the test would cost a fair
// share of what it saves.
constexpr size_t kTestMinBytes = 64u << 10;
// Byte statistics of spread samples first: one sample of text or of most
// binaries settles it at once.
constexpr size_t kSampleBytes = 4096;
constexpr size_t kSamples = 16;
// Bits per byte an order-0 code would need, below which a sample counts as
// compressible. Random bytes measure about 7.955 on 4096 bytes.
constexpr double kFlatBitsPerByte = 7.9;
// Then libdeflate itself, at the piece's level, on a window at the start
// (headers) and, in a piece of 1 MiB or more, in the middle and at the end: a
// window it shrinks by more than 1/64 makes the piece compressible. A window
// is longer than deflate's 32 KiB reach, so repeats that byte statistics
// cannot see are found where deflate would find them.
constexpr size_t kTrialBytes = 40u << 10;
constexpr size_t kTrialLimit = kTrialBytes - kTrialBytes / 64;
constexpr size_t kThreeTrialsBytes = 1u << 20;
// A stored block holds at most this many bytes.
constexpr size_t kStoredBlockBytes = 65535;

bool SampleIsFlat(const uint8_t* data) {
  uint32_t counts[256] = {};
  for (size_t i = 0; i < kSampleBytes; ++i) ++counts[data[i]];
  double bits = 0;
  for (const uint32_t count : counts) {
    if (count != 0) bits += count * std::log2(static_cast<double>(kSampleBytes) / count);
  }
  return bits >= kFlatBitsPerByte * kSampleBytes;
}

// True when neither the samples' statistics nor a trial compression of
// three windows find anything to gain; scratch holds at least kTrialBytes.
bool LooksIncompressible(libdeflate_compressor* compressor, const uint8_t* data, size_t size, uint8_t* scratch) {
  if (size < kTestMinBytes) return false;
  const size_t sampleSpan = size - kSampleBytes;
  for (size_t i = 0; i < kSamples; ++i) {
    if (!SampleIsFlat(data + sampleSpan * i / (kSamples - 1))) return false;
  }
  const size_t trialSpan = size - kTrialBytes;
  const size_t trials = size >= kThreeTrialsBytes ? 3 : 1;
  for (size_t i = 0; i < trials; ++i) {
    const size_t at = trials == 1 ? 0 : trialSpan * i / 2;
    if (libdeflate_deflate_compress(compressor, data + at, kTrialBytes, scratch, kTrialLimit) != 0) return false;
  }
  return true;
}

// The most bytes AppendStoredPiece appends for `size` bytes of input.
size_t StoredPieceBytes(size_t size) { return size + 5 * ((size + kStoredBlockBytes - 1) / kStoredBlockBytes) + 5; }

// Raw deflate stored blocks of the input, starting on a byte boundary: the
// last piece ends with a final block, any other with the empty stored block
// that ends every piece but the last.
void AppendStoredPiece(const uint8_t* data, size_t size, bool last, ByteBuffer& out) {
  size_t at = out.size();
  out.resize(at + StoredPieceBytes(size));
  for (size_t done = 0; done < size;) {
    const size_t n = std::min(size - done, kStoredBlockBytes);
    const bool final = last && done + n == size;
    out[at++] = final ? 0x01 : 0x00;  // BFINAL, BTYPE 00, then padding to the byte
    out[at++] = static_cast<uint8_t>(n);
    out[at++] = static_cast<uint8_t>(n >> 8);
    out[at++] = static_cast<uint8_t>(~n);
    out[at++] = static_cast<uint8_t>(~n >> 8);
    std::memcpy(out.data() + at, data + done, n);
    at += n;
    done += n;
  }
  if (!last) {
    for (const uint8_t byte : {0x00, 0x00, 0x00, 0xFF, 0xFF}) out[at++] = byte;
  }
  out.resize(at);
}

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// This thread's decompressor, made on first use.
libdeflate_decompressor* ThreadDecompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
      libdeflate_alloc_decompressor());
  return decompressor.get();
}

}  // namespace

CDeflater::CDeflater(int level) : m_level(level) {
  if (level >= -1 && level <= 9) m_compressor = libdeflate_alloc_compressor(LibdeflateLevel(level));
}

CDeflater::~CDeflater() {
  if (m_compressor) libdeflate_free_compressor(m_compressor);
}

bool CDeflater::CompressPiece(const uint8_t* data, size_t size, bool last, ByteBuffer& out) {
  if (!m_compressor) return false;
  const size_t start = out.size();
  const size_t bound = libdeflate_deflate_compress_bound(m_compressor, size);
  out.resize(start + bound + 5);
  if (LibdeflateLevel(m_level) > 0 && StoredPieceBytes(size) <= bound + 5 &&
      LooksIncompressible(m_compressor, data, size, out.data() + start)) {
    out.resize(start);
    AppendStoredPiece(data, size, last, out);
    return true;
  }
  const size_t produced = libdeflate_deflate_compress(m_compressor, data, size, out.data() + start, bound);
  if (produced == 0) return false;
  out.resize(start + produced);
  if (last) return true;

  uint64_t headerBit = 0;
  unsigned padBits = 0;
  if (!FindLastBlock(out.data() + start, produced, headerBit, padBits)) return false;
  // Not the end after all: clear BFINAL, then an empty non-final stored block
  // (3 zero header bits, alignment, LEN 0, NLEN 0xFFFF) ends on a byte boundary.
  out[start + headerBit / 8] &= static_cast<uint8_t>(~(1u << (headerBit % 8)));
  if (padBits < 3) out.push_back(0);
  out.insert(out.end(), {0x00, 0x00, 0xFF, 0xFF});
  return true;
}

size_t PieceBound(size_t size) {
  // CompressPiece makes room for the bound and an empty stored block.
  return libdeflate_deflate_compress_bound(nullptr, size) + 5;
}

size_t WholeStreamBound(size_t size) { return 2 + PieceBound(size) + 4; }

void AppendStreamHeader(int level, ByteBuffer& out) {
  const int flags = (level >= 0 && level < 2) ? 0 : (level >= 2 && level < 6) ? 1 : (level == 6 || level == -1) ? 2 : 3;
  unsigned header = (0x78u << 8) | (static_cast<unsigned>(flags) << 6);
  header += 31 - header % 31;
  out.push_back(static_cast<uint8_t>(header >> 8));
  out.push_back(static_cast<uint8_t>(header & 0xFF));
}

void AppendStreamTrailer(uint32_t adler, ByteBuffer& out) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
}

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size) {
  return size == 0 ? adler : libdeflate_adler32(adler, data, size);
}

bool CompressWholeStream(CDeflater& deflater, const uint8_t* data, size_t size, ByteBuffer& out) {
  AppendStreamHeader(deflater.Level(), out);
  if (!deflater.CompressPiece(data, size, true, out)) return false;
  AppendStreamTrailer(Adler32(1, data, size), out);
  return true;
}

bool InflateWholeStream(const uint8_t* stored, size_t storedSize, uint8_t* out, size_t expected) {
  libdeflate_decompressor* decompressor = ThreadDecompressor();
  if (!decompressor) return false;
  size_t in = 0, produced = 0;
  const libdeflate_result rc =
      libdeflate_zlib_decompress_ex(decompressor, stored, storedSize, out, expected, &in, &produced);
  return rc == LIBDEFLATE_SUCCESS && produced == expected;
}

bool InflateRawExactly(const uint8_t* raw, size_t size, uint8_t* out, size_t expected) {
  libdeflate_decompressor* decompressor = ThreadDecompressor();
  if (!decompressor) return false;
  size_t in = 0, produced = 0;
  const libdeflate_result rc = libdeflate_deflate_decompress_ex(decompressor, raw, size, out, expected, &in, &produced);
  return rc == LIBDEFLATE_SUCCESS && produced == expected && in == size;
}

}  // namespace pellum
