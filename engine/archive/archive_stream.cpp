#include "archive/archive_stream.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "archive/digest.h"
#include "messages.h"
#include "progress.h"

namespace pellum {

namespace {

constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;

// Ends a zlib stream on every way out, the stop exception included.
struct DeflateGuard {
  z_stream* stream;
  ~DeflateGuard() { deflateEnd(stream); }
};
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

// The compression loop: read a chunk, hash it, deflate it (Z_FINISH with the
// first short chunk), write what deflate produced; a stop check after every
// 16th chunk. `read` fills a buffer and returns the byte count or -1.
template <typename Reader>
int DeflateLoop(platform::CFile& archive, Reader read, int level, StreamResult& result) {
  z_stream stream{};
  const int init = deflateInit2(&stream, level, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
  if (init != Z_OK) return init;
  DeflateGuard guard{&stream};

  std::vector<uint8_t> in(kStreamChunkBytes), out(kStreamChunkBytes);
  CSha256 hash;
  result.bytesRead = 0;
  unsigned chunks = 0;
  for (;;) {
    const int64_t n = read(in.data(), kStreamChunkBytes);
    if (n < 0) return kStreamIoError;
    hash.Update(in.data(), static_cast<size_t>(n));
    result.bytesRead += static_cast<uint64_t>(n);
    const int flush = static_cast<size_t>(n) < kStreamChunkBytes ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = in.data();
    stream.avail_in = static_cast<uInt>(n);
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(kStreamChunkBytes);
      if (deflate(&stream, flush) == Z_STREAM_ERROR) return Z_STREAM_ERROR;
      const size_t produced = kStreamChunkBytes - stream.avail_out;
      if (produced > 0 && !archive.Write(out.data(), produced)) return kStreamIoError;
    } while (stream.avail_out == 0);
    if (++chunks % kChunksPerStopCheck == 0) CheckStopRequested();
    if (flush == Z_FINISH) break;
  }
  result.digest = hash.Final();
  return kStreamOk;
}

// The decompression loop over at most storedSize input bytes; `write` takes
// each produced piece and returns 0, or a stream code to end with.
template <typename Writer>
int InflateLoop(platform::CFile& source, uint64_t storedSize, Writer write, StreamResult& result) {
  z_stream stream{};
  const int init = inflateInit2(&stream, kWindowBits);
  if (init != Z_OK) return init == Z_MEM_ERROR ? kStreamMemError : kStreamDataError;
  InflateGuard guard{&stream};

  std::vector<uint8_t> in(kStreamChunkBytes), out(kStreamChunkBytes);
  CSha256 hash;
  result.bytesRead = 0;
  uint64_t remaining = storedSize;
  unsigned chunks = 0;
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
      if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR) return kStreamDataError;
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
    if (++chunks % kChunksPerStopCheck == 0) CheckStopRequested();
  }
  if (!ended) return kStreamDataError;
  result.digest = hash.Final();
  return kStreamOk;
}

}  // namespace

int DeflateToArchive(platform::CFile& archive, platform::CFile& source, int level, StreamResult& result) {
  return DeflateLoop(
      archive, [&source](uint8_t* buffer, size_t size) { return ReadChunk(source, buffer, size); }, level,
      result);
}

int DeflateBytesToArchive(platform::CFile& archive, const std::string& bytes, int level,
                          StreamResult& result) {
  size_t position = 0;
  return DeflateLoop(
      archive,
      [&](uint8_t* buffer, size_t size) {
        const size_t n = std::min(size, bytes.size() - position);
        std::copy_n(bytes.data() + position, n, buffer);
        position += n;
        return static_cast<int64_t>(n);
      },
      level, result);
}

int InflateStream(platform::CFile& target, platform::CFile& source, uint64_t storedSize,
                  StreamResult& result) {
  return InflateLoop(
      source, storedSize,
      [&target](const uint8_t* data, size_t size) {
        return target.Write(data, size) ? kStreamOk : kStreamIoError;
      },
      result);
}

int InflateStreamToBytes(platform::CFile& source, uint64_t storedSize, size_t maxBytes, std::string& out,
                         StreamResult& result) {
  out.clear();
  return InflateLoop(
      source, storedSize,
      [&](const uint8_t* data, size_t size) {
        if (size > maxBytes - out.size()) return kStreamDataError;
        out.append(reinterpret_cast<const char*>(data), size);
        return kStreamOk;
      },
      result);
}

bool CompressFileIntoArchive(const WString& path, WString& errorText, platform::CFile& archive, int level,
                             StreamResult& result, platform::FileError* error) {
  if (path.empty()) {
    SetMessage(errorText, IDS_R09_FILE_PATH_EMPTY);
    return false;
  }
  platform::CFile source;
  platform::FileError openError;
  if (!source.Open(path, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::None,
                   &openError)) {
    SetMessage(errorText, IDS_R10_OPEN_COMPRESS);
    AppendFileError(errorText, openError);
    if (error) *error = openError;
    return false;
  }
  if (DeflateToArchive(archive, source, level, result) != kStreamOk) {
    SetMessage(errorText, IDS_R11_DEFLATE);
    return false;
  }
  return true;
}

}  // namespace pellum
