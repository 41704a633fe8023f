// Which libdeflate level writes streams no larger than zlib's at the same
// setting, and how fast: every file below a folder is compressed in memory,
// cut into pieces of kStreamPieceBytes as the engine cuts it, by zlib
// (deflate, the levels given) and by libdeflate (the levels given), each on
// one thread. Prints one row per codec and level: the bytes of all streams,
// their ratio to zlib at the reference level, and the input rate per second
// of processor time (so other work on the machine does not skew it).
//
//   level_table FOLDER [--zlib 5,6,9] [--libdeflate 1,2,...,12] [--reference 6]
//                      [--gzip-bytes N]
//
// --gzip-bytes adds a column against a tar.gz of the same folder (the bench
// compares stored streams with `tar | gzip -6`, which also compresses across
// files).
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/stream_codec.h"
#include "files_below.h"
#include "thread_clock.h"

namespace {

namespace fs = std::filesystem;
std::vector<int> ParseLevels(const std::string& text) {
  std::vector<int> levels;
  size_t start = 0;
  while (start < text.size()) {
    const size_t comma = text.find(',', start);
    levels.push_back(std::atoi(text.substr(start, comma - start).c_str()));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return levels;
}

std::vector<std::string> ReadFiles(const fs::path& root, uint64_t& total) {
  std::vector<std::string> files;
  total = 0;
  for (const fs::path& path : FilesBelow(root)) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    total += bytes.size();
    files.push_back(std::move(bytes));
  }
  return files;
}

// Bytes of one file's zlib stream made by zlib, piece by piece with a full
// flush between pieces (the engine's pieces do not share a window either).
uint64_t ZlibBytes(const std::string& file, int level, std::vector<uint8_t>& out) {
  z_stream stream{};
  deflateInit(&stream, level);
  out.resize(deflateBound(&stream, std::min(file.size(), pellum::kStreamPieceBytes)) + 64);
  uint64_t produced = 0;
  size_t offset = 0;
  do {
    const size_t n = std::min(file.size() - offset, pellum::kStreamPieceBytes);
    const bool last = offset + n == file.size();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + offset));
    stream.avail_in = static_cast<uInt>(n);
    int rc;
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
      produced += out.size() - stream.avail_out;
    } while (stream.avail_out == 0 || (last && rc != Z_STREAM_END));
    offset += n;
  } while (offset < file.size());
  deflateEnd(&stream);
  return produced;
}

// Bytes of the same stream made by the engine's codec on a libdeflate level.
uint64_t LibdeflateBytes(const std::string& file, libdeflate_compressor* compressor, std::vector<uint8_t>& out) {
  uint64_t produced = 6;  // zlib header and Adler-32
  size_t offset = 0;
  do {
    const size_t n = std::min(file.size() - offset, pellum::kStreamPieceBytes);
    const size_t bound = libdeflate_deflate_compress_bound(compressor, n);
    if (out.size() < bound) out.resize(bound);
    produced += libdeflate_deflate_compress(compressor, file.data() + offset, n, out.data(), out.size());
    // A piece that is not the last ends with an empty stored block (5 bytes at most).
    if (offset + n < file.size()) produced += 5;
    offset += n;
  } while (offset < file.size());
  return produced;
}

struct Row {
  std::string codec;
  int level;
  uint64_t bytes;
  double seconds;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [--zlib L,..] [--libdeflate L,..] [--reference L] [--gzip-bytes N]\n",
                 argv[0]);
    return 2;
  }
  std::vector<int> zlibLevels{5, 6, 9};
  std::vector<int> libdeflateLevels{1, 2, 3, 4, 5, 6, 7, 8, 9};
  int reference = 6;
  uint64_t gzipBytes = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--zlib") zlibLevels = ParseLevels(argv[i + 1]);
    if (option == "--libdeflate") libdeflateLevels = ParseLevels(argv[i + 1]);
    if (option == "--reference") reference = std::atoi(argv[i + 1]);
    if (option == "--gzip-bytes") gzipBytes = std::strtoull(argv[i + 1], nullptr, 10);
  }
  uint64_t total = 0;
  const std::vector<std::string> files = ReadFiles(argv[1], total);
  std::fprintf(stderr, "%zu files, %llu bytes\n", files.size(), static_cast<unsigned long long>(total));

  std::vector<Row> rows;
  std::vector<uint8_t> out;
  for (int level : zlibLevels) {
    const double start = ThreadSeconds();
    uint64_t bytes = 0;
    for (const std::string& file : files) bytes += ZlibBytes(file, level, out);
    rows.push_back({"zlib", level, bytes, ThreadSeconds() - start});
    std::fprintf(stderr, "zlib %d done\n", level);
  }
  for (int level : libdeflateLevels) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    if (!compressor) continue;
    const double start = ThreadSeconds();
    uint64_t bytes = 0;
    for (const std::string& file : files) bytes += LibdeflateBytes(file, compressor, out);
    rows.push_back({"libdeflate", level, bytes, ThreadSeconds() - start});
    libdeflate_free_compressor(compressor);
    std::fprintf(stderr, "libdeflate %d done\n", level);
  }
  uint64_t referenceBytes = 0;
  for (const Row& row : rows) {
    if (row.codec == "zlib" && row.level == reference) referenceBytes = row.bytes;
  }
  std::printf("| Codec | Level | Stream bytes | ÷ zlib %d | %sMiB per processor second |\n", reference,
              gzipBytes ? "÷ tar.gz | " : "");
  std::printf("|---|---:|---:|---:|%s---:|\n", gzipBytes ? "---:|" : "");
  for (const Row& row : rows) {
    std::printf("| %s | %d | %llu | %s | ", row.codec.c_str(), row.level, static_cast<unsigned long long>(row.bytes),
                referenceBytes ? std::to_string(static_cast<double>(row.bytes) / referenceBytes).substr(0, 5).c_str()
                               : "-");
    if (gzipBytes) std::printf("%.4f | ", static_cast<double>(row.bytes) / gzipBytes);
    std::printf("%.1f |\n", total / row.seconds / (1 << 20));
  }
  return 0;
}
