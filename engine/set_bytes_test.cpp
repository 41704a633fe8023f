// The same input gives the same set files, byte for byte: a full, an
// incremental and a differential set of a fixed tree with fixed times are
// compared with digests taken once. Any change to how sets are written
// (order of entries, offsets, streams, records) shows here.
//
// What the test cannot fix is left out of the digest: the folder the tree
// lives in (replaced by a fixed text of the same length), and the creation
// and last-access times of the entries (birth times cannot be set, reading
// a file may move its access time). Each folder holds at most one item, so
// the order a file system lists a folder in plays no part.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "archive/digest.h"
#include "exports.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"
#include "text.h"

namespace pellum {
namespace {

namespace fs = std::filesystem;
using namespace tarnwell_testing;

constexpr size_t kEntryRecord = 4180, kTrailerRecord = 2097;
constexpr size_t kCreationField = 4156, kAccessField = 4172;

// A folder below /tmp whose path always has the same length.
class FixedLengthRoot {
 public:
  FixedLengthRoot() {
    char pattern[] = "/tmp/tarnwell-bytes-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
  }
  ~FixedLengthRoot() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(m_path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = (i / 4096) % 2 ? static_cast<char>('a' + (x >> 16) % 11) : static_cast<char>(x >> 24);
  }
  return bytes;
}

void Place(const fs::path& path, const std::string& bytes, int64_t time) {
  WriteFile(path, bytes);
  fs::permissions(path, fs::perms(0644));
  SetTime(path, time);
}

void FixFolder(const fs::path& path, int64_t time) {
  fs::permissions(path, fs::perms(0755));
  SetTime(path, time);
}

// The set file's bytes with the root's text replaced and the times that
// cannot be fixed cleared, as a hexadecimal SHA-256.
std::string CanonicalDigest(const fs::path& set, const std::string& root) {
  std::string bytes = ReadFile(set);
  std::string wideRoot, wideFixed;
  for (char c : root) wideRoot += {c, '\0'};
  for (size_t i = 0; i < root.size(); ++i) wideFixed += {'#', '\0'};
  for (size_t at = bytes.find(wideRoot); at != std::string::npos; at = bytes.find(wideRoot, at + 1)) {
    bytes.replace(at, wideFixed.size(), wideFixed);
  }
  if (bytes.size() < kTrailerRecord) throw std::runtime_error("short set");
  const size_t trailer = bytes.size() - kTrailerRecord;
  const uint64_t table = GetLE(reinterpret_cast<const uint8_t*>(bytes.data()) + trailer, 8);
  for (size_t entry = table; entry + kEntryRecord <= trailer; entry += kEntryRecord) {
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(entry + kCreationField), 8, '\0');
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(entry + kAccessField), 8, '\0');
  }
  const Digest digest = Sha256Of(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : digest) hex += {kHex[b >> 4], kHex[b & 15]};
  return hex;
}

TEST(SetBytes, AFixedTreeGivesTheSameSetFiles) {
  const mode_t oldMask = umask(022);
  FixedLengthRoot root;
  const fs::path src = root.path() / "src", dest = root.path() / "dest";
  fs::create_directories(dest);
  int64_t t = 1600000000;
  // Sources in list order; every folder holds one item.
  Place(src / "one" / "small.txt", "small text content\n", t += 61);
  Place(src / "two" / "deep" / "er" / "empty.bin", "", t += 61);
  Place(src / "three" / "large.bin", Pattern((9u << 20) + 4321, 1), t += 61);  // two pieces
  Place(src / "four" / "Ünïcødé ✓.txt", Pattern(70000, 2), t += 61);
  Place(src / "five" / "bad\xff name", "not UTF-8", t += 61);
  fs::create_directories(src / "six");
  fs::create_symlink("../one/small.txt", src / "six" / "link");
  const timespec linkTimes[2] = {{t += 61, 0}, {t, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, (src / "six" / "link").c_str(), linkTimes, AT_SYMLINK_NOFOLLOW));
  Place(src / "single.txt", Pattern(300, 3), t += 61);
  for (const char* folder : {"one", "two/deep/er", "two/deep", "two", "three", "four", "five", "six"}) {
    FixFolder(src / folder, t += 3600);
  }
  const std::vector<fs::path> sources = {src / "one", src / "two",  src / "three",     src / "four",
                                         src / "five", src / "six", src / "single.txt"};
  SaveTestProfile(u"Inc", sources, dest, -1, 1, 1);
  SaveTestProfile(u"Diff", sources, dest, 9, 1, 2);
  const auto backup = [](const char16_t* name) {
    CallbackRecorder recorder;
    ASSERT_EQ(1, RunBackup(name, &CallbackRecorder::Callback, &recorder))
        << (recorder.errors.empty() ? "" : U8(recorder.errors[0]));
  };
  backup(u"Inc");
  backup(u"Diff");
  // A change of every kind: content, a new file, a deleted one, a folder's time.
  Place(src / "one" / "small.txt", "small text content, changed\n", t += 61);
  fs::remove(src / "two" / "deep" / "er" / "empty.bin");
  Place(src / "two" / "deep" / "er" / "new.txt", Pattern(5000, 4), t += 61);
  FixFolder(src / "two" / "deep" / "er", t += 3600);
  FixFolder(src / "one", t += 3600);
  backup(u"Inc");
  backup(u"Diff");
  umask(oldMask);

  const std::string rootText = root.path().string();
  const struct {
    const char* set;
    const char* digest;
  } expected[] = {
      {"Inc_full_c1_s1.twa", "4aacac3b46fd77462aed8e93f97d43339dbcf54c283a24c6d334f2a4fa17520a"},
      {"Inc_inc_c1_s2.twa", "8bbab4dbb0f5e842a9621e513ab8a8299932a29a19fdafc6c9ef3efb4073c67c"},
      {"Diff_full_c1_s1.twa", "9e5cb18b486f10fb6739af8cbb4971cd3bc7c1acac8fd728774cb01fb885ba76"},
      {"Diff_diff_c1_s2.twa", "4c488aea6190e6361691fdda922949a39ff1d7aebffb06c6ccb97b1d2d7e68ca"},
  };
  for (const auto& set : expected) {
    SCOPED_TRACE(set.set);
    EXPECT_EQ(set.digest, CanonicalDigest(dest / set.set, rootText));
  }
}

}  // namespace
}  // namespace pellum
