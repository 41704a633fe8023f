#include "archive/piece_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

#include "archive/digest.h"
#include "archive/read_ahead.h"
#include "archive/stream_workers.h"

namespace pellum {

namespace {

// The end of every piece but the last: LEN 0 and NLEN 0xFFFF of its empty
// stored block.
constexpr uint8_t kPieceEnd[] = {0x00, 0x00, 0xFF, 0xFF};
// A final empty stored block: a piece followed by it inflates on its own.
constexpr uint8_t kFinalBlock[] = {0x01, 0x00, 0x00, 0xFF, 0xFF};
// The most raw bytes of a piece (as CompressPiece makes them), and the
// bytes read at a time while its end is looked for.
const size_t kMostPieceBytes = PieceBound(kStreamPieceBytes);
constexpr size_t kReadStep = 1u << 20;

// The first end mark in [from, end), or end: memchr finds each candidate
// 00 byte (rare in deflate data) far faster than a byte-by-byte search.
const uint8_t* FindPieceEnd(const uint8_t* from, const uint8_t* end) {
  while (end - from >= static_cast<std::ptrdiff_t>(sizeof kPieceEnd)) {
    const void* zero = std::memchr(from, kPieceEnd[0], static_cast<size_t>(end - from) - (sizeof kPieceEnd - 1));
    if (!zero) break;
    const auto* at = static_cast<const uint8_t*>(zero);
    if (std::memcmp(at, kPieceEnd, sizeof kPieceEnd) == 0) return at;
    from = at + 1;
  }
  return end;
}

// One piece, read and inflated on a worker: a non-last piece from `from`
// up to the first end mark after which its data inflates to exactly
// kStreamPieceBytes (a mark may also stand inside a piece's data), the last
// one from `from` to `limit`. Only one piece of a stream inflates at a time
// (each starts where the one before ended), so the stream's digest is not
// taken here: the chain of pieces stays as short as the inflating itself.
class CInflatePieceTask : public CStreamTask {
 public:
  CInflatePieceTask(const platform::CFile& source, uint64_t from, uint64_t limit, bool last, size_t outputBytes)
      : m_source(source), m_from(from), m_limit(limit), m_last(last), m_outputBytes(outputBytes) {}

  CPooledBuffer output;
  bool inflated = false;
  size_t rawBytes = 0;  // the piece's stored bytes, when inflated
  uint32_t adler = 1;   // of its content

  void Run(CWorkerScratch& scratch) noexcept override {
    try {
      ByteBuffer& out = output.Bytes();
      out.resize(m_outputBytes);
      // The stored bytes are read into the worker's own buffer, reused
      // from piece to piece.
      inflated = m_last ? InflateLast(scratch.Buffer()) : InflateNonLast(scratch.Buffer());
      if (inflated) adler = Adler32(1, out.data(), out.size());
    } catch (...) {
      inflated = false;
    }
  }

 private:
  bool InflateLast(ByteBuffer& in) {
    if (m_from >= m_limit || m_limit - m_from > kMostPieceBytes) return false;
    in.resize(static_cast<size_t>(m_limit - m_from));
    if (!m_source.ReadExactAt(m_from, in.data(), in.size())) return false;
    rawBytes = in.size();
    return InflateRawExactly(in.data(), in.size(), output.Bytes().data(), m_outputBytes);
  }

  // Tries every end mark in order, reading on kReadStep bytes at a time;
  // a final empty stored block put after a mark lets the piece inflate alone.
  bool InflateNonLast(ByteBuffer& in) {
    in.clear();
    size_t searched = 0;  // marks starting before this were tried
    while (in.size() < kMostPieceBytes && m_from + in.size() < m_limit) {
      const size_t have = in.size();
      const size_t n =
          static_cast<size_t>(std::min<uint64_t>({kReadStep, kMostPieceBytes - have, m_limit - (m_from + have)}));
      in.resize(have + n);
      if (!m_source.ReadExactAt(m_from + have, in.data() + have, n)) return false;
      for (;;) {
        const uint8_t* found = FindPieceEnd(in.data() + searched, in.data() + in.size());
        if (found == in.data() + in.size()) break;
        const size_t end = static_cast<size_t>(found - in.data()) + sizeof kPieceEnd;
        searched = end - sizeof kPieceEnd + 1;
        if (TryEndAt(in, end)) {
          rawBytes = end;
          return true;
        }
      }
      searched = std::max(searched, in.size() >= sizeof kPieceEnd ? in.size() - (sizeof kPieceEnd - 1) : 0);
    }
    return false;
  }

  bool TryEndAt(ByteBuffer& in, size_t end) {
    uint8_t saved[sizeof kFinalBlock];
    const size_t kept = std::min(sizeof kFinalBlock, in.size() - end);
    std::memcpy(saved, in.data() + end, kept);
    if (kept < sizeof kFinalBlock) in.resize(end + sizeof kFinalBlock);
    std::memcpy(in.data() + end, kFinalBlock, sizeof kFinalBlock);
    const bool inflated = InflateRawExactly(in.data(), end + sizeof kFinalBlock, output.Bytes().data(), m_outputBytes);
    if (kept < sizeof kFinalBlock) in.resize(end + kept);
    std::memcpy(in.data() + end, saved, kept);
    return inflated;
  }

  const platform::CFile& m_source;
  uint64_t m_from, m_limit;
  bool m_last;
  size_t m_outputBytes;
};

// Adds an inflated piece's content to the stream's digest on a worker while
// the run thread writes it; the pieces' turns come one by one (each is
// waited for before the next is handed over), so they are hashed in order.
class CHashPieceTask : public CStreamTask {
 public:
  CHashPieceTask(CSha256& hash, const ByteBuffer& content) : m_hash(hash), m_content(content) {}
  void Run(CWorkerScratch&) noexcept override { m_hash.Update(m_content.data(), m_content.size()); }

 private:
  CSha256& m_hash;
  const ByteBuffer& m_content;
};

// Sees a task done on every way out of the scope that lent it what it uses:
// here if no worker has taken it yet.
struct CTaskDoneGuard {
  CStreamWorkers& workers;
  CStreamTask& task;
  ~CTaskDoneGuard() { workers.RunOrWait(task); }
};

// The pieces under way, oldest first, each holding its bytes of the budget
// until it is dropped (Done); on every way out the ones still running are
// waited for and their bytes given back.
class CInflatesInFlight {
 public:
  // What a piece holds of the budget: its content (its stored bytes are
  // read into the worker's scratch).
  static uint64_t Charge() { return CReadAhead::HoldFor(kStreamPieceBytes); }

  explicit CInflatesInFlight(CReadAhead& ahead) : m_ahead(ahead) {}
  ~CInflatesInFlight() {
    while (!m_pieces.empty()) Pop();
    for (; m_held > 0; --m_held) m_ahead.ReleasePiece(Charge());
  }
  // Queues the piece [from, limit) when the budget holds it beside the
  // pieces held now (`alone`: when none is held, which the caller knows to
  // fit); false leaves it unqueued.
  bool Start(const platform::CFile& source, uint64_t from, uint64_t limit, bool last, size_t outputBytes,
             bool alone) {
    if (!m_ahead.HoldPiece(Charge(), alone)) return false;
    ++m_held;
    auto piece = std::make_shared<CInflatePieceTask>(source, from, limit, last, outputBytes);
    piece->output = m_ahead.Borrow(kStreamPieceBytes);
    m_pieces.push_back(piece);
    m_ahead.Workers().Submit(std::move(piece), true);
    return true;
  }
  // The oldest piece, once it has run; it holds its bytes until Done.
  std::shared_ptr<CInflatePieceTask> Pop() {
    std::shared_ptr<CInflatePieceTask> piece = std::move(m_pieces.front());
    m_pieces.pop_front();
    m_ahead.Workers().Wait(*piece);
    return piece;
  }
  // Drops a popped piece: its bytes of the budget, then its buffer.
  void Done(std::shared_ptr<CInflatePieceTask> piece) {
    if (m_held > 0) {
      --m_held;
      m_ahead.ReleasePiece(Charge());
    }
    piece.reset();  // after its bytes: the pool then has room to keep its buffer for the next piece
  }

 private:
  CReadAhead& m_ahead;
  std::deque<std::shared_ptr<CInflatePieceTask>> m_pieces;
  size_t m_held = 0;
};

// Stop questions the streaming inflater has asked once it has consumed
// `bytes` stored bytes: one per 16 input chunks.
uint64_t StopsAfter(uint64_t bytes) {
  return (bytes + kStreamChunkBytes - 1) / kStreamChunkBytes / kChunksPerStopCheck;
}

bool ValidHeader(const uint8_t header[2]) {
  return (header[0] & 0x0F) == 8 && (header[0] >> 4) <= 7 && (header[0] * 256u + header[1]) % 31 == 0 &&
         (header[1] & 0x20) == 0;
}

}  // namespace

int InflatePieces(platform::CFile& target, const platform::CFile& source, uint64_t offset, uint64_t storedSize,
                  uint64_t expectedSize, CReadAhead& ahead, const StopCheck& stop, uint64_t& asked,
                  StreamResult& result) {
  result.stopped = false;
  uint8_t header[2];
  if (storedSize < 2 + 4 || !source.ReadExactAt(offset, header, 2) || !ValidHeader(header)) return kStreamNotPieces;
  const uint64_t rawEnd = offset + storedSize - 4;
  const uint64_t fullPieces = expectedSize / kStreamPieceBytes;
  const size_t lastBytes = static_cast<size_t>(expectedSize % kStreamPieceBytes);

  CSha256 hash;
  uint32_t adler = 1;
  // Each piece starts where the one before ended: the next one is queued
  // once the one before has inflated, and inflates while that one is
  // written when the budget holds both; else after it. A budget that holds
  // not even one piece leaves the stream to the streaming way.
  CInflatesInFlight inFlight(ahead);
  const auto outputOf = [&](uint64_t index) { return index == fullPieces ? lastBytes : kStreamPieceBytes; };
  uint64_t at = offset + 2;
  if (!inFlight.Start(source, at, rawEnd, fullPieces == 0, outputOf(0), false)) {
    return kStreamNotPieces;
  }
  for (uint64_t index = 0; index <= fullPieces; ++index) {
    std::shared_ptr<CInflatePieceTask> piece = inFlight.Pop();
    if (!piece->inflated) return kStreamNotPieces;
    at += piece->rawBytes;
    const bool more = index < fullPieces;
    const auto startNext = [&](bool alone) {
      return inFlight.Start(source, at, rawEnd, index + 1 == fullPieces, outputOf(index + 1), alone);
    };
    // With room for two, the next piece inflates while this one is hashed
    // and written.
    const bool started = more && startNext(false);
    // The stop questions its stored bytes owe, then its content.
    for (const uint64_t due = StopsAfter(index == fullPieces ? storedSize : at - offset); asked < due; ++asked) {
      if (stop && stop()) {
        result.stopped = true;
        return kStreamStopped;
      }
    }
    const ByteBuffer& content = piece->output.Bytes();
    adler = adler32_combine(adler, piece->adler, static_cast<z_off_t>(content.size()));
    bool written = false;
    {
      // Hashed on a free worker while it is written here (or here after the
      // write, when no worker was free): the run thread, which places every
      // file, need not hash while the next piece inflates.
      const auto hashing = std::make_shared<CHashPieceTask>(hash, content);
      ahead.Workers().Submit(hashing, true);
      const CTaskDoneGuard hashed{ahead.Workers(), *hashing};
      written = content.empty() || target.Write(content.data(), content.size());
    }
    inFlight.Done(std::move(piece));
    if (!written) return kStreamIoError;
    // Without room for two, the next piece starts once this one is gone (one
    // piece always fits: the first one did, and the work ahead only shrinks).
    if (more && !started) startNext(true);
  }
  if (at != rawEnd) return kStreamNotPieces;
  uint8_t trailer[4];
  if (!source.ReadExactAt(rawEnd, trailer, 4) ||
      adler != (uint32_t{trailer[0]} << 24 | uint32_t{trailer[1]} << 16 | uint32_t{trailer[2]} << 8 | trailer[3])) {
    return kStreamNotPieces;
  }
  result.bytesRead = expectedSize;
  result.digest = hash.Final();
  return kStreamOk;
}

}  // namespace pellum
