/*
 * Checks FindLastBlock against the zlib reference walker in three ways: on streams that libdeflate
 * and zlib write at many levels, strategies and flush kinds; on hand-built streams, each sound or
 * unsound in one way; and on sound streams cut short or with flipped bits. Every input comes from
 * an mt19937 with a fixed seed, so each run tests the same bytes. Hand-built streams go through
 * CBitWriter, with Canonical turning code lengths into codes and FixedBlock, StoredBlock and
 * DynamicBlock laying out headers and bodies. Results are compared as Verdicts.
 */
#include "archive/deflate_blocks.h"
#include "testing/zlib_block_walk.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace pellum {
namespace {

using Bytes = std::vector<uint8_t>;

// The outcome of one walk, from either walker.
struct Verdict {
  bool sound = false;
  uint64_t lastHeaderBit = 0;
  unsigned padBits = 0;
  // Two refusals compare equal whatever their position fields hold, because the header gives
  // lastHeaderBit and padBits a meaning only when the walk returns true.
  bool operator==(const Verdict& o) const {
    return sound == o.sound && (!sound || (lastHeaderBit == o.lastHeaderBit && padBits == o.padBits));
  }
};

// gtest prints Verdicts through this when an EXPECT_EQ on them fails.
std::ostream& operator<<(std::ostream& os, const Verdict& v) {
  if (!v.sound) return os << "refused";
  return os << "last header at bit " << v.lastHeaderBit << ", " << v.padBits << " padding bits";
}

Verdict Walk(const Bytes& stream) {
  Verdict v;
  v.sound = FindLastBlock(stream.data(), stream.size(), v.lastHeaderBit, v.padBits);
  return v;
}

// zlib's inflate as the reference.
Verdict ZlibWalk(const Bytes& stream) {
  Verdict v;
  std::vector<uint8_t> scratch(256 * 1024);
  v.sound = tarnwell_testing::ZlibFindLastBlock(stream.data(), stream.size(), v.lastHeaderBit, v.padBits, scratch);
  return v;
}

// Repetitive word soup cut to exactly `size` bytes, seeded so the same size always gives the same
// bytes; the repeats give the encoders matches to find.
Bytes Text(size_t size, unsigned seed) {
  static const char* const kWords[] = {"the ", "backup ", "of ", "a ", "folder ", "restores ", "files\n", "and ",
                                       "streams ", "0123 ", "piece ", "set "};
  std::mt19937 random(seed);
  Bytes bytes;
  while (bytes.size() < size) {
    // 12 is the number of entries in kWords, so the index stays in range.
    const char* word = kWords[random() % 12];
    bytes.insert(bytes.end(), word, word + std::char_traits<char>::length(word));
  }
  // The last word can run past `size` and is cut here; a size of 0 gives an empty input.
  bytes.resize(size);
  return bytes;
}

// Uniformly random bytes, with little for a matcher to find.
Bytes Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Runs of text, noise and a skewed alphabet (long codes) in turn.
Bytes Mixed(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    // The run kind cycles every 3000 bytes: bytes 0..2999 are letters, 3000..5999 noise,
    // 6000..8999 skewed, then letters again.
    const size_t run = (i / 3000) % 3;
    // In the skewed run, ctz of a random word with bit 15 forced on is 0..15 and is 0 half the
    // time, 1 a quarter, and so on; times 16 plus i % 3 gives bytes such as 0, 1, 2, 16, 17, 18,
    // so rare values need long codes.
    bytes[i] = run == 0   ? static_cast<uint8_t>('a' + (i * 7 + i / 13) % 26)
               : run == 1 ? static_cast<uint8_t>(random())
                          : static_cast<uint8_t>(__builtin_ctz(static_cast<unsigned>(random()) | 0x8000u) * 16 + i % 3);
  }
  return bytes;
}

// Raw deflate through libdeflate at `level` (0..12): the buffer is sized to the bound, then cut to
// the bytes actually written.
Bytes Libdeflate(const Bytes& input, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, input.size()));
  // A return of 0 would leave an empty stream, which the soundness assertion in the caller then
  // reports.
  out.resize(libdeflate_deflate_compress(c, input.data(), input.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// zlib's raw deflate, with `flush` after every `chunk` bytes but the last.
Bytes Zlib(const Bytes& input, int level, int strategy, int flush, size_t chunk) {
  // Window bits of -15 make zlib write raw deflate with no header or trailer; memory level 8.
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  // deflateBound does not count the extra bytes each flush adds, so more room is given on top of
  // it.
  Bytes out(deflateBound(&z, input.size()) + 64 + input.size() / 8);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  size_t at = 0;
  int rc;
  // Each chunk is fed with `flush`; the chunk that reaches the end of the input gets Z_FINISH. For
  // example, 100 bytes in chunks of 21 gives 21, 21, 21, 21 and then 16 with Z_FINISH. An empty
  // input takes a single Z_FINISH call.
  do {
    const size_t n = std::min(chunk, input.size() - at);
    z.next_in = const_cast<Bytef*>(input.data() + at);
    z.avail_in = static_cast<uInt>(n);
    at += n;
    rc = deflate(&z, at == input.size() ? Z_FINISH : flush);
  } while (rc == Z_OK && at < input.size());
  EXPECT_EQ(rc, Z_STREAM_END);
  // total_out is the number of bytes deflate wrote.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The walker agrees with zlib on every block layout both encoders write:
// libdeflate's levels, zlib's stored, fixed and dynamic blocks with every
// kind of flush between them, and an empty input; on text, noise and mixed
// input of several sizes. Each stream is sound, and all padding counts occur.
TEST(DeflateBlocks, AgreesWithZlibOnEncodersStreams) {
  // Sizes 0 and 1 are the edge cases; 70000 is more than one stored block can hold (65535 bytes);
  // 300000 spans many blocks. The size doubles as the seed, so each input differs.
  std::vector<std::pair<std::string, Bytes>> inputs;
  for (size_t size : {size_t{0}, size_t{1}, size_t{100}, size_t{4099}, size_t{70000}, size_t{300000}}) {
    inputs.push_back({"text " + std::to_string(size), Text(size, static_cast<unsigned>(size))});
    inputs.push_back({"noise " + std::to_string(size), Noise(size, static_cast<unsigned>(size))});
    inputs.push_back({"mixed " + std::to_string(size), Mixed(size, static_cast<unsigned>(size))});
  }
  // Thirty-eight short text inputs of 2..39 bytes, all from seed 7.
  for (size_t size = 2; size < 40; ++size) inputs.push_back({"short " + std::to_string(size), Text(size, 7)});

  // Collects each padBits value seen; all eight values 0..7 must turn up.
  std::set<unsigned> padding;
  size_t streams = 0;
  // Every encoder stream must be sound by the reference, and the walker must then match it on the
  // header bit and the padding too.
  auto check = [&](const std::string& what, const Bytes& stream) {
    SCOPED_TRACE(what);
    const Verdict expected = ZlibWalk(stream);
    ASSERT_TRUE(expected.sound);
    EXPECT_EQ(Walk(stream), expected);
    padding.insert(expected.padBits);
    ++streams;
  };
  for (const auto& [name, input] : inputs) {
    // libdeflate level 0 writes stored blocks; 12 is its highest level.
    for (int level : {0, 1, 6, 9, 12}) check(name + ", libdeflate " + std::to_string(level), Libdeflate(input, level));
    struct Way {
      const char* name;
      int level, strategy;
    };
    // Level 0 gives zlib's stored blocks, Z_FIXED forces the fixed code, and Z_HUFFMAN_ONLY and
    // Z_RLE limit or remove distance matches.
    for (const Way& way : {Way{"stored", 0, Z_DEFAULT_STRATEGY}, Way{"fixed", 6, Z_FIXED}, Way{"dynamic", 6, Z_DEFAULT_STRATEGY},
                           Way{"fast", 1, Z_DEFAULT_STRATEGY}, Way{"huffman only", 9, Z_HUFFMAN_ONLY}, Way{"rle", 9, Z_RLE}}) {
      for (int flush : {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK}) {
        // Only the 300000-byte inputs skip full, partial and block flushes.
        if (input.size() > 70000 && flush != Z_NO_FLUSH && flush != Z_SYNC_FLUSH) continue;
        // Chunks of 1 + size / 5 give about four flush points: 4099 bytes gives chunks of 820,
        // with flushes after 820, 1640, 2460 and 3280, then Z_FINISH on the last 819.
        check(name + ", zlib " + way.name + " flush " + std::to_string(flush),
              Zlib(input, way.level, way.strategy, flush, 1 + input.size() / 5));
      }
    }
  }
  // Eight distinct values means every padding count from 0 to 7 occurred.
  EXPECT_EQ(padding.size(), 8u) << "padding counts seen: " << padding.size();
  // With 56 inputs this runs 1906 checks (35 per input, 17 for each of the three 300000-byte
  // ones), so the bound catches a loop that was skipped.
  EXPECT_GT(streams, 1000u);
}

// Writes a deflate stream by hand, least significant bit first.
class CBitWriter {
 public:
  // Writes the low `bits` bits of value, lowest first, adding a zero byte whenever the position
  // reaches a byte boundary. Put(5, 3) then Put(1, 2) on a fresh writer gives the single byte
  // 0x0D.
  void Put(uint32_t value, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i, ++m_bits) {
      if (m_bits % 8 == 0) m_bytes.push_back(0);
      if ((value >> i) & 1) m_bytes.back() |= static_cast<uint8_t>(1u << (m_bits % 8));
    }
  }
  // A Huffman code, its first bit the code's most significant.
  void PutCode(uint32_t code, unsigned bits) {
    // Walks from the code's top bit down, one bit at a time: PutCode(2, 2) writes 1 and then 0.
    for (unsigned i = bits; i-- > 0;) Put((code >> i) & 1, 1);
  }
  // Only moves the position; the skipped bits stay zero, and the next Put starts a new byte.
  void Align() { m_bits = (m_bits + 7) / 8 * 8; }
  // After Align, the position equals the byte count times 8, so the pushed byte lands at exactly
  // the next byte.
  void Byte(uint8_t b) {
    Align();
    m_bytes.push_back(b);
    m_bits += 8;
  }
  Bytes Done() const { return m_bytes; }

 private:
  Bytes m_bytes;
  // Bits written so far; m_bytes always holds ceil(m_bits / 8) bytes.
  size_t m_bits = 0;
};

// The canonical codes of a set of code lengths.
std::vector<uint32_t> Canonical(const std::vector<uint8_t>& lengths) {
  // Codes go out length by length from 1 to 15, and within a length in symbol order, with the code
  // shifted left after each length. For SmallLitLen: 'a' gets 0; the code becomes 1 and then 2;
  // end of block gets 10 and symbol 257 gets 11. Symbols with length 0 keep code 0 and are never
  // written.
  std::vector<uint32_t> codes(lengths.size());
  uint32_t code = 0;
  for (unsigned bits = 1; bits <= 15; ++bits, code <<= 1) {
    for (size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] == bits) codes[s] = code++;
    }
  }
  return codes;
}

// One symbol of a block body: a literal/length symbol or a distance symbol
// with its extra bits, or bits as they are.
struct Item {
  // kRaw carries plain bits in extra and their count in extraBits, to write patterns that no
  // symbol codes.
  enum Kind { kLitLen, kDist, kRaw } kind;
  unsigned symbol;
  uint32_t extra = 0;
  unsigned extraBits = 0;
};
Item L(unsigned symbol, uint32_t extra = 0, unsigned extraBits = 0) { return {Item::kLitLen, symbol, extra, extraBits}; }
Item D(unsigned symbol, uint32_t extra = 0, unsigned extraBits = 0) { return {Item::kDist, symbol, extra, extraBits}; }
Item Raw(uint32_t bits, unsigned count) { return {Item::kRaw, 0, bits, count}; }

void PutBody(CBitWriter& w, const std::vector<uint8_t>& litLen, const std::vector<uint8_t>& dist,
             const std::vector<Item>& body) {
  // at() throws on a symbol outside its table rather than writing a code for it.
  const std::vector<uint32_t> litCodes = Canonical(litLen), distCodes = Canonical(dist);
  for (const Item& item : body) {
    if (item.kind == Item::kLitLen) w.PutCode(litCodes.at(item.symbol), litLen.at(item.symbol));
    if (item.kind == Item::kDist) w.PutCode(distCodes.at(item.symbol), dist.at(item.symbol));
    // Extra bits follow the code, lowest first; for a kRaw item this is the only write.
    w.Put(item.extra, item.extraBits);
  }
}

void FixedBlock(CBitWriter& w, bool final, const std::vector<Item>& body) {
  // The fixed code: literals 0..143 of 8 bits, 144..255 of 9, 256..279 of 7, 280..287 of 8, and 32
  // distance symbols of 5 bits. Symbols 286, 287, 30 and 31 have codes here although an inflater
  // refuses them.
  std::vector<uint8_t> litLen(288, 8), dist(32, 5);
  std::fill(litLen.begin() + 144, litLen.begin() + 256, 9);
  std::fill(litLen.begin() + 256, litLen.begin() + 280, 7);
  w.Put(final, 1);
  w.Put(1, 2);
  PutBody(w, litLen, dist, body);
}

// BFINAL, type 0, padding to a byte, then LEN and `check` as NLEN, each low byte first, then the
// data. Passing `check` lets a test write a NLEN that does not match.
void StoredBlock(CBitWriter& w, bool final, const Bytes& data, uint16_t check) {
  w.Put(final, 1);
  w.Put(0, 2);
  w.Align();
  for (uint16_t v : {static_cast<uint16_t>(data.size()), check}) {
    w.Byte(static_cast<uint8_t>(v));
    w.Byte(static_cast<uint8_t>(v >> 8));
  }
  for (uint8_t b : data) w.Byte(b);
}

void StoredBlock(CBitWriter& w, bool final, const Bytes& data) {
  // NLEN is the one's complement of LEN: 3 bytes gives LEN 0x0003 and NLEN 0xFFFC.
  StoredBlock(w, final, data, static_cast<uint16_t>(~data.size()));
}

// A complete code lengths code for all 19 symbols: 0-12 of 4 bits, 13-18 of 5.
std::vector<uint8_t> DefaultCodeLengthsCode() {
  // Complete, because 13 codes of 4 bits and 6 of 5 bits fill 13/16 + 6/32 = 1.
  std::vector<uint8_t> lengths(19, 4);
  std::fill(lengths.begin() + 13, lengths.end(), 5);
  return lengths;
}

// Every field of a dynamic block as it is to be written, so a test can change one field to make it
// unsound.
struct Dynamic {
  std::vector<uint8_t> litLen;  // as many as the header says
  std::vector<uint8_t> dist;
  std::vector<Item> body;
  std::vector<uint8_t> codeLengthsCode = DefaultCodeLengthsCode();
  std::vector<Item> lengths = {};  // code length symbols as written; empty: one per length
};

void DynamicBlock(CBitWriter& w, bool final, const Dynamic& d) {
  w.Put(final, 1);
  w.Put(2, 2);
  // HLIT is the count minus 257, and HDIST is the count minus 1. The 5-bit fields can hold 287 and
  // 288 literal/length counts and 31 and 32 distance counts, all of which the tests use to probe
  // refusal.
  w.Put(static_cast<uint32_t>(d.litLen.size() - 257), 5);
  w.Put(static_cast<uint32_t>(d.dist.size() - 1), 5);
  // The order in which the header lists the code length code's lengths.
  static const unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  unsigned written = 19;
  while (written > 4 && d.codeLengthsCode[kOrder[written - 1]] == 0) --written;
  w.Put(written - 4, 4);
  for (unsigned i = 0; i < written; ++i) w.Put(d.codeLengthsCode[kOrder[i]], 3);
  const std::vector<uint32_t> codes = Canonical(d.codeLengthsCode);
  std::vector<Item> lengths = d.lengths;
  // An empty `lengths` writes each length as its own symbol (symbol value equals length), with no
  // repeats.
  if (lengths.empty()) {
    for (uint8_t l : d.litLen) lengths.push_back(L(l));
    for (uint8_t l : d.dist) lengths.push_back(L(l));
  }
  for (const Item& item : lengths) {
    if (item.kind == Item::kRaw) {
      w.Put(item.extra, item.extraBits);
      continue;
    }
    // Repeat symbols 16, 17 and 18 carry their repeat count in the extra bits written after the
    // code.
    w.PutCode(codes[item.symbol], d.codeLengthsCode[item.symbol]);
    w.Put(item.extra, item.extraBits);
  }
  PutBody(w, d.litLen, d.dist, d.body);
}

// Literal/length lengths: 'a' of 1 bit, end and length 3 of 2 bits.
std::vector<uint8_t> SmallLitLen() {
  // 258 entries give HLIT 1. The set is complete, since 1/2 + 1/4 + 1/4 = 1; symbol 257 is a
  // length of 3 with no extra bits.
  std::vector<uint8_t> lengths(258, 0);
  lengths['a'] = 1;
  lengths[256] = 2;
  lengths[257] = 2;
  return lengths;
}

Bytes Build(const std::function<void(CBitWriter&)>& write) {
  CBitWriter w;
  write(w);
  return w.Done();
}

Bytes OneDynamic(const Dynamic& d) {
  return Build([&](CBitWriter& w) { DynamicBlock(w, true, d); });
}

// Streams written by hand, one per way a stream can be unsound (and the
// sound ones beside them): the walker refuses exactly what zlib refuses.
TEST(DeflateBlocks, RefusesWhatZlibRefuses) {
  // Distance symbols 0 and 1 (distances 1 and 2), of 1 bit each: a complete code.
  const std::vector<uint8_t> twoDist = {1, 1};
  const std::vector<Item> aThenCopy = {L('a'), L(257), D(0), L(256)};  // "a", copy 3 from 1 back
  Dynamic sound{SmallLitLen(), twoDist, aThenCopy};

  // Each case is the sound block with one change, so a refusal can only come from that change.
  auto with = [&](const std::function<void(Dynamic&)>& change) {
    Dynamic d = sound;
    change(d);
    return OneDynamic(d);
  };
  struct Case {
    std::string name;
    Bytes stream;
    bool sound;
  };
  // Each case names one unsound shape, or a sound one beside it, with the verdict expected; the
  // loop below checks that verdict against zlib before comparing the walker.
  const std::vector<Case> cases = {
      {"sound dynamic block", OneDynamic(sound), true},
      {"empty input", {}, false},
      {"block type 3", Build([](CBitWriter& w) { w.Put(1, 1), w.Put(3, 2); }), false},
      {"sound stored block", Build([](CBitWriter& w) { StoredBlock(w, true, {1, 2, 3}); }), true},
      {"stored LEN and NLEN do not match", Build([](CBitWriter& w) { StoredBlock(w, true, {1, 2, 3}, 0xFFFB); }), false},
      {"stored block longer than the input",
       [] {
         // LEN says 3 but only two data bytes remain after the last one is popped.
         Bytes s = Build([](CBitWriter& w) { StoredBlock(w, true, {1, 2, 3}); });
         s.pop_back();
         return s;
       }(),
       false},
      {"stored header cut short", {0x01, 0x03, 0x00, 0xFC}, false},
      {"over-subscribed literal/length code", with([](Dynamic& d) { d.litLen[256] = 1; }), false},
      {"incomplete literal/length code", with([](Dynamic& d) { d.litLen[257] = 3; }), false},
      {"a single 1-bit literal/length code (the end)",
       with([](Dynamic& d) {
         // 257 lengths where only end of block has a code (one 1-bit code), and a single zero
         // distance length; the body is just the end.
         d.litLen.assign(257, 0);
         d.litLen[256] = 1;
         d.dist = {0};
         d.body = {L(256)};
       }),
       true},
      {"a single literal/length code, the missing code used",
       with([](Dynamic& d) {
         d.litLen.assign(257, 0);
         d.litLen[256] = 1;
         d.dist = {0};
         // Canonical gives end of block the code 0, so the raw 1 bit is the code that nothing has.
         d.body = {Raw(1, 1), L(256)};
       }),
       false},
      {"no end-of-block code",
       with([](Dynamic& d) {
         // Without end of block, 'a', 'b' and 257 still make a complete set, so the block can
         // never end and the input runs out.
         d.litLen[256] = 0;
         d.litLen['b'] = 2;
         d.body = {L('a')};
       }),
       false},
      {"over-subscribed distance code", with([](Dynamic& d) { d.dist = {1, 1, 1}; }), false},
      {"incomplete distance code", with([](Dynamic& d) { d.dist = {1, 2}; }), false},
      {"a single 1-bit distance code", with([](Dynamic& d) { d.dist = {1}; }), true},
      {"a single 2-bit distance code", with([](Dynamic& d) { d.dist = {2}; }), false},
      {"a single distance code, the missing code used",
       with([](Dynamic& d) {
         // A single 1-bit distance code (code 0); the raw 1 after the length is the missing
         // distance code.
         d.dist = {1};
         d.body = {L('a'), L(257), Raw(1, 1), L(256)};
       }),
       false},
      {"no distance code, literals only",
       with([](Dynamic& d) {
         // No distance codes is sound while the body uses no length.
         d.dist = {0};
         d.body = {L('a'), L('a'), L(256)};
       }),
       true},
      {"no distance code, a length used", with([](Dynamic& d) { d.dist = {0, 0}; }), false},
      {"286 literal/length lengths", with([](Dynamic& d) { d.litLen.resize(286, 0); }), true},
      {"287 literal/length lengths", with([](Dynamic& d) { d.litLen.resize(287, 0); }), false},
      {"288 literal/length lengths", with([](Dynamic& d) { d.litLen.resize(288, 0); }), false},
      {"30 distance lengths", with([](Dynamic& d) { d.dist.resize(30, 0); }), true},
      {"31 distance lengths", with([](Dynamic& d) { d.dist.resize(31, 0); }), false},
      {"32 distance lengths", with([](Dynamic& d) { d.dist.resize(32, 0); }), false},
      {"over-subscribed code lengths code", with([](Dynamic& d) { d.codeLengthsCode.assign(19, 4); }), false},
      {"incomplete code lengths code", with([](Dynamic& d) { d.codeLengthsCode[18] = 6; }), false},
      {"a single 1-bit code lengths code",
       with([](Dynamic& d) {
         // Only length 0 gets a 1-bit code here; the table expects refusal, unlike the single
         // 1-bit literal/length and distance codes above.
         d.codeLengthsCode.assign(19, 0);
         d.codeLengthsCode[0] = 1;
       }),
       false},
      {"no code lengths code", with([](Dynamic& d) { d.codeLengthsCode.assign(19, 0); }), false},
      {"repeats of lengths across literal/length and distance lengths",
       with([](Dynamic& d) {
         // 286 + 5 = 291 lengths: 97 zeros, then 'a' (97) at 1; 138 + 20 zeros up to 255; 256 and
         // 257 at 2; then 31 zeros, which cover literal/length 258..285 and distances 0..2; then
         // distances 3 and 4 at 1.
         d.litLen.resize(286, 0);
         d.dist = {0, 0, 0, 1, 1};
         // Distance symbol 3 is distance 4, so after four 'a's the copy of 3 reaches back exactly
         // to the first.
         d.body = {L('a'), L('a'), L('a'), L('a'), L(257), D(3), L(256)};  // 4 back
         // zeros to 'a', 1, zeros to the end code, 2 2, then 31 zeros through
         // the first three distance lengths, 1 1
         d.lengths = {L(18, 97 - 11, 7), L(1), L(18, 138 - 11, 7), L(18, 20 - 11, 7), L(2), L(2), L(18, 31 - 11, 7),
                      L(1), L(1)};
       }),
       true},
      {"repeat of the previous length with nothing before",
       with([](Dynamic& d) {
         // Symbol 16 with extra 0 repeats the previous length 3 times, but no length has come
         // before it.
         d.lengths = {L(16, 0, 2)};
         for (uint8_t l : d.litLen) d.lengths.push_back(L(l));
         for (uint8_t l : d.dist) d.lengths.push_back(L(l));
       }),
       false},
      {"zeros repeated one past the last length",
       with([](Dynamic& d) {
         // Now 28 zeros end the literal/lengths, distances 0 and 1 are 1, and symbol 17 with extra
         // 1 writes 4 zeros where only 3 distance lengths remain.
         d.litLen.resize(286, 0);
         d.dist = {1, 1, 0, 0, 0};
         d.lengths = {L(18, 97 - 11, 7), L(1), L(18, 138 - 11, 7), L(18, 20 - 11, 7), L(2), L(2), L(18, 28 - 11, 7),
                      L(1), L(1), L(17, 4 - 3, 3)};
       }),
       false},
      {"previous length repeated past the last length",
       with([](Dynamic& d) {
         // After distance 3, symbol 16 repeats its 1 three times where only distance 4 remains.
         d.litLen.resize(286, 0);
         d.dist = {0, 0, 0, 1, 1};
         d.lengths = {L(18, 97 - 11, 7), L(1), L(18, 138 - 11, 7), L(18, 20 - 11, 7), L(2), L(2), L(18, 31 - 11, 7),
                      L(1), L(16, 0, 2)};
       }),
       false},
      {"sound fixed block", Build([](CBitWriter& w) { FixedBlock(w, true, {L('a'), L('b'), L(257), D(1), L(256)}); }),
       true},
      {"length 258 written as symbol 284 with all extra bits set",
       Build([](CBitWriter& w) { FixedBlock(w, true, {L('a'), L(284, 31, 5), D(0), L(256)}); }), true},
      {"fixed literal/length symbol 286",
       Build([](CBitWriter& w) { FixedBlock(w, true, {L('a'), L(286), D(0), L(256)}); }), false},
      {"fixed literal/length symbol 287",
       Build([](CBitWriter& w) { FixedBlock(w, true, {L('a'), L(287), D(0), L(256)}); }), false},
      {"fixed distance symbol 30",
       Build([](CBitWriter& w) { FixedBlock(w, true, {L('a'), L(257), D(30), L(256)}); }), false},
      {"fixed distance symbol 31",
       Build([](CBitWriter& w) { FixedBlock(w, true, {L('a'), L(257), D(31), L(256)}); }), false},
      {"distance one farther back than the bytes so far",
       Build([](CBitWriter& w) { FixedBlock(w, true, {L('a'), L(257), D(1), L(256)}); }), false},
      {"distance at the start of the stream",
       Build([](CBitWriter& w) { FixedBlock(w, true, {L(257), D(0), L(256)}); }), false},
      {"distance back into an earlier block",
       Build([](CBitWriter& w) {
         // The stored block gives 2 bytes; distance symbol 1 (distance 2) copies from the first of
         // them, across the block boundary.
         StoredBlock(w, false, {1, 2});
         FixedBlock(w, true, {L(257), D(1), L(256)});
       }),
       true},
      {"distance back past an earlier block",
       Build([](CBitWriter& w) {
         // Distance symbol 2 is distance 3, one past the 2 bytes that exist.
         StoredBlock(w, false, {1, 2});
         FixedBlock(w, true, {L(257), D(2), L(256)});
       }),
       false},
      {"distance as far back as 32768 bytes",
       Build([](CBitWriter& w) {
         // Distance symbol 29 with all 13 extra bits set is 24577 + 8191 = 32768, the farthest
         // deflate allows, with exactly that many bytes before it.
         StoredBlock(w, false, Bytes(32768, 5));
         FixedBlock(w, true, {L(257), D(29, 8191, 13), L(256)});
       }),
       true},
      {"no final block", Build([](CBitWriter& w) { FixedBlock(w, false, {L('a'), L(256)}); }), false},
      {"a byte after the final block",
       [] {
         // A whole zero byte after the final block, which ended in the byte before.
         Bytes s = Build([](CBitWriter& w) { FixedBlock(w, true, {L('a'), L(256)}); });
         s.push_back(0);
         return s;
       }(),
       false},
      {"final block after others",
       Build([](CBitWriter& w) {
         // Fixed, empty stored, then dynamic; the dynamic block's distance 2 reaches back to the
         // 'a' of the fixed block.
         FixedBlock(w, false, {L('a'), L(256)});
         StoredBlock(w, false, {});
         DynamicBlock(w, true, Dynamic{SmallLitLen(), {1, 1}, {L('a'), L(257), D(1), L(256)}});
       }),
       true},
  };
  // First the table is checked against zlib, then the walker against zlib, so a wrong table entry
  // is reported apart from a walker fault.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Verdict expected = ZlibWalk(c.stream);
    EXPECT_EQ(expected.sound, c.sound) << "zlib's verdict is not the table's";
    EXPECT_EQ(Walk(c.stream), expected);
  }
}

// Sound streams cut short anywhere, or with bits flipped, get zlib's verdict
// (and, when zlib still takes one, the same last block and padding).
TEST(DeflateBlocks, TruncationsAndBitFlipsGetZlibsVerdict) {
  // Dynamic, fast, fixed-with-sync-flush, stored-with-full-flush and one large stream, so cuts and
  // flips land in every block type.
  std::vector<Bytes> streams = {Libdeflate(Text(3000, 1), 6), Libdeflate(Mixed(9000, 2), 1),
                                Zlib(Mixed(20000, 3), 6, Z_FIXED, Z_SYNC_FLUSH, 7000),
                                Zlib(Text(5000, 4), 0, Z_DEFAULT_STRATEGY, Z_FULL_FLUSH, 2000),
                                Libdeflate(Mixed(200000, 5), 9)};
  // Fixed seed, so each run flips the same bits.
  std::mt19937 random(11);
  size_t accepted = 0, refused = 0;
  for (size_t n = 0; n < streams.size(); ++n) {
    const Bytes& stream = streams[n];
    SCOPED_TRACE("stream " + std::to_string(n));
    // About 500 cuts per stream: a 20000-byte stream is cut every 40 bytes.
    const size_t step = std::max<size_t>(1, stream.size() / 500);
    // Every cut is refused, because a sound stream ends its final block in its last byte, so any
    // proper prefix lacks that end; cut 0 is the empty input.
    for (size_t cut = 0; cut < stream.size(); cut += step) {
      const Bytes shorter(stream.begin(), stream.begin() + cut);
      EXPECT_FALSE(Walk(shorter).sound) << "cut at " << cut;
      EXPECT_FALSE(ZlibWalk(shorter).sound) << "cut at " << cut;
    }
    // 600 damaged copies per stream, each with 1 to 3 random bit flips; two flips of the same bit
    // cancel out and leave the stream sound.
    for (int flip = 0; flip < 600; ++flip) {
      Bytes damaged = stream;
      const size_t bits = 1 + random() % 3;
      for (size_t b = 0; b < bits; ++b) {
        const size_t bit = random() % (damaged.size() * 8);
        damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      }
      const Verdict expected = ZlibWalk(damaged);
      // ASSERT stops at the first disagreement instead of repeating it for every later flip.
      ASSERT_EQ(Walk(damaged), expected) << "flip " << flip;
      // Counts the reference's verdicts for the bounds below.
      ++(expected.sound ? accepted : refused);
    }
  }
  // Both verdicts occur, so the comparison has teeth either way.
  EXPECT_GT(accepted, 50u);
  EXPECT_GT(refused, 50u);
}

}  // namespace
}  // namespace pellum
