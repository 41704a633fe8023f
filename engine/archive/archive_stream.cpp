#include "archive/archive_stream.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "archive/digest.h"
#include "archive/piece_inflate.h"
#include "archive/read_ahead.h"
#include "archive/stream_workers.h"
#include "messages.h"

namespace pellum {

namespace {

constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;

// Ends an inflate stream on every way out, the stop exception included.
struct InflateGuard {
  z_stream* stream;
  ~InflateGuard() { inflateEnd(stream); }
};

// Fills buffer from the file until it is full or the file ends; -1 on error.
int64_t ReadChunk(platform::CFile& file, uint8_t* buffer, size_t size) {
  size_t filled = 0;
  while (filled < size) {
    const int64_t n = file.Read(buffer + filled, size - filled);
    if (n < 0) return -1;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(filled);
}

// The content digests of one stream (SHA-256 and Adler-32), taken piece by
// piece on the workers that compress the pieces. Pieces are queued in order
// and workers take them in order, so when a piece's turn comes the piece
// before it has been taken and is being hashed or is done: a worker waits at
// most for one piece's hashing, never for a piece still queued. Without
// workers the pieces run one by one on the caller and never wait.
class CPieceDigest {
 public:
  // Hashes the input of the piece numbered `turn` (from 0) once every piece
  // before it is hashed.
  void Take(uint64_t turn, const ByteBuffer& input) noexcept {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_turnDone.wait(lock, [&] { return m_hashed == turn; });
    }
    m_hash.Update(input.data(), input.size());
    m_adler = Adler32(m_adler, input.data(), input.size());
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_hashed;
    }
    m_turnDone.notify_all();
  }
  // Once every piece's task is done.
  uint32_t Adler() const { return m_adler; }
  Digest Final() { return m_hash.Final(); }

 private:
  std::mutex m_mutex;
  std::condition_variable m_turnDone;
  uint64_t m_hashed = 0;  // pieces hashed
  CSha256 m_hash;
  uint32_t m_adler = 1;
};

// A piece of a stream on its way through the workers, in buffers of the
// read-ahead's pool. Its task adds its input to the stream's digests in
// turn, then compresses it.
class CPieceTask : public CStreamTask {
 public:
  CPieceTask(CPieceDigest& digest, uint64_t turn) : m_digest(digest), m_turn(turn) {}

  CPooledBuffer input;
  CPooledBuffer output;
  bool last = false;
  bool compressed = false;
  uint64_t checksDue = 0;  // stop checks owed once the input up to this piece is consumed

  void Run(CWorkerScratch& scratch) noexcept override {
    const ByteBuffer& in = input.Bytes();
    m_digest.Take(m_turn, in);
    try {
      compressed = scratch.Deflater().CompressPiece(in.data(), in.size(), last, output.Bytes());
    } catch (...) {
      compressed = false;
    }
  }

 private:
  CPieceDigest& m_digest;  // outlives every piece of its stream
  uint64_t m_turn;
};

// The pieces of one stream under way, oldest first; on every way out the
// ones still running are waited for and their bytes given back.
class CPiecesInFlight {
 public:
  // The pieces' digests go to `digest`, which outlives this.
  CPiecesInFlight(CReadAhead& ahead, CPieceDigest& digest) : m_ahead(ahead), m_digest(digest) {}
  ~CPiecesInFlight() {
    while (!m_pieces.empty()) Pop();
    if (m_started) m_ahead.ReleasePiece(Charge());
  }
  static uint64_t Charge() { return PieceCharge(); }
  bool Empty() const { return m_pieces.empty(); }
  size_t Size() const { return m_pieces.size(); }
  // A new piece when the budget allows one more (the first always); it is
  // the caller's to fill and Submit.
  std::shared_ptr<CPieceTask> Start() {
    if (!m_ahead.HoldPiece(Charge(), m_pieces.empty())) return nullptr;
    m_started = true;
    auto piece = std::make_shared<CPieceTask>(m_digest, m_turns++);
    piece->input = m_ahead.Borrow(kStreamPieceBytes);
    piece->output = m_ahead.Borrow(PieceBound(kStreamPieceBytes));
    return piece;
  }
  void Submit(std::shared_ptr<CPieceTask> piece) {
    m_started = false;
    m_pieces.push_back(piece);
    m_ahead.Workers().Submit(std::move(piece), true);
  }
  // The oldest piece, compressed; its buffers and bytes go back when it is dropped.
  std::shared_ptr<CPieceTask> Pop() {
    std::shared_ptr<CPieceTask> piece = std::move(m_pieces.front());
    m_pieces.pop_front();
    m_ahead.Workers().Wait(*piece);
    m_ahead.ReleasePiece(Charge());
    return piece;
  }

 private:
  CReadAhead& m_ahead;
  CPieceDigest& m_digest;
  uint64_t m_turns = 0;  // pieces made
  std::deque<std::shared_ptr<CPieceTask>> m_pieces;
  bool m_started = false;  // a piece started and not yet submitted holds its bytes
};

// Stop checks owed for `bytes` of input: one per 16 input chunks of 16384
// bytes, the end of the input counting as one more (short) chunk.
uint64_t StopChecksFor(uint64_t bytes, bool ended) {
  return (bytes / kStreamChunkBytes + (ended ? 1 : 0)) / kChunksPerStopCheck;
}

// Asks the stop questions owed up to `due`; false (and result.stopped) when
// one is answered with a stop.
bool AskStops(const StopCheck& stop, uint64_t& asked, uint64_t due, StreamResult& result) {
  for (; asked < due; ++asked) {
    if (stop && stop()) {
      result.stopped = true;
      return false;
    }
  }
  return true;
}

bool WriteBuffer(platform::CFile& archive, const ByteBuffer& bytes) {
  return bytes.empty() || archive.Write(bytes.data(), bytes.size());
}

// The decompression loop over at most storedSize input bytes; `write` takes
// each produced piece and returns 0, or a stream code to end with.
template <typename Writer>
int InflateLoop(platform::CFile& source, uint64_t storedSize, const StopCheck& stop, Writer write,
                StreamResult& result, InflateDetail* detail = nullptr, uint64_t alreadyAsked = 0) {
  z_stream stream{};
  const int init = inflateInit2(&stream, kWindowBits);
  if (init != Z_OK) return init == Z_MEM_ERROR ? kStreamMemError : kStreamDataError;
  InflateGuard guard{&stream};

  std::vector<uint8_t> in(kStreamChunkBytes), out(kStreamChunkBytes);
  CSha256 hash;
  result.bytesRead = 0;
  result.stopped = false;
  uint64_t remaining = storedSize;
  uint64_t chunks = 0, asked = alreadyAsked;
  bool ended = false;
  while (!ended && remaining > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining, kStreamChunkBytes));
    if (!source.ReadExact(in.data(), n)) return kStreamIoError;
    remaining -= n;
    stream.next_in = in.data();
    stream.avail_in = static_cast<uInt>(n);
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(kStreamChunkBytes);
      const int rc = inflate(&stream, Z_NO_FLUSH);
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR) {
        if (detail) {
          detail->needsDictionary = rc == Z_NEED_DICT;
          detail->corruption = rc == Z_DATA_ERROR && stream.msg ? stream.msg : "";
        }
        return kStreamDataError;
      }
      if (rc == Z_MEM_ERROR) return kStreamMemError;
      const size_t produced = kStreamChunkBytes - stream.avail_out;
      if (produced > 0) {
        hash.Update(out.data(), produced);
        result.bytesRead += produced;
        const int written = write(out.data(), produced);
        if (written != kStreamOk) return written;
      }
      if (rc == Z_STREAM_END) {
        ended = true;
        break;
      }
    } while (stream.avail_out == 0);
    if (!AskStops(stop, asked, ++chunks / kChunksPerStopCheck, result)) return kStreamStopped;
  }
  if (!ended) return kStreamDataError;
  if (detail) detail->unusedBytes = remaining + stream.avail_in;
  result.digest = hash.Final();
  return kStreamOk;
}

}  // namespace

uint64_t PieceCharge() {
  return CReadAhead::HoldFor(kStreamPieceBytes) + CReadAhead::HoldFor(PieceBound(kStreamPieceBytes));
}

size_t PiecesInFlight(const CStreamWorkers& workers) { return 1 + workers.Threads(); }

int DeflateToArchive(platform::CFile& archive, platform::CFile& source, int level, const StopCheck& stop,
                     StreamResult& result, CReadAhead* ahead) {
  result.stopped = false;
  std::unique_ptr<CStreamWorkers> ownWorkers;
  std::unique_ptr<CReadAhead> own;
  if (!ahead || ahead->Workers().Level() != level) {
    ownWorkers = std::make_unique<CStreamWorkers>(level, 0);
    own = std::make_unique<CReadAhead>(*ownWorkers);
    ahead = own.get();
  }
  if (level < -1 || level > 9) return Z_STREAM_ERROR;

  ByteBuffer header;
  AppendStreamHeader(level, header);
  if (!WriteBuffer(archive, header)) return kStreamIoError;
  uint64_t total = 0, asked = 0;
  // Pieces in flight: enough to keep every worker busy while the oldest is
  // written, as far as the budget allows. Their digests are taken on the
  // workers too, so this thread only reads and writes.
  const size_t window = PiecesInFlight(ahead->Workers());
  CPieceDigest digest;  // declared first: outlives the pieces
  CPiecesInFlight inFlight(*ahead, digest);
  const auto writeOldest = [&]() -> int {
    const std::shared_ptr<CPieceTask> piece = inFlight.Pop();
    if (!piece->compressed) return Z_MEM_ERROR;
    if (!AskStops(stop, asked, piece->checksDue, result)) return kStreamStopped;
    return WriteBuffer(archive, piece->output.Bytes()) ? kStreamOk : kStreamIoError;
  };
  for (bool ended = false; !ended;) {
    std::shared_ptr<CPieceTask> piece;
    while (!piece) {
      if (inFlight.Size() < window) piece = inFlight.Start();
      if (piece) break;
      const int rc = writeOldest();
      if (rc != kStreamOk) return rc;
    }
    ByteBuffer& input = piece->input.Bytes();
    input.resize(kStreamPieceBytes);
    const int64_t n = ReadChunk(source, input.data(), kStreamPieceBytes);
    if (n < 0) return kStreamIoError;
    input.resize(static_cast<size_t>(n));
    total += static_cast<uint64_t>(n);
    // A short read ends the input (a file of whole pieces ends with an empty one).
    ended = piece->last = static_cast<size_t>(n) < kStreamPieceBytes;
    piece->checksDue = StopChecksFor(total, ended);
    inFlight.Submit(std::move(piece));
    while (inFlight.Size() >= window || (ended && !inFlight.Empty())) {
      const int rc = writeOldest();
      if (rc != kStreamOk) return rc;
    }
  }
  ByteBuffer trailer;
  // Every piece is done: the digests are complete.
  AppendStreamTrailer(digest.Adler(), trailer);
  if (!WriteBuffer(archive, trailer)) return kStreamIoError;
  result.bytesRead = total;
  result.digest = digest.Final();
  return kStreamOk;
}

int DeflateBytesToArchive(platform::CFile& archive, const std::string& bytes, int level,
                          StreamResult& result) {
  if (level < -1 || level > 9) return Z_STREAM_ERROR;
  CDeflater deflater(level);
  ByteBuffer stream;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (!deflater.Valid() || !CompressWholeStream(deflater, data, bytes.size(), stream)) return Z_MEM_ERROR;
  if (!WriteBuffer(archive, stream)) return kStreamIoError;
  result.bytesRead = bytes.size();
  result.digest = Sha256Of(data, bytes.size());
  return kStreamOk;
}

int WritePreparedStream(platform::CFile& archive, const ByteBuffer& stream, uint64_t inputBytes,
                        const StopCheck& stop, StreamResult& result) {
  uint64_t asked = 0;
  result.stopped = false;
  if (!AskStops(stop, asked, StopChecksFor(inputBytes, true), result)) return kStreamStopped;
  return WriteBuffer(archive, stream) ? kStreamOk : kStreamIoError;
}

int InflateStreamInto(platform::CFile& source, uint64_t storedSize, const StopCheck& stop, const InflateSink& sink,
                      StreamResult& result, InflateDetail* detail) {
  return InflateLoop(source, storedSize, stop, sink, result, detail);
}

int InflateStream(platform::CFile& target, platform::CFile& source, uint64_t storedSize, const StopCheck& stop,
                  StreamResult& result) {
  return InflateLoop(
      source, storedSize, stop,
      [&target](const uint8_t* data, size_t size) {
        return target.Write(data, size) ? kStreamOk : kStreamIoError;
      },
      result);
}

bool InflatesWhole(uint64_t storedSize, uint64_t expectedSize) {
  // Whole buffers for what fits one piece (a stream never grows by more than
  // a small fraction over its input); deflate expands at most 1032-fold, so
  // a size beyond that is no reason to allocate.
  const uint64_t storedLimit = kStreamPieceBytes + kStreamPieceBytes / 8 + 4096;
  return expectedSize <= kStreamPieceBytes && storedSize <= storedLimit && expectedSize / 1032 <= storedSize;
}

bool AskInflateStops(uint64_t storedSize, const StopCheck& stop, StreamResult& result) {
  uint64_t asked = 0;
  result.stopped = false;
  const uint64_t due = (storedSize + kStreamChunkBytes - 1) / kStreamChunkBytes / kChunksPerStopCheck;
  return AskStops(stop, asked, due, result);
}

int WriteInflatedContent(platform::CFile& target, const ByteBuffer& content, uint64_t storedSize,
                         const StopCheck& stop, StreamResult& result) {
  if (!AskInflateStops(storedSize, stop, result)) return kStreamStopped;
  return WriteBuffer(target, content) ? kStreamOk : kStreamIoError;
}

int InflateStreamExpecting(platform::CFile& target, platform::CFile& source, uint64_t storedSize,
                           uint64_t expectedSize, const StopCheck& stop, StreamResult& result, CReadAhead* ahead) {
  // Every stream the whole-buffer inflater does not accept as exactly
  // expectedSize bytes takes the streaming loop, which gives the verdict.
  const int64_t start = source.Position();
  if (InflatesWhole(storedSize, expectedSize) && start >= 0) {
    ByteBuffer stored(static_cast<size_t>(storedSize));
    if (!source.ReadExact(stored.data(), stored.size())) return kStreamIoError;
    ByteBuffer content(static_cast<size_t>(expectedSize));
    if (InflateWholeStream(stored.data(), stored.size(), content.data(), content.size())) {
      result.bytesRead = expectedSize;
      result.digest = Sha256Of(content.data(), content.size());
      return WriteInflatedContent(target, content, storedSize, stop, result);
    }
    if (!source.Seek(start, platform::SeekOrigin::Begin)) return kStreamIoError;
  }
  // A stream of several pieces is inflated on the workers when it is one of
  // the engine's own; any other starts again the streaming way.
  uint64_t asked = 0;
  if (ahead && InflatesInPieces(expectedSize) && start >= 0) {
    const int64_t outStart = target.Position();
    const int rc = InflatePieces(target, source, static_cast<uint64_t>(start), storedSize, expectedSize, *ahead, stop,
                                 asked, result);
    if (rc != kStreamNotPieces) return rc;
    if (outStart < 0 || !target.Seek(outStart, platform::SeekOrigin::Begin)) return kStreamIoError;
  }
  // Streamed, the output stops the moment it passes the recorded size: a
  // stream that lies about its size cannot fill the disk.
  uint64_t written = 0;
  return InflateLoop(
      source, storedSize, stop,
      [&](const uint8_t* data, size_t size) {
        if (size > expectedSize - written) return kStreamTooLong;
        written += size;
        return target.Write(data, size) ? kStreamOk : kStreamIoError;
      },
      result, nullptr, asked);
}

int InflateStreamToBytes(platform::CFile& source, uint64_t storedSize, size_t maxBytes, std::string& out,
                         StreamResult& result) {
  out.clear();
  return InflateLoop(
      source, storedSize, StopCheck(),
      [&](const uint8_t* data, size_t size) {
        if (size > maxBytes - out.size()) return kStreamDataError;
        out.append(reinterpret_cast<const char*>(data), size);
        return kStreamOk;
      },
      result);
}

bool CompressFileIntoArchive(const WString& path, WString& errorText, platform::CFile& archive, int level,
                             const StopCheck& stop, StreamResult& result, platform::FileError* error,
                             CReadAhead* ahead, const platform::FileId* listed, platform::LinkMode mode) {
  if (path.empty()) {
    SetMessage(errorText, IDS_R09_FILE_PATH_EMPTY);
    return false;
  }
  platform::CFile source;
  platform::FileError openError;
  const bool opened = listed ? source.OpenListed(path, *listed, mode, &openError)
                             : source.Open(path, platform::Access::Read, platform::Disposition::OpenExisting,
                                           platform::Share::None, &openError);
  if (!opened) {
    SetMessage(errorText, IDS_R10_OPEN_COMPRESS);
    AppendFileError(errorText, openError);
    if (error) *error = openError;
    return false;
  }
  const int rc = DeflateToArchive(archive, source, level, stop, result, ahead);
  if (rc == kStreamStopped) return false;
  if (rc != kStreamOk) {
    SetMessage(errorText, IDS_R11_DEFLATE);
    return false;
  }
  return true;
}

}  // namespace pellum
