#include "archive/stream_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "archive/archive_stream.h"
#include "archive/digest.h"
#include "archive/read_ahead.h"
#include "archive/stream_workers.h"
#include "progress.h"
#include "run_context.h"
#include "testing/temp_dir.h"

namespace pellum {
namespace {

using tarnwell_testing::TempDir;
using tarnwell_testing::U16;

ByteBuffer Mixed(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  ByteBuffer bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = (i / 5000) % 3 ? static_cast<uint8_t>(random()) : static_cast<uint8_t>('a' + (i * 7 + i / 13) % 26);
  }
  return bytes;
}

// Plain zlib's verdict on a stream: the inflated bytes, or nothing.
bool ZlibInflates(const ByteBuffer& stream, const ByteBuffer& expected) {
  ByteBuffer plain(expected.size() + 1);
  uLongf size = static_cast<uLongf>(plain.size());
  if (uncompress(plain.data(), &size, stream.data(), stream.size()) != Z_OK) return false;
  plain.resize(size);
  return plain == expected;
}

// A stream built from pieces of `piece` bytes, as DeflateToArchive builds it.
ByteBuffer PieceStream(int level, const ByteBuffer& content, size_t piece) {
  CDeflater deflater(level);
  ByteBuffer stream;
  AppendStreamHeader(level, stream);
  size_t at = 0;
  do {
    const size_t n = std::min(piece, content.size() - at);
    EXPECT_TRUE(deflater.CompressPiece(content.data() + at, n, at + n == content.size(), stream));
    at += n;
  } while (at < content.size());
  AppendStreamTrailer(Adler32(1, content.data(), content.size()), stream);
  return stream;
}

// Pieces of any size, at every level the profile dialog offers, join into
// one standard zlib stream that plain zlib inflates; the whole-buffer
// inflater agrees and refuses a wrong size or a damaged stream.
TEST(StreamCodec, PiecesJoinIntoOneStandardZlibStreamAtEveryLevel) {
  const ByteBuffer content = Mixed(300000, 4);
  for (int level : {0, -1, 5, 9}) {
    for (size_t piece : {size_t{1}, size_t{7}, size_t{40000}, size_t{65536}, size_t{300000}}) {
      SCOPED_TRACE("level " + std::to_string(level) + " piece " + std::to_string(piece));
      // One byte per piece is all joints: a short input is enough.
      const ByteBuffer expected = piece == 1 ? ByteBuffer(content.begin(), content.begin() + 3000) : content;
      const ByteBuffer stream = PieceStream(level, expected, piece);
      EXPECT_EQ(stream[0], 0x78);
      EXPECT_EQ((stream[0] * 256 + stream[1]) % 31, 0);
      EXPECT_TRUE(ZlibInflates(stream, expected));
      ByteBuffer out(expected.size());
      EXPECT_TRUE(InflateWholeStream(stream.data(), stream.size(), out.data(), out.size()));
      EXPECT_EQ(out, expected);
    }
  }
  ByteBuffer whole;
  CDeflater deflater(-1);
  ASSERT_TRUE(CompressWholeStream(deflater, content.data(), content.size(), whole));
  ByteBuffer out(content.size() + 1);
  EXPECT_FALSE(InflateWholeStream(whole.data(), whole.size(), out.data(), content.size() - 1));  // too small
  EXPECT_FALSE(InflateWholeStream(whole.data(), whole.size(), out.data(), content.size() + 1));  // too large
  EXPECT_FALSE(InflateWholeStream(whole.data(), whole.size() - 1, out.data(), content.size()));  // cut short
  whole[whole.size() / 2] ^= 0x20;
  EXPECT_FALSE(InflateWholeStream(whole.data(), whole.size(), out.data(), content.size()));
  EXPECT_FALSE(CDeflater(10).Valid());
  EXPECT_FALSE(CDeflater(-2).Valid());
}

TEST(StreamCodec, EmptyInputIsAStreamOfItsOwn) {
  for (int level : {0, -1, 5, 9}) {
    ByteBuffer stream;
    CDeflater deflater(level);
    ASSERT_TRUE(CompressWholeStream(deflater, nullptr, 0, stream));
    EXPECT_GE(stream.size(), 8u);
    EXPECT_TRUE(ZlibInflates(stream, ByteBuffer()));
  }
}

ByteBuffer Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  ByteBuffer bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

ByteBuffer Text(size_t size) {
  ByteBuffer bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>('a' + (i * 7 + i / 13) % 26);
  return bytes;
}

ByteBuffer Join(std::initializer_list<ByteBuffer> parts) {
  ByteBuffer all;
  for (const ByteBuffer& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The raw size of `size` bytes in stored blocks of at most 65535 bytes, with
// the empty block that ends a piece that is not the last.
size_t StoredSize(size_t size, bool last) { return size + 5 * ((size + 65534) / 65535) + (last ? 0 : 5); }

// Input deflate cannot shrink goes out as stored blocks; input with anything
// to gain anywhere the test looks (a compressible start or end, repeats
// within deflate's reach) is compressed. Either way a piece joins the pieces
// around it into one stream that zlib and the whole-buffer inflater read.
TEST(StreamCodec, IncompressiblePiecesAreStoredAndTheRestCompressed) {
  const ByteBuffer block = Noise(20000, 7);
  ByteBuffer repeats;
  while (repeats.size() < (1u << 20)) repeats.insert(repeats.end(), block.begin(), block.end());
  struct Case {
    const char* what;
    ByteBuffer content;
    bool stored;
  } cases[] = {
      {"noise", Noise(3u << 20, 1), true},
      {"noise of one stored block and a byte", Noise(65536 * 2 + 1, 2), true},
      {"noise after a short text start", Join({Text(6000), Noise(2u << 20, 3)}), false},
      {"text after a noise start", Join({Noise(1u << 20, 4), Text(1u << 20)}), false},
      {"noise with text at its end", Join({Noise(3u << 20, 5), Text(8000)}), false},
      {"noise repeated every 20000 bytes", repeats, false},
  };
  for (const Case& c : cases) {
    for (int level : {-1, 5, 9}) {
      for (bool last : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + " level " + std::to_string(level) + (last ? " last" : " inner"));
        CDeflater deflater(level);
        ByteBuffer raw;
        ASSERT_TRUE(deflater.CompressPiece(c.content.data(), c.content.size(), last, raw));
        // Compressed, the few KB of text or the repeats shrink.
        const size_t stored = StoredSize(c.content.size(), last);
        if (c.stored) {
          EXPECT_EQ(raw.size(), stored);
        } else {
          EXPECT_LT(raw.size() + 4000, stored);
        }
        // The piece between compressed ones, or the last after one.
        const ByteBuffer text = Mixed(100000, 9);
        ByteBuffer stream;
        AppendStreamHeader(level, stream);
        ASSERT_TRUE(deflater.CompressPiece(text.data(), text.size(), false, stream));
        stream.insert(stream.end(), raw.begin(), raw.end());
        if (!last) {
          ASSERT_TRUE(deflater.CompressPiece(text.data(), text.size(), true, stream));
        }
        const ByteBuffer content = last ? Join({text, c.content}) : Join({text, c.content, text});
        AppendStreamTrailer(Adler32(1, content.data(), content.size()), stream);
        EXPECT_TRUE(ZlibInflates(stream, content));
        ByteBuffer out(content.size());
        EXPECT_TRUE(InflateWholeStream(stream.data(), stream.size(), out.data(), out.size()));
        EXPECT_EQ(out, content);
      }
    }
  }
}

class LargeStreamTest : public ::testing::Test {
 protected:
  // Streams `content` from a file into an archive through the given read-ahead.
  ByteBuffer Store(const ByteBuffer& content, int level, CReadAhead* ahead, StreamResult& result,
                   const StopCheck& stop = {}) {
    const std::string bytes(content.begin(), content.end());
    tarnwell_testing::WriteFile(m_dir / "source", bytes);
    platform::CFile archive, source;
    EXPECT_TRUE(archive.Open(U16((m_dir / "archive").string()), platform::Access::ReadWrite,
                             platform::Disposition::CreateAlways, platform::Share::None));
    EXPECT_TRUE(source.Open(U16((m_dir / "source").string()), platform::Access::Read,
                            platform::Disposition::OpenExisting, platform::Share::None));
    EXPECT_EQ(DeflateToArchive(archive, source, level, stop, result, ahead), kStreamOk);
    archive.Close();
    const std::string stored = tarnwell_testing::ReadFile(m_dir / "archive");
    return ByteBuffer(stored.begin(), stored.end());
  }

  TempDir m_dir{"large-stream"};
};

// A file of several pieces: the same bytes whether its pieces are compressed
// (and hashed, in turn) on the caller's thread or on workers, also with more
// pieces than are under way at once; plain zlib inflates it (the Adler-32 of
// the trailer holds); the digest is of exactly the bytes read; the stop
// questions keep their rhythm.
TEST_F(LargeStreamTest, PiecesOnWorkersGiveTheSameStreamAsOneThread) {
  int stops = 0;
  const StopCheck stop = [&stops] {
    ++stops;
    return false;
  };
  for (size_t size : {kStreamPieceBytes, 2 * kStreamPieceBytes + 777, 5 * kStreamPieceBytes + 3}) {
    SCOPED_TRACE("size " + std::to_string(size));
    const ByteBuffer content = Mixed(size, static_cast<unsigned>(size));
    StreamResult alone, parallel;
    stops = 0;
    const ByteBuffer sequential = Store(content, -1, nullptr, alone, stop);
    EXPECT_EQ(stops, static_cast<int>((size / kStreamChunkBytes + 1) / kChunksPerStopCheck));
    CStreamWorkers workers(-1, 2);
    CReadAhead ahead(workers);
    const ByteBuffer threaded = Store(content, -1, &ahead, parallel, stop);
    EXPECT_EQ(threaded, sequential);
    EXPECT_EQ(parallel.bytesRead, size);
    EXPECT_EQ(parallel.digest, Sha256Of(content.data(), content.size()));
    EXPECT_EQ(parallel.digest, alone.digest);
    EXPECT_TRUE(ZlibInflates(threaded, content));
  }
}

}  // namespace
}  // namespace pellum
