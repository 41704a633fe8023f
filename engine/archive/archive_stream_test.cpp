/*
 * Tests the stream codec through two fixture helpers. Store writes the bytes to a source file and
 * deflates them into an archive after `lead` filler bytes. Inflate writes stream bytes between
 * filler and a trailing "TABLE", then inflates from offset `lead` into a target file. The tests
 * cover round trips that plain zlib `uncompress` must also read, refusal of damaged streams,
 * in-memory link texts with a size cap, how often the stop question is asked, and the error texts
 * of CompressFileIntoArchive.
 */
#include "archive/archive_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "archive/digest.h"
#include "messages.h"
#include "progress.h"
#include "run_context.h"
#include "testing/temp_dir.h"
#include "testing/test_bytes.h"

namespace pellum {
namespace {

using tarnwell_testing::MixedBytes;
using tarnwell_testing::TempDir;
using tarnwell_testing::U16;

// Each test gets its own temporary directory, and every file these helpers use is named inside it.
class StreamTest : public ::testing::Test {
 protected:
  WString Path(const std::string& name) { return U16((m_dir / name).string()); }

  // Stores bytes as one stream at offset `lead` of an archive; returns the stream.
  std::string Store(const std::string& bytes, int level, StreamResult& result, int& rc, size_t lead = 0,
                    const StopCheck& stop = {}) {
    tarnwell_testing::WriteFile(m_dir / "source", bytes);
    platform::CFile archive, source;
    EXPECT_TRUE(archive.Open(Path("archive"), platform::Access::ReadWrite, platform::Disposition::CreateAlways,
                             platform::Share::None));
    // The filler puts the archive's position at `lead` before deflating, so the stream must start
    // where the file position is, not at offset 0.
    EXPECT_TRUE(archive.Write(std::string(lead, 'L').data(), lead));
    EXPECT_TRUE(source.Open(Path("source"), platform::Access::Read, platform::Disposition::OpenExisting,
                            platform::Share::None));
    rc = DeflateToArchive(archive, source, level, stop, result);
    archive.Close();
    // Cutting off the filler leaves only the bytes the codec wrote.
    return tarnwell_testing::ReadFile(m_dir / "archive").substr(lead);
  }

  // Inflates stream bytes (written at offset `lead`) into a target file.
  int Inflate(const std::string& stream, uint64_t storedSize, StreamResult& result, size_t lead = 0,
              const StopCheck& stop = {}) {
    // "TABLE" after the stream must stay unread: `storedSize` alone bounds how far InflateStream
    // may read.
    tarnwell_testing::WriteFile(m_dir / "stored", std::string(lead, 'L') + stream + "TABLE");
    platform::CFile source, target;
    EXPECT_TRUE(source.Open(Path("stored"), platform::Access::Read, platform::Disposition::OpenExisting,
                            platform::Share::None));
    EXPECT_TRUE(source.Seek(static_cast<int64_t>(lead), platform::SeekOrigin::Begin));
    EXPECT_TRUE(target.Open(Path("target"), platform::Access::Write, platform::Disposition::CreateAlways,
                            platform::Share::None));
    return InflateStream(target, source, storedSize, stop, result);
  }

  TempDir m_dir{"stream"};
};

TEST_F(StreamTest, EverySizeAndLevelRoundTripsAsAStandardZlibStream) {
  // The sizes cover empty input, one byte, and both sides of the 16384 and 32768 boundaries.
  const size_t sizes[] = {0, 1, 16383, 16384, 16385, 32768, 300000};
  // 0 is zlib's stored level, -1 its default level and 9 its strongest.
  const int levels[] = {0, -1, 5, 9};
  for (size_t size : sizes) {
    for (int level : levels) {
      SCOPED_TRACE("size " + std::to_string(size) + " level " + std::to_string(level));
      // Seeding with the size gives each size different content.
      const std::string content = MixedBytes(size, static_cast<unsigned>(size));
      StreamResult stored;
      int rc = 1;
      const std::string stream = Store(content, level, stored, rc, 77);
      ASSERT_EQ(rc, kStreamOk);
      EXPECT_EQ(stored.bytesRead, size);
      EXPECT_EQ(stored.digest, Sha256Of(content.data(), content.size()));
      ASSERT_GE(stream.size(), 8u);  // header, final block, Adler-32: never empty
      EXPECT_EQ(static_cast<uint8_t>(stream[0]), 0x78);  // deflate, 32 KiB window

      // Plain zlib reads it on its own.
      std::string plain(size + 1, '\0');
      uLongf plainSize = static_cast<uLongf>(plain.size());
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(plain.data()), &plainSize,
                           reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
                Z_OK);
      EXPECT_EQ(plain.substr(0, plainSize), content);

      StreamResult restored;
      // Lead 13 differs from the 77 used in Store, so the stream must not depend on where it sat
      // in the archive.
      ASSERT_EQ(Inflate(stream, stream.size(), restored, 13), kStreamOk);
      EXPECT_EQ(tarnwell_testing::ReadFile(m_dir / "target"), content);
      EXPECT_EQ(restored.digest, stored.digest);
    }
  }
}

TEST_F(StreamTest, DamagedStreamsAreRefused) {
  const std::string content = MixedBytes(100000, 5);
  StreamResult stored;
  int rc = 1;
  const std::string stream = Store(content, -1, stored, rc);
  ASSERT_EQ(rc, kStreamOk);

  std::string flipped = stream;
  // Flipping bits in the middle of the stream leaves the header intact.
  flipped[flipped.size() / 2] ^= 0x5A;
  std::string badAdler = stream;
  badAdler.back() ^= 1;
  // A valid zlib header that asks for a preset dictionary (FDICT set).
  std::string dictionary = "\x78\xBB" + std::string("\x00\x00\x00\x01", 4) + stream.substr(2);

  struct Case {
    const char* what;
    std::string bytes;
    uint64_t storedSize;
  } cases[] = {
      {"cut short", stream.substr(0, stream.size() / 2), stream.size() / 2},
      {"stored size short of the stream's end", stream, stream.size() - 1},
      {"flipped byte", flipped, flipped.size()},
      {"wrong Adler-32", badAdler, badAdler.size()},
      {"preset dictionary", dictionary, dictionary.size()},
      {"not zlib at all", std::string(500, 'Q'), 500},
  };
  for (const Case& c : cases) {
    StreamResult result;
    EXPECT_EQ(Inflate(c.bytes, c.storedSize, result), kStreamDataError) << c.what;
  }
}

TEST_F(StreamTest, LevelOutsideZlibRangeIsRefusedByZlib) {
  StreamResult result;
  int rc = 0;
  // Level 10 is above zlib's 0–9 range, and zlib's own Z_STREAM_ERROR comes back unchanged as rc.
  Store("abc", 10, result, rc);
  EXPECT_EQ(rc, Z_STREAM_ERROR);
}

TEST_F(StreamTest, LinkTargetsTravelThroughMemory) {
  platform::CFile archive;
  ASSERT_TRUE(archive.Open(Path("archive"), platform::Access::ReadWrite, platform::Disposition::CreateAlways,
                           platform::Share::None));
  StreamResult stored;
  ASSERT_EQ(DeflateBytesToArchive(archive, "../target dir/file", 9, stored), kStreamOk);
  // The position after writing is the stream's length, because the write started at offset 0.
  const int64_t size = archive.Position();
  ASSERT_TRUE(archive.Seek(0, platform::SeekOrigin::Begin));
  std::string text;
  StreamResult restored;
  ASSERT_EQ(InflateStreamToBytes(archive, static_cast<uint64_t>(size), 100, text, restored), kStreamOk);
  EXPECT_EQ(text, "../target dir/file");
  EXPECT_EQ(restored.digest, stored.digest);
  ASSERT_TRUE(archive.Seek(0, platform::SeekOrigin::Begin));
  // The text is 18 bytes, so a limit of 5 makes the same stream fail as data.
  EXPECT_EQ(InflateStreamToBytes(archive, static_cast<uint64_t>(size), 5, text, restored), kStreamDataError);
}

// Counts stop questions; answers the restore question with a stop at query `stopAt`.
struct StopCounter {
  int backupQueries = 0;
  int restoreQueries = 0;
  int stopAt = -1;
  static int32_t Callback(int32_t message, void* value, void* context) {
    auto* self = static_cast<StopCounter*>(context);
    if (message == MSG_QUERY_STOP_BACKUP) ++self->backupQueries;
    // `restoreQueries` counts from 1, so the default `stopAt` of -1 never stops.
    if (message == MSG_QUERY_STOP_RESTORE && ++self->restoreQueries == self->stopAt) {
      *static_cast<int32_t*>(value) = 1;
    }
    return 0;
  }
};

TEST_F(StreamTest, StopIsAskedEvery16ChunksAndEndsTheStream) {
  StopCounter counter;
  const CRunContext run(&StopCounter::Callback, &counter);
  // With 40 chunks and a question every 16, Store asks the backup and the restore question twice
  // each (40 / 16 = 2).
  const std::string content = MixedBytes(40 * kStreamChunkBytes, 9);  // 40 full chunks and an empty last one
  StreamResult result;
  int rc = 1;
  const std::string stream = Store(content, 1, result, rc, 0, run.Stop());
  EXPECT_EQ(rc, kStreamOk);
  EXPECT_EQ(counter.backupQueries, 2);
  EXPECT_EQ(counter.restoreQueries, 2);

  counter = StopCounter{};
  StreamResult inflated;
  EXPECT_EQ(Inflate(stream, stream.size(), inflated, 0, run.Stop()), kStreamOk);
  // The inflater counts chunks of stored bytes, so the stream length is rounded up to whole chunks
  // before dividing by 16.
  const size_t chunks = (stream.size() + kStreamChunkBytes - 1) / kStreamChunkBytes;
  EXPECT_EQ(counter.restoreQueries, static_cast<int>(chunks / 16));

  counter = StopCounter{};
  // Stopping at the second restore query ends the store partway through, and `stopped` is set on
  // the result.
  counter.stopAt = 2;
  Store(content, 1, result, rc, 0, run.Stop());
  EXPECT_EQ(rc, kStreamStopped);  // the codec reports the stop, it never throws
  EXPECT_TRUE(result.stopped);
  EXPECT_EQ(counter.restoreQueries, 2);
  counter = StopCounter{};
  counter.stopAt = 1;
  EXPECT_EQ(Inflate(stream, stream.size(), inflated, 0, run.Stop()), kStreamStopped);
  EXPECT_TRUE(inflated.stopped);
}

TEST_F(StreamTest, CompressFileIntoArchiveTexts) {
  platform::CFile archive;
  ASSERT_TRUE(archive.Open(Path("archive"), platform::Access::ReadWrite, platform::Disposition::CreateAlways,
                           platform::Share::None));
  StreamResult result;
  WString errorText;
  // An empty path fails before any file is opened.
  EXPECT_FALSE(CompressFileIntoArchive(u"", errorText, archive, -1, {}, result));
  EXPECT_EQ(errorText, u"Error R09:File path is empty.");
  EXPECT_FALSE(CompressFileIntoArchive(Path("nothing"), errorText, archive, -1, {}, result));
  EXPECT_EQ(errorText, u"Error R10:Fail to open target file to be compressed." + Path("nothing") + u" was not found.");
  tarnwell_testing::WriteFile(m_dir / "held", "x");
  platform::CFile held;
  // `held` stays open for the whole check and shares only reading, so the compressor's open fails
  // with a sharing violation.
  ASSERT_TRUE(held.Open(Path("held"), platform::Access::Read, platform::Disposition::OpenExisting,
                        platform::Share::Read));
  EXPECT_FALSE(CompressFileIntoArchive(Path("held"), errorText, archive, -1, {}, result));
  EXPECT_EQ(errorText, u"Error R10:Fail to open target file to be compressed.Encountered a sharing violation while accessing " +
                           Path("held") + u".");
  tarnwell_testing::WriteFile(m_dir / "fine", "x");
  // Level 12 is outside zlib's range, so deflating fails after the file opened.
  EXPECT_FALSE(CompressFileIntoArchive(Path("fine"), errorText, archive, 12, {}, result));
  EXPECT_EQ(errorText, u"Error R11:Fail to deflate target file.");
}

}  // namespace
}  // namespace pellum
