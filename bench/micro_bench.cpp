// Micro-benchmarks of the engine's inner loops, each beside the raw library
// call it wraps, on the same bytes:
//   digest         CSha256 (16 KiB pieces)            vs Crypto++ SHA256 directly
//   deflate        DeflateToArchive (file to file)     vs zlib deflate in memory (and libdeflate)
//   inflate        InflateStream (file to file)        vs zlib inflate in memory
//   entry table    ReadTrailer + ReadEntryTable        vs reading the table's bytes
// Files live in a temporary folder and stay in the page cache.
#include <benchmark/benchmark.h>
#include <cryptopp/sha.h>
#include <libdeflate.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "archive/archive_stream.h"
#include "archive/digest.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using namespace pellum;

// Every benchmark runs on this many bytes. The digest loops step by kStreamChunkBytes with no
// shorter tail, so this size has to stay a multiple of kStreamChunkBytes or the last Update reads
// past the end.
constexpr size_t kDataBytes = 8 << 20;
constexpr uint64_t kTableEntries = 20000;

// Semi-compressible bytes: text-like runs, repeats and some noise.
const std::string& Data() {
  // Built once, on the first call, and shared by every benchmark. The fixed seed 7 makes the bytes
  // the same on every run, so timings from different runs can be compared.
  static const std::string data = [] {
    std::mt19937_64 rnd(7);
    const char* words[] = {"backup ", "restore ", "stream ", "entry ", "digest ", "folder ", "0x1f ", "\n"};
    std::string out;
    while (out.size() < kDataBytes) {
      // Four equally likely cases: 0 appends 200 words, 1 appends 1024 random bytes, and 2 and 3
      // both fall to the default copy. Half the draws are therefore repeats, which gives the data
      // its matchable redundancy.
      switch (rnd() % 4) {
        case 0:
          for (int i = 0; i < 200; ++i) out += words[rnd() % 8];
          break;
        case 1:
          for (int i = 0; i < 1024; ++i) out += static_cast<char>(rnd());
          break;
        default:
          // The copy starts between 4096 and 2049 bytes before the end, so all 1024 bytes already
          // exist. For example, at size 10000 with rnd() % 2048 = 100 it copies bytes 6004 to
          // 7027. Until 4 KiB exist this case appends nothing and the loop draws again.
          if (out.size() > 4096) out += out.substr(out.size() - 4096 + rnd() % 2048, 1024);
          break;
      }
    }
    // The last append can overshoot by up to a whole case, so the string is cut back to exactly
    // kDataBytes.
    out.resize(kDataBytes);
    return out;
  }();
  return data;
}

const fs::path& Folder() {
  static const fs::path folder = [] {
    // The random suffix keeps two bench processes from sharing a folder. main removes the folder
    // after all benchmarks have run.
    fs::path p = fs::temp_directory_path() / ("tarnwell-micro-" + std::to_string(std::random_device{}()));
    fs::create_directories(p);
    return p;
  }();
  return folder;
}

WString PathOf(const std::string& name) { return platform::FromNative((Folder() / name).string()); }

void WriteWhole(const std::string& name, const std::string& bytes) {
  platform::CFile f;
  // CreateAlways truncates, so writing the same name again replaces the earlier contents rather
  // than appending to them.
  f.Open(PathOf(name), platform::Access::Write, platform::Disposition::CreateAlways, platform::Share::None);
  f.Write(bytes.data(), bytes.size());
}

std::string Zlib(const std::string& in) {
  // compressBound is the worst case for this input, so one compress2 call at level 6 fits. It
  // writes the real length back into size, and the string is trimmed to that length.
  uLongf size = compressBound(in.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()), in.size(), 6);
  out.resize(size);
  return out;
}

// ------------------------------------------------------------------ digest

void BM_Digest_Engine(benchmark::State& state) {
  const std::string& data = Data();
  for (auto _ : state) {
    CSha256 hash;
    // The chunk size is the same as the engine's own stream pieces, so the raw Crypto++ loop below
    // hashes in identical steps.
    for (size_t at = 0; at < data.size(); at += kStreamChunkBytes) hash.Update(data.data() + at, kStreamChunkBytes);
    benchmark::DoNotOptimize(hash.Final());
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Digest_Engine)->Unit(benchmark::kMillisecond);

void BM_Digest_RawCryptopp(benchmark::State& state) {
  const std::string& data = Data();
  uint8_t digest[32];
  for (auto _ : state) {
    CryptoPP::SHA256 hash;
    for (size_t at = 0; at < data.size(); at += kStreamChunkBytes)
      hash.Update(reinterpret_cast<const uint8_t*>(data.data()) + at, kStreamChunkBytes);
    hash.Final(digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Digest_RawCryptopp)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------------ deflate

void BM_Deflate_Engine(benchmark::State& state) {
  // The source file is written before the timed loop, so file creation is not part of the measured
  // time.
  WriteWhole("source.bin", Data());
  platform::CFile archive;
  // The archive stays open for all iterations. Each pass seeks back to offset 0 and overwrites the
  // earlier output instead of growing the file.
  archive.Open(PathOf("deflated.twa"), platform::Access::Write, platform::Disposition::CreateAlways,
               platform::Share::None);
  for (auto _ : state) {
    platform::CFile source;
    source.Open(PathOf("source.bin"), platform::Access::Read, platform::Disposition::OpenExisting,
                platform::Share::None);
    archive.Seek(0, platform::SeekOrigin::Begin);
    StreamResult result;
    // Level -1 is also the level the raw zlib case passes to deflateInit2, so both sides compress
    // at the same setting.
    if (DeflateToArchive(archive, source, -1, {}, result) != kStreamOk) state.SkipWithError("deflate failed");
  }
  state.SetBytesProcessed(state.iterations() * Data().size());
}
BENCHMARK(BM_Deflate_Engine)->Unit(benchmark::kMillisecond);

void BM_Deflate_RawZlib(benchmark::State& state) {
  const std::string& data = Data();
  std::string out(compressBound(data.size()), '\0');
  for (auto _ : state) {
    z_stream zs{};
    // Window bits 15 give a zlib header and trailer, as compress2 would. The whole input goes
    // through one Z_FINISH call, because the output buffer is sized by compressBound.
    deflateInit2(&zs, -1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate failed");
    deflateEnd(&zs);
  }
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Deflate_RawZlib)->Unit(benchmark::kMillisecond);

void BM_Deflate_RawLibdeflate(benchmark::State& state) {
  const std::string& data = Data();
  // Level 6 is the level zlib's default -1 stands for, which keeps this row comparable to the two
  // rows above.
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::string out(libdeflate_zlib_compress_bound(c, data.size()), '\0');
  for (auto _ : state)
    benchmark::DoNotOptimize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_Deflate_RawLibdeflate)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------------ inflate

void BM_Inflate_Engine(benchmark::State& state) {
  // The stream is made outside the timed loop. InflateStream gets its exact length, so it knows
  // where the input ends.
  const std::string stream = Zlib(Data());
  WriteWhole("stream.z", stream);
  platform::CFile target;
  target.Open(PathOf("inflated.bin"), platform::Access::Write, platform::Disposition::CreateAlways,
              platform::Share::None);
  for (auto _ : state) {
    platform::CFile source;
    source.Open(PathOf("stream.z"), platform::Access::Read, platform::Disposition::OpenExisting,
                platform::Share::Read);
    target.Seek(0, platform::SeekOrigin::Begin);
    StreamResult result;
    if (InflateStream(target, source, stream.size(), {}, result) != kStreamOk) state.SkipWithError("inflate failed");
  }
  // Throughput is counted in uncompressed output bytes, the same as for the raw zlib inflate case.
  state.SetBytesProcessed(state.iterations() * Data().size());
}
BENCHMARK(BM_Inflate_Engine)->Unit(benchmark::kMillisecond);

void BM_Inflate_RawZlib(benchmark::State& state) {
  const std::string stream = Zlib(Data());
  std::string out(Data().size(), '\0');
  for (auto _ : state) {
    // uncompress overwrites size with the length it produced, so size is reset to the buffer
    // capacity on every pass.
    uLongf size = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(stream.data()),
                   stream.size()) != Z_OK)
      state.SkipWithError("inflate failed");
  }
  state.SetBytesProcessed(state.iterations() * Data().size());
}
BENCHMARK(BM_Inflate_RawZlib)->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------------ entry table

// A set holding kTableEntries folder entries: table and trailer only.
void MakeTableSet() {
  // Both table benchmarks call this function. The static flag builds the file only once per
  // process.
  static bool made = false;
  if (made) return;
  made = true;
  platform::CFile f;
  f.Open(PathOf("table.twa"), platform::Access::Write, platform::Disposition::CreateAlways, platform::Share::None);
  // Only folder entries are written, so the set holds no data streams. Each relative path is
  // "src/folder N", under the full path "/home/user/src/folder N".
  EntryList entries(kTableEntries);
  for (uint64_t i = 0; i < kTableEntries; ++i) {
    WString relative = u"src/folder " + platform::FromNative(std::to_string(i));
    entries[i].SetPaths(u"/home/user/" + relative, relative);
    entries[i].attributes = platform::kAttrDirectory;
  }
  // The table is written before the trailer, which puts the trailer at the very end of the file,
  // where the reader looks for it.
  WriteEntryTable(f, entries);
  ArchiveTrailer trailer;
  trailer.sourceItemCount = kTableEntries;
  trailer.archivePath = PathOf("table.twa");
  WriteTrailer(trailer, f);
}

void BM_EntryTable_Engine(benchmark::State& state) {
  MakeTableSet();
  for (auto _ : state) {
    platform::CFile f;
    f.Open(PathOf("table.twa"), platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::Read);
    ArchiveTrailer trailer;
    EntryList out;
    // The reader starts kTrailerBytes before the end of the file. The trailer it reads there then
    // drives ReadEntryTable over entries 0 to kTableEntries.
    f.Seek(-static_cast<int64_t>(kTrailerBytes), platform::SeekOrigin::End);
    if (!ReadTrailer(f, trailer) || !ReadEntryTable(f, trailer, 0, kTableEntries, out))
      state.SkipWithError("table read failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kTableEntries);
}
BENCHMARK(BM_EntryTable_Engine)->Unit(benchmark::kMillisecond);

void BM_EntryTable_RawRead(benchmark::State& state) {
  MakeTableSet();
  // This is the same byte count the table takes up, read from the file's start without any
  // decoding. It is reported per item, like the engine row, so the two rows line up.
  std::vector<uint8_t> bytes(kTableEntries * kEntryBytes);
  for (auto _ : state) {
    platform::CFile f;
    f.Open(PathOf("table.twa"), platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::Read);
    if (!f.ReadExact(bytes.data(), bytes.size())) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * kTableEntries);
}
BENCHMARK(BM_EntryTable_RawRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // The error_code overload means a failed removal at exit is ignored and does not throw.
  fs::remove_all(Folder(), ec);
  return 0;
}
