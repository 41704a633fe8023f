#include "archive/background_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_bytes.h"

namespace pellum {
namespace {

// Feeds of every size around the chunks (a byte, a chunk less or more one,
// several chunks at once) with the tail mark before, between and after them
// and inside a chunk: both digests are those of the bytes in order, and a
// second run on the same object starts afresh; with the tail on a thread of
// its own, with one thread taking both, and with the feeder hashing.
TEST(BackgroundDigest, DigestsAreThoseOfTheBytesInOrder) {
  constexpr size_t kChunk = CBackgroundDigest::kChunkBytes;
  const std::string bytes = tarnwell_testing::MixedBytes(3 * kChunk * CBackgroundDigest::kMostQueued + 77, 5);
  struct Case {
    const char* what;
    std::vector<size_t> feeds;
    size_t markAfter;  // feeds before the mark; past the end: no mark
  } cases[] = {
      {"nothing", {}, 0},
      {"one byte, no mark", {1}, 9},
      {"a chunk less and more one", {kChunk - 1, kChunk + 1, 5}, 2},
      {"many chunks at once", {10 * kChunk + 3, 40, kChunk}, 1},
      {"mark at the start", {7, kChunk, 2 * kChunk}, 0},
      {"mark at the end", {3 * kChunk, 1}, 2},
      {"small writes", std::vector<size_t>(3000, 999), 1500},
  };
  for (unsigned threads : {2u, 1u, 0u}) {
    CBackgroundDigest digest(threads);
    for (int round = 0; round < 2; ++round) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " round " + std::to_string(round) + ", threads " +
                     std::to_string(threads));
        size_t at = 0, tailFrom = std::string::npos;
        for (size_t i = 0; i <= c.feeds.size(); ++i) {
          if (i == c.markAfter) {
            digest.MarkTail();
            tailFrom = at;
          }
          if (i == c.feeds.size()) break;
          digest.Feed(bytes.data() + at, c.feeds[i]);
          at += c.feeds[i];
        }
        Digest whole{}, tail{};
        digest.Finish(whole, tail);
        EXPECT_EQ(whole, Sha256Of(bytes.data(), at));
        const size_t from = tailFrom == std::string::npos ? at : tailFrom;
        EXPECT_EQ(tail, Sha256Of(bytes.data() + from, at - from));
      }
    }
  }
}

}  // namespace
}  // namespace pellum
