// Processor time of finding a compressed piece's last block: the codec's own
// block walker (archive/deflate_blocks.h) against a zlib inflate pass that
// stops at every block (Z_BLOCK), on the pieces of every file below a folder,
// cut as the engine cuts them (kStreamPieceBytes) and compressed by libdeflate
// at the given level. Both must agree on every piece. Prints the processor
// seconds of each and their ratio, for all pieces, for those libdeflate
// shrank by more than 1 % (the codec writes the others as stored blocks
// without a walk) and for the pieces the backup walks: those shrunk that are
// not a file's last.
//
//   last_block_walk FOLDER [--level 6] [--reps 3]
#include <libdeflate.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/deflate_blocks.h"
#include "archive/stream_codec.h"
#include "files_below.h"
#include "testing/zlib_block_walk.h"
#include "thread_clock.h"

namespace {

namespace fs = std::filesystem;

// The peer: zlib's inflate into a scratch buffer, stopping at every block.
using tarnwell_testing::ZlibFindLastBlock;

struct Piece {
  std::vector<uint8_t> bytes;
  bool shrunk;  // by more than 1 %
  bool notLast;  // not a file's last piece
};

// Pieces of one kind and the processor seconds of both on them.
struct Row {
  const char* name;
  bool (*takes)(const Piece&);
  uint64_t pieces = 0, input = 0, compressed = 0;
  double zlib = 0, walker = 0;
};

// Walks a batch of pieces with both, `reps` times each, adding the fastest
// repetition's processor time to each row.
bool WalkBatch(const std::vector<Piece>& batch, int reps, std::vector<Row>& rows) {
  std::vector<uint8_t> scratch(256 * 1024);
  for (const Piece& piece : batch) {
    uint64_t bitA = 0, bitB = 0;
    unsigned padA = 0, padB = 0;
    const bool a = ZlibFindLastBlock(piece.bytes.data(), piece.bytes.size(), bitA, padA, scratch);
    const bool b = pellum::FindLastBlock(piece.bytes.data(), piece.bytes.size(), bitB, padB);
    if (!a || !b || bitA != bitB || padA != padB) {
      std::fprintf(stderr, "disagreement on a piece of %zu bytes\n", piece.bytes.size());
      return false;
    }
  }
  for (Row& row : rows) {
    double bestZlib = 1e30, bestWalker = 1e30;
    for (int rep = 0; rep < reps; ++rep) {
      uint64_t bit = 0;
      unsigned pad = 0;
      double start = ThreadSeconds();
      for (const Piece& piece : batch) {
        if (row.takes(piece)) ZlibFindLastBlock(piece.bytes.data(), piece.bytes.size(), bit, pad, scratch);
      }
      bestZlib = std::min(bestZlib, ThreadSeconds() - start);
      start = ThreadSeconds();
      for (const Piece& piece : batch) {
        if (row.takes(piece)) pellum::FindLastBlock(piece.bytes.data(), piece.bytes.size(), bit, pad);
      }
      bestWalker = std::min(bestWalker, ThreadSeconds() - start);
    }
    row.zlib += bestZlib;
    row.walker += bestWalker;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [--level 6] [--reps 3]\n", argv[0]);
    return 2;
  }
  int level = 6, reps = 3;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--level") level = std::atoi(argv[i + 1]);
    if (option == "--reps") reps = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::vector<fs::path> paths = FilesBelow(argv[1]);

  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  if (!compressor) return 2;
  std::vector<Row> rows = {
      {"all", [](const Piece&) { return true; }},
      {"shrunk", [](const Piece& p) { return p.shrunk; }},
      {"shrunk, not a file's last (walked by the backup)", [](const Piece& p) { return p.shrunk && p.notLast; }},
  };
  std::vector<Piece> batch;
  size_t batchBytes = 0;
  std::vector<char> input(pellum::kStreamPieceBytes);
  for (const fs::path& path : paths) {
    std::ifstream in(path, std::ios::binary);
    const uint64_t fileSize = fs::file_size(path);
    uint64_t done = 0;
    do {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(fileSize - done, pellum::kStreamPieceBytes));
      in.read(input.data(), static_cast<std::streamsize>(n));
      Piece piece;
      piece.bytes.resize(libdeflate_deflate_compress_bound(compressor, n));
      piece.bytes.resize(libdeflate_deflate_compress(compressor, input.data(), n, piece.bytes.data(), piece.bytes.size()));
      done += n;
      piece.shrunk = piece.bytes.size() < n - n / 100;
      piece.notLast = done < fileSize;
      for (Row& row : rows) {
        if (!row.takes(piece)) continue;
        ++row.pieces;
        row.input += n;
        row.compressed += piece.bytes.size();
      }
      batchBytes += piece.bytes.size();
      batch.push_back(std::move(piece));
    } while (done < fileSize);
    if (batchBytes >= (64u << 20)) {
      if (!WalkBatch(batch, reps, rows)) return 1;
      batch.clear();
      batchBytes = 0;
    }
  }
  if (!WalkBatch(batch, reps, rows)) return 1;
  libdeflate_free_compressor(compressor);

  std::printf("libdeflate level %d\n", level);
  std::printf("| Pieces | Count | MiB in | MiB compressed | zlib Z_BLOCK pass, CPU s | walker, CPU s | zlib ÷ walker |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
  for (const Row& row : rows) {
    if (row.pieces == 0) {
      std::printf("| %s | 0 | - | - | - | - | - |\n", row.name);
      continue;
    }
    std::printf("| %s | %llu | %.1f | %.1f | %.3f | %.3f | %.2f |\n", row.name,
                static_cast<unsigned long long>(row.pieces), row.input / 1048576.0, row.compressed / 1048576.0, row.zlib,
                row.walker, row.zlib / row.walker);
  }
  return 0;
}
