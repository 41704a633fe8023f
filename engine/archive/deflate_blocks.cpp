#include "archive/deflate_blocks.h"

#include <cstring>

namespace pellum {

namespace {

// A decoding table entry (32 bits):
//   bits 0-7    bits a hit consumes: the code and the extra bits that follow
//               it (lengths, distances); at most 28, so the entry itself can
//               be the shift count
//   bits 8-11   the extra bits among them; for a link to a sub-table, the
//               sub-table's index bits
//   bits 12-15  flags below
//   bits 16-31  base of the length or distance, the symbol (code lengths
//               code), or the sub-table's offset
// A length entry carries no flag.
constexpr uint32_t kLiteral = 1u << 12;
constexpr uint32_t kEnd = 1u << 13;
constexpr uint32_t kLink = 1u << 14;
constexpr uint32_t kBad = 1u << 15;  // no symbol, or a symbol that codes nothing

unsigned CodeBits(uint32_t entry) { return entry & 0xFF; }
unsigned ExtraBits(uint32_t entry) { return (entry >> 8) & 15; }
// The value of a length's or distance's extra bits, from the bits at its code.
uint32_t ExtraValue(uint32_t entry, uint64_t bits) {
  const unsigned extra = ExtraBits(entry);
  return static_cast<uint32_t>(bits >> (CodeBits(entry) - extra)) & ((1u << extra) - 1);
}

constexpr unsigned kMaxCodeBits = 15;

// Index bits of the first-level tables: codes longer than these go through a
// sub-table. Literal/length codes of this length or less make nearly all of
// a stream. (Entries that stand for several literals at once were tried:
// their building cost more than they saved on the bench corpus.)
constexpr unsigned kLitLenBits = 10;
constexpr unsigned kDistBits = 8;
constexpr unsigned kCodeLenBits = 7;  // code lengths codes are at most 7 bits
// Room for the first level and all sub-tables: a sub-table holds at least two
// codes (its part of the code is complete), so there are at most half as many
// sub-tables as symbols, none larger than the longest code allows.
constexpr unsigned TableEntries(unsigned symbols, unsigned rootBits) {
  return (1u << rootBits) + symbols / 2 * (1u << (kMaxCodeBits - rootBits));
}
constexpr unsigned kLitLenEntries = TableEntries(288, kLitLenBits);
constexpr unsigned kDistEntries = TableEntries(32, kDistBits);

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic header gives the code lengths code's lengths.
constexpr uint8_t kCodeLenOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// What a symbol's entry carries besides its code length.
uint32_t LitLenValue(unsigned symbol) {
  if (symbol < 256) return kLiteral;
  if (symbol == 256) return kEnd;
  if (symbol < 286) {
    const uint32_t extra = kLengthExtra[symbol - 257];
    return (static_cast<uint32_t>(kLengthBase[symbol - 257]) << 16) | (extra << 8) | extra;
  }
  return kBad;  // 286 and 287 have fixed codes but stand for nothing
}

uint32_t DistValue(unsigned symbol) {
  if (symbol < 30) {
    const uint32_t extra = kDistExtra[symbol];
    return (static_cast<uint32_t>(kDistBase[symbol]) << 16) | (extra << 8) | extra;
  }
  return kBad;  // 30 and 31 likewise
}

uint32_t CodeLenValue(unsigned symbol) { return static_cast<uint32_t>(symbol) << 16; }

enum class CodeKind {
  kCodeLengths,  // must be complete
  kLitLen,       // may be one 1-bit code; has the end-of-block code
  kDist,         // may be one 1-bit code, or none at all
};

struct CByteReversal {
  uint8_t m_bytes[256];
  constexpr CByteReversal() : m_bytes() {
    for (unsigned i = 0; i < 256; ++i) {
      unsigned r = 0;
      for (unsigned b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
      m_bytes[i] = static_cast<uint8_t>(r);
    }
  }
};
constexpr CByteReversal kByteReversal;

// The low `bits` bits of code (at most 16) in reverse order.
unsigned Reverse(unsigned code, unsigned bits) {
  const unsigned reversed = (kByteReversal.m_bytes[code & 0xFF] << 8) | kByteReversal.m_bytes[(code >> 8) & 0xFF];
  return reversed >> (16 - bits);
}

// Builds the decoding table of a canonical code from its code lengths (0: no
// code). False for a set an inflater refuses: over-subscribed, or incomplete
// other than by the one-code exception deflate allows (a single 1-bit code
// for literal/length or distance, or no distance code at all). Entries that
// no code reaches are kBad.
bool BuildTable(const uint8_t* lengths, unsigned count, uint32_t (*value)(unsigned), CodeKind kind, unsigned rootBits,
                uint32_t* table, unsigned capacity) {
  unsigned counts[kMaxCodeBits + 1] = {};
  for (unsigned s = 0; s < count; ++s) ++counts[lengths[s]];
  counts[0] = 0;
  unsigned maxBits = kMaxCodeBits;
  while (maxBits > 0 && counts[maxBits] == 0) --maxBits;
  const unsigned rootSize = 1u << rootBits;
  int left = 1;
  for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) {
    left = (left << 1) - static_cast<int>(counts[bits]);
    if (left < 0) return false;
  }
  if (maxBits == 0 && kind != CodeKind::kDist) return false;
  if (left > 0 && maxBits > 1) return false;
  if (left > 0 && kind == CodeKind::kCodeLengths) return false;
  // A complete code fills every entry; only the allowed incomplete ones leave some.
  if (left > 0) {
    for (unsigned i = 0; i < rootSize; ++i) table[i] = kBad;
  }

  // Symbols in canonical order: by code length, then by symbol.
  unsigned offsets[kMaxCodeBits + 2] = {};
  for (unsigned bits = 1; bits <= kMaxCodeBits; ++bits) offsets[bits + 1] = offsets[bits] + counts[bits];
  uint16_t sorted[288];
  for (unsigned s = 0; s < count; ++s) {
    if (lengths[s] != 0) sorted[offsets[lengths[s]]++] = static_cast<uint16_t>(s);
  }
  const unsigned codes = offsets[kMaxCodeBits];  // offsets[bits] now ends each length

  unsigned code = 0;
  unsigned i = 0;
  unsigned nextFree = rootSize;
  unsigned runPrefix = ~0u;  // first bits of the codes of the sub-table being filled
  for (unsigned bits = 1; bits <= maxBits; ++bits, code <<= 1) {
    const unsigned end = offsets[bits];
    if (bits <= rootBits) {
      for (; i < end; ++i, ++code) {
        const uint32_t entry = value(sorted[i]) + bits;
        for (unsigned at = Reverse(code, bits); at < rootSize; at += 1u << bits) table[at] = entry;
      }
      continue;
    }
    // Longer codes: codes with the same first rootBits bits follow one
    // another (canonical codes only grow), each run gets one sub-table as
    // deep as its longest (last) code.
    for (; i < end; ++i, ++code) {
      const unsigned prefix = code >> (bits - rootBits);
      const unsigned rootIndex = Reverse(prefix, rootBits);
      if (prefix != runPrefix) {
        runPrefix = prefix;
        // The run's last code: walk on in canonical order while the prefix holds.
        unsigned lastBits = bits, c = code, b = bits;
        for (unsigned j = i; j < codes; ++j) {
          while (offsets[b] <= j) {
            ++b;
            c <<= 1;
          }
          if ((c >> (b - rootBits)) != prefix) break;
          lastBits = b;
          ++c;
        }
        const unsigned subBits = lastBits - rootBits;
        if (nextFree + (1u << subBits) > capacity) return false;
        for (unsigned k = 0; k < (1u << subBits); ++k) table[nextFree + k] = kBad;
        table[rootIndex] = kLink | (subBits << 8) | (static_cast<uint32_t>(nextFree) << 16);
        nextFree += 1u << subBits;
      }
      const uint32_t link = table[rootIndex];
      const unsigned subBits = ExtraBits(link);
      const unsigned base = link >> 16;
      const uint32_t entry = value(sorted[i]) + bits;
      for (unsigned at = Reverse(code, bits) >> rootBits; at < (1u << subBits); at += 1u << (bits - rootBits)) {
        table[base + at] = entry;
      }
    }
  }
  return true;
}

struct CFixedTables {
  uint32_t litLen[kLitLenEntries];
  uint32_t dist[kDistEntries];
  CFixedTables() {
    uint8_t lengths[288];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    BuildTable(lengths, 288, LitLenValue, CodeKind::kLitLen, kLitLenBits, litLen, kLitLenEntries);
    std::memset(lengths, 5, 32);
    BuildTable(lengths, 32, DistValue, CodeKind::kDist, kDistBits, dist, kDistEntries);
  }
};

const CFixedTables& FixedTables() {
  static const CFixedTables tables;
  return tables;
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// Reads the input least significant bit first, 64 bits at a time. Past the
// end it reads zeros, and gives up once it has read more zeros than any
// symbol could use: the stream is cut short then; a stream that used fewer of
// them is found out by its end position.
class CBits {
 public:
  CBits(const uint8_t* data, size_t size) : m_data(data), m_next(data), m_end(data + size) {}

  // At least 56 bits in the buffer afterwards; false when the input ran out long ago.
  bool Refill() {
    if (m_end - m_next >= 8) {
      m_buffer |= Load64(m_next) << m_left;
      m_next += (63 - m_left) >> 3;
      m_left |= 56;
      return true;
    }
    while (m_left <= 56) {
      if (m_next < m_end) {
        m_buffer |= static_cast<uint64_t>(*m_next++) << m_left;
      } else {
        ++m_overrun;
      }
      m_left += 8;
    }
    return m_overrun <= 8;
  }
  uint64_t Peek() const { return m_buffer; }
  uint32_t Take(unsigned bits) {
    const uint32_t v = static_cast<uint32_t>(m_buffer & ((uint64_t{1} << bits) - 1));
    Drop(bits);
    return v;
  }
  void Drop(unsigned bits) {
    m_buffer >>= bits;
    m_left -= bits;
  }
  // Drops a table entry's code: its low byte is the code length, below 64.
  void DropCode(uint32_t entry) {
    m_buffer >>= (entry & 63);
    m_left -= entry & 0xFF;
  }
  // Bits consumed so far.
  uint64_t Position() const { return (static_cast<uint64_t>(m_next - m_data) + m_overrun) * 8 - m_left; }
  // Goes on at byte `at` (at most the size).
  void Seek(size_t at) {
    m_next = m_data + at;
    m_buffer = 0;
    m_left = 0;
    m_overrun = 0;
  }

 private:
  const uint8_t* m_data;
  const uint8_t* m_next;
  const uint8_t* m_end;
  uint64_t m_buffer = 0;
  unsigned m_left = 0;
  size_t m_overrun = 0;
};

// Reads a dynamic block's code sets into the two tables.
bool ReadDynamicHeader(CBits& in, uint32_t* litLen, uint32_t* dist) {
  if (!in.Refill()) return false;
  const unsigned litLenCount = in.Take(5) + 257;
  const unsigned distCount = in.Take(5) + 1;
  const unsigned codeLenCount = in.Take(4) + 4;
  if (litLenCount > 286 || distCount > 30) return false;
  uint8_t lengths[286 + 30] = {};
  for (unsigned i = 0; i < codeLenCount; ++i) {
    if (i == 10 && !in.Refill()) return false;
    lengths[kCodeLenOrder[i]] = static_cast<uint8_t>(in.Take(3));
  }
  uint32_t codeLen[1u << kCodeLenBits];
  if (!BuildTable(lengths, 19, CodeLenValue, CodeKind::kCodeLengths, kCodeLenBits, codeLen, 1u << kCodeLenBits)) {
    return false;
  }
  const unsigned total = litLenCount + distCount;
  for (unsigned have = 0; have < total;) {
    if (!in.Refill()) return false;
    const uint32_t entry = codeLen[in.Peek() & ((1u << kCodeLenBits) - 1)];
    in.Drop(CodeBits(entry));
    const unsigned symbol = entry >> 16;
    if (symbol < 16) {
      lengths[have++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t repeated = 0;
    unsigned times;
    if (symbol == 16) {
      if (have == 0) return false;
      repeated = lengths[have - 1];
      times = 3 + in.Take(2);
    } else if (symbol == 17) {
      times = 3 + in.Take(3);
    } else {
      times = 11 + in.Take(7);
    }
    if (times > total - have) return false;
    std::memset(lengths + have, repeated, times);
    have += times;
  }
  if (lengths[256] == 0) return false;  // no end-of-block code
  return BuildTable(lengths, litLenCount, LitLenValue, CodeKind::kLitLen, kLitLenBits, litLen, kLitLenEntries) &&
         BuildTable(lengths + litLenCount, distCount, DistValue, CodeKind::kDist, kDistBits, dist, kDistEntries);
}

// Walks one Huffman-coded block's symbols up to its end-of-block code,
// counting the bytes they stand for into produced.
bool WalkSymbols(CBits& bits, const uint32_t* litLen, const uint32_t* dist, uint64_t& produced) {
  constexpr uint64_t kLitLenMask = (1u << kLitLenBits) - 1;
  constexpr uint64_t kDistMask = (1u << kDistBits) - 1;
  CBits in = bits;  // a copy of its own stays in registers
  uint64_t count = produced;
  if (!in.Refill()) return false;
  // The entry of the next code is looked up before the buffer is filled
  // again, from the bits left, so the refill is off the path from one entry
  // to the next: after a literal at least 56 - 15 bits are left.
  uint32_t entry = litLen[in.Peek() & kLitLenMask];
  for (;;) {
    if (entry & kLiteral) {
      in.DropCode(entry);
      ++count;
      entry = litLen[in.Peek() & kLitLenMask];
      if (!in.Refill()) return false;
      continue;
    }
    if (entry & kLink) {
      entry = litLen[(entry >> 16) + ((in.Peek() >> kLitLenBits) & ((1u << ExtraBits(entry)) - 1))];
      if (entry & kLiteral) {
        in.DropCode(entry);
        ++count;
        if (!in.Refill()) return false;
        entry = litLen[in.Peek() & kLitLenMask];
        continue;
      }
    }
    if (entry & (kEnd | kBad)) {
      if (entry & kBad) return false;
      in.DropCode(entry);
      break;
    }
    uint64_t before = in.Peek();
    in.DropCode(entry);
    const uint32_t length = (entry >> 16) + ExtraValue(entry, before);
    entry = dist[in.Peek() & kDistMask];
    if (entry & kLink) {
      entry = dist[(entry >> 16) + ((in.Peek() >> kDistBits) & ((1u << ExtraBits(entry)) - 1))];
    }
    if (entry & kBad) return false;
    before = in.Peek();
    in.DropCode(entry);
    const uint32_t distance = (entry >> 16) + ExtraValue(entry, before);
    if (distance > count) return false;
    count += length;
    if (!in.Refill()) return false;
    entry = litLen[in.Peek() & kLitLenMask];
  }
  produced = count;
  bits = in;
  return true;
}

}  // namespace

bool FindLastBlock(const uint8_t* raw, size_t size, uint64_t& lastHeaderBit, unsigned& padBits) {
  CBits in(raw, size);
  uint32_t litLen[kLitLenEntries];
  uint32_t dist[kDistEntries];
  uint64_t produced = 0;
  for (;;) {
    const uint64_t headerBit = in.Position();
    if (!in.Refill()) return false;
    const bool final = in.Take(1) != 0;
    const unsigned type = in.Take(2);
    if (type == 0) {
      const size_t at = static_cast<size_t>((in.Position() + 7) / 8);
      if (at > size || size - at < 4) return false;
      const unsigned length = raw[at] | (raw[at + 1] << 8);
      const unsigned check = raw[at + 2] | (raw[at + 3] << 8);
      if (length != (~check & 0xFFFFu)) return false;
      if (size - at - 4 < length) return false;
      in.Seek(at + 4 + length);
      produced += length;
    } else if (type == 1) {
      const CFixedTables& fixed = FixedTables();
      if (!WalkSymbols(in, fixed.litLen, fixed.dist, produced)) return false;
    } else if (type == 2) {
      if (!ReadDynamicHeader(in, litLen, dist) || !WalkSymbols(in, litLen, dist, produced)) return false;
    } else {
      return false;
    }
    if (final) {
      const uint64_t end = in.Position();
      if (end > uint64_t{size} * 8 || (end + 7) / 8 != size) return false;
      lastHeaderBit = headerBit;
      padBits = static_cast<unsigned>(uint64_t{size} * 8 - end);
      return true;
    }
  }
}

}  // namespace pellum
