/*
 * Tests InflatePieces and InflateStreamExpecting against streams written by DeflateToArchive or by
 * zlib. The fixture stores content through the engine's deflater and places the stream at offset
 * 100 of a file. It then inflates the stream with the fixture's read-ahead or with one the test
 * builds. The checks cover the target's bytes, the SHA-256 digest, the bytes read, and a
 * stop-question count that matches the streaming inflater's rhythm. Others cover the read-ahead's
 * peak against its budget and the verdicts for foreign, damaged, overlong and stopped streams.
 */
#include "archive/piece_inflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "archive/digest.h"
#include "archive/read_ahead.h"
#include "archive/stream_workers.h"
#include "testing/temp_dir.h"
#include "testing/test_bytes.h"

namespace pellum {
namespace {

using tarnwell_testing::MixedBytes;
using tarnwell_testing::ReadFile;
using tarnwell_testing::TempDir;
using tarnwell_testing::U16;
using tarnwell_testing::WriteFile;

// Noise (stored as stored blocks) full of the bytes that end a piece, so
// that marks stand inside pieces as well as between them.
std::string NoiseWithMarks(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(random());
  // The mark bytes are written every 9000 bytes from offset 1000, so a search for the piece mark
  // meets false hits inside piece data; i + 4 < size keeps each four-byte run inside the string.
  for (size_t i = 1000; i + 4 < size; i += 9000) bytes.replace(i, 4, std::string("\x00\x00\xFF\xFF", 4));
  return bytes;
}

class PieceInflateTest : public ::testing::Test {
 protected:
  WString Path(const std::string& name) { return U16((m_dir / name).string()); }

  // The engine's stream of content, after `lead` other bytes of an archive.
  std::string Store(const std::string& content) {
    // The content goes through a file because DeflateToArchive reads a CFile; the archive is
    // closed before its bytes are read back.
    WriteFile(m_dir / "source", content);
    platform::CFile archive, source;
    EXPECT_TRUE(archive.Open(Path("archive"), platform::Access::Write, platform::Disposition::CreateAlways,
                             platform::Share::None));
    EXPECT_TRUE(source.Open(Path("source"), platform::Access::Read, platform::Disposition::OpenExisting,
                            platform::Share::None));
    StreamResult result;
    EXPECT_EQ(kStreamOk, DeflateToArchive(archive, source, -1, {}, result));
    archive.Close();
    return ReadFile(m_dir / "archive");
  }

  // Inflates stream (at offset 100 of a set) expecting `expected` bytes, in
  // pieces (InflatePieces) or through InflateStreamExpecting with the workers.
  int Inflate(const std::string& stream, uint64_t expected, bool piecesOnly, StreamResult& result, int& questions,
              int stopAt = -1, CReadAhead* ahead = nullptr) {
    CReadAhead& pool = ahead ? *ahead : m_ahead;
    // The stream sits between 100 'H' bytes and 50 'T' bytes, so a read before the offset or past
    // storedSize meets bytes that are not the stream.
    WriteFile(m_dir / "set", std::string(100, 'H') + stream + std::string(50, 'T'));
    platform::CFile set, target;
    EXPECT_TRUE(set.Open(Path("set"), platform::Access::Read, platform::Disposition::OpenExisting,
                         platform::Share::Read));
    // InflateStreamExpecting reads from the source's current position, while InflatePieces gets
    // offset 100 explicitly.
    EXPECT_TRUE(set.Seek(100, platform::SeekOrigin::Begin));
    EXPECT_TRUE(target.Open(Path("target"), platform::Access::Write, platform::Disposition::CreateAlways,
                            platform::Share::None));
    questions = 0;
    // Each question is counted, and only the stopAt-th answers true; the default -1 never matches,
    // so the stream runs to its end.
    const StopCheck stop = [&] { return ++questions == stopAt; };
    if (!piecesOnly) return InflateStreamExpecting(target, set, stream.size(), expected, stop, result, &pool);
    uint64_t asked = 0;
    const int rc = InflatePieces(target, set, 100, stream.size(), expected, pool, stop, asked, result);
    // `asked` must equal what the check saw, since a streaming retry relies on it to skip the
    // questions already asked.
    EXPECT_EQ(asked, static_cast<uint64_t>(questions));
    return rc;
  }

  TempDir m_dir{"pieces"};
  // m_ahead is declared after m_workers, so it is built after them and destroyed before them, as
  // CReadAhead requires.
  CStreamWorkers m_workers{-1, 2};
  CReadAhead m_ahead{m_workers};
};

TEST_F(PieceInflateTest, EngineStreamsInflateInPiecesAsTheStreamingInflaterWould) {
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"one byte past a piece", MixedBytes(kStreamPieceBytes + 1, 1)},
      {"whole pieces (the last one empty)", MixedBytes(2 * kStreamPieceBytes, 2)},
      {"noise with end marks inside pieces", NoiseWithMarks(2 * kStreamPieceBytes + 70000, 3)},
      {"a stored piece between compressed ones",
       MixedBytes(kStreamPieceBytes, 4) + NoiseWithMarks(kStreamPieceBytes, 5) + MixedBytes(70000, 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string stream = Store(c.content);
    const Digest digest = Sha256Of(c.content.data(), c.content.size());
    StreamResult result;
    int questions = 0;
    // Pieces only: there is no streaming fallback here, so kStreamNotPieces fails the case.
    ASSERT_EQ(kStreamOk, Inflate(stream, c.content.size(), true, result, questions));
    EXPECT_TRUE(ReadFile(m_dir / "target") == c.content);
    EXPECT_EQ(digest, result.digest);
    EXPECT_EQ(c.content.size(), result.bytesRead);
    // As many stop questions as the streaming inflater asks for the stream.
    const uint64_t chunks = (stream.size() + kStreamChunkBytes - 1) / kStreamChunkBytes;
    EXPECT_EQ(static_cast<int>(chunks / kChunksPerStopCheck), questions);
  }
}

// A budget of one piece inflates one piece after the other, within it; a
// budget short of one piece leaves the stream to the streaming way.
TEST_F(PieceInflateTest, PiecesStayWithinTheBudget) {
  const std::string content = MixedBytes(3 * kStreamPieceBytes + 99, 6);
  const std::string stream = Store(content);
  // What one piece's buffer may cost: kStreamPieceBytes, plus an eighth of it, plus kTaskBytes.
  const uint64_t piece = CReadAhead::HoldFor(kStreamPieceBytes);
  // The expectation on rc treats any budget not above piece as too small for even one piece,
  // leaving the stream to the streaming way.
  for (const uint64_t budget : {piece + (1u << 20), uint64_t{4} << 20}) {
    SCOPED_TRACE(budget);
    // The default is read in CReadAhead's constructor, so it is set only around this construction;
    // 0 brings back kBudgetBytes for later read-aheads.
    CReadAhead::SetDefaultBudget(budget);
    CReadAhead ahead(m_workers);
    CReadAhead::SetDefaultBudget(0);
    StreamResult result;
    int questions = 0;
    const int rc = Inflate(stream, content.size(), true, result, questions, -1, &ahead);
    EXPECT_EQ(budget > piece ? kStreamOk : kStreamNotPieces, rc);
    // Lent and idle buffers together stay within the budget whatever the outcome.
    EXPECT_LE(ahead.PeakBytes(), budget);
    if (rc == kStreamOk) {
      EXPECT_TRUE(ReadFile(m_dir / "target") == content);
      EXPECT_EQ(Sha256Of(content.data(), content.size()), result.digest);
    }
  }
}

TEST_F(PieceInflateTest, OtherStreamsAndDamageTakeTheStreamingWay) {
  const std::string content = MixedBytes(kStreamPieceBytes + 5000, 4);
  const Digest digest = Sha256Of(content.data(), content.size());
  // zlib's own stream of the content: no pieces in it.
  std::string zlibStream(compressBound(content.size()), '\0');
  uLongf zlibSize = zlibStream.size();
  ASSERT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(zlibStream.data()), &zlibSize,
                            reinterpret_cast<const Bytef*>(content.data()), content.size(), 6));
  zlibStream.resize(zlibSize);
  StreamResult result;
  int questions = 0;
  // zlib's stream has no pieces, so InflatePieces refuses it, yet InflateStreamExpecting with the
  // pool must still give the content and its digest.
  EXPECT_EQ(kStreamNotPieces, Inflate(zlibStream, content.size(), true, result, questions));
  ASSERT_EQ(kStreamOk, Inflate(zlibStream, content.size(), false, result, questions));
  EXPECT_TRUE(ReadFile(m_dir / "target") == content);
  EXPECT_EQ(digest, result.digest);
  // The stop questions follow the streaming rhythm over the zlib stream's own size.
  const uint64_t zlibChunks = (zlibStream.size() + kStreamChunkBytes - 1) / kStreamChunkBytes;
  EXPECT_EQ(static_cast<int>(zlibChunks / kChunksPerStopCheck), questions);

  // Damage in the first piece, in the last one, in the Adler-32; a stream
  // that gives more than its entry records: the streaming verdicts.
  const std::string stream = Store(content);
  struct Case {
    const char* what;
    size_t at;
    uint64_t expected;
    int rc;
  } cases[] = {
      {"first piece", stream.size() / 3, content.size(), kStreamDataError},
      {"last piece", stream.size() - 100, content.size(), kStreamDataError},
      {"Adler-32", stream.size() - 1, content.size(), kStreamDataError},
      {"longer than recorded", std::string::npos, content.size() - 1, kStreamTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = stream;
    // One byte's 0x20 bit is flipped at a third of the stream, 100 bytes from its end, or in its
    // last byte; npos leaves the stream whole but expects one byte less, which gives
    // kStreamTooLong.
    if (c.at != std::string::npos) damaged[c.at] ^= 0x20;
    EXPECT_EQ(c.rc, Inflate(damaged, c.expected, false, result, questions));
  }
}

TEST_F(PieceInflateTest, StopEndsTheStream) {
  const std::string content = MixedBytes(2 * kStreamPieceBytes + 10, 5);
  const std::string stream = Store(content);
  // Stopping at the first or the fifth question, the count ends exactly there: no question is
  // asked after the one answered true.
  for (const int stopAt : {1, 5}) {
    StreamResult result;
    int questions = 0;
    EXPECT_EQ(kStreamStopped, Inflate(stream, content.size(), false, result, questions, stopAt));
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(stopAt, questions);
  }
}

}  // namespace
}  // namespace pellum
