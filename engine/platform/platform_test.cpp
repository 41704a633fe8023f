// Tests of the POSIX backend of the platform seam.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix_internal.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;
using namespace pellum;
using namespace pellum::platform;
using tarnwell_testing::ReadFile;
using tarnwell_testing::TempDir;
using tarnwell_testing::WriteFile;

namespace {

// Converts a path through its native bytes instead of a locale-dependent string, so names that are
// not valid UTF-8 reach the engine as escaped text.
WString W(const fs::path& path) { return FromNative(path.native()); }

// Uses lstat, so a symbolic link reports its own mode, not its target's. It uses EXPECT rather
// than ASSERT because gtest fatal assertions only work in functions returning void.
uint32_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// The ASSERT only returns from this helper on failure. The calling test goes on running, though it
// is marked failed.
void Chmod(const fs::path& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0) << path; }

}  // namespace

// ---------------------------------------------------------------- text

TEST(PlatformText, DecodesValidUtf8AndEscapesEveryOtherByte) {
  // Each case holds the on-disk bytes and the engine text; the loop checks both directions.
  struct Case {
    std::string native;
    WString text;
  };
  // Bytes that cannot start or finish a valid UTF-8 sequence become one unit each, 0xDC00 plus the
  // byte. For example 0xFF becomes U+DCFF, and a cut 0xC3 before '(' becomes U+DCC3 followed by
  // '('. Overlong forms, encoded surrogates and values past U+10FFFF are escaped byte by byte, not
  // decoded.
  const Case cases[] = {
      {"plain name.txt", u"plain name.txt"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},       // 4 bytes <-> surrogate pair
      {"\xFF", u"\xDCFF"},                         // never valid
      {"caf\xE9", u"caf\xDCE9"},                   // Latin-1 name
      {"\xC3", u"\xDCC3"},                         // cut sequence at the end
      {"\xC3(", u"\xDCC3("},                       // cut sequence in the middle
      {"\xC0\xAF", u"\xDCC0\xDCAF"},               // overlong '/'
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},     // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // beyond U+10FFFF
      {"\x80" "a\xF0\x9F\x98", u"\xDC80" u"a\xDCF0\xDC9F\xDC98"},
  };
  // Every case must survive both conversions. Otherwise a listed name could not be opened again.
  for (const Case& c : cases) {
    EXPECT_EQ(FromNative(c.native), c.text) << c.native;
    EXPECT_EQ(ToNative(c.text), c.native) << c.native;
  }
}

// Byte 0 is left out because a native path cannot hold a NUL.
TEST(PlatformText, EveryByteStringRoundTrips) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  // Each rotation starts the same 255 bytes at a different byte. Valid and invalid sequences are
  // therefore cut at every possible boundary.
  for (size_t start = 0; start < all.size(); ++start) {
    const std::string piece = all.substr(start) + all.substr(0, start);
    ASSERT_EQ(ToNative(FromNative(piece)), piece) << start;
  }
}

// Only bytes 0x80 and up are escaped, so escape units run from U+DC80 to U+DCFF. U+DC00, a lone
// high surrogate, or any surrogate outside that range has no byte to return to. Each becomes the
// UTF-8 replacement character EF BF BD.
TEST(PlatformText, LoneSurrogatesOutsideTheEscapeRangeBecomeReplacementCharacters) {
  EXPECT_EQ(ToNative(u"a\xD800" u"b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(ToNative(u"\xDC00"), "\xEF\xBF\xBD");
  EXPECT_EQ(ToNative(u"\xDBFF"), "\xEF\xBF\xBD");
}

// The names mix Latin-1, raw high bytes, valid UTF-8, a four-byte character and an encoded
// surrogate. Listing must hand each back as text whose ToNative is the original byte string.
TEST(PlatformText, NonUtf8NamesOnDiskListAndConvertBackToTheSameBytes) {
  TempDir dir("names");
  const std::set<std::string> names = {"caf\xE9", "\xFF\xFE", "ok-\xC3\xA9", "\xF0\x9F\x98\x80.txt",
                                       "a\xED\xA0\x80" "b"};
  for (const std::string& name : names) WriteFile(dir.path() / name, "content of " + name);

  CFolderListing listing;
  ASSERT_TRUE(listing.Open(W(dir.path())));
  std::set<std::string> listed;
  FindData entry;
  // Any name the listing returns that was not written would leave `listed` unequal to `names` at
  // the end.
  while (listing.Next(entry)) {
    const std::string native = ToNative(entry.name);
    listed.insert(native);
    // The engine's text of the name reaches the same file again.
    CFile file;
    // Joining the engine text with "/" and opening it proves the escaped name leads back to the
    // same file, not merely to equal bytes.
    ASSERT_TRUE(file.Open(W(dir.path()) + u"/" + entry.name, Access::Read, Disposition::OpenExisting,
                          Share::Read));
    std::string content(64, '\0');
    // Read returns the count actually read. The buffer shrinks to it, and 64 bytes is more than
    // the longest content here.
    content.resize(static_cast<size_t>(file.Read(content.data(), content.size())));
    EXPECT_EQ(content, "content of " + native);
  }
  EXPECT_EQ(listed, names);
}

// ---------------------------------------------------------------- times

TEST(PlatformTime, UnixTimeAndFileTimeMapBothWays) {
  // A FileTime counts 100-nanosecond ticks since 1601-01-01. The Unix epoch therefore sits at
  // 11644473600 s × 10^7 = 116444736000000000 ticks.
  struct Case {
    int64_t seconds, nanoseconds;
    FileTime fileTime;
  };
  // For {1, 500}: 1 s adds 10000000 ticks and 500 ns adds 5 ticks, giving 116444736010000005. One
  // second before the epoch gives 10000000 ticks less.
  const Case cases[] = {
      {0, 0, 116444736000000000ULL},
      {1, 500, 116444736010000005ULL},
      {1700000000, 123456700, 133444736001234567ULL},
      {-1, 0, 116444735990000000ULL},
      {-11644473600LL, 0, 0},  // 1601-01-01
  };
  for (const Case& c : cases) {
    EXPECT_EQ(posix::ToFileTime(c.seconds, c.nanoseconds), c.fileTime) << c.seconds;
    const timespec back = posix::ToTimespec(c.fileTime);
    EXPECT_EQ(back.tv_sec, c.seconds);
    EXPECT_EQ(back.tv_nsec, c.nanoseconds);
  }
  // An instant before 1601 has no FileTime and comes out as 0, not as a wrapped unsigned value.
  EXPECT_EQ(posix::ToFileTime(-11644473601LL, 0), 0u);  // before 1601
}

TEST(PlatformTime, CurrentFileTimeFollowsTheSystemClock) {
  const auto unixNow = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  // Same formula as ToFileTime, taken at whole seconds. The tolerance of 5×10^7 ticks allows five
  // seconds between the two clock readings.
  const int64_t expected = unixNow * 10000000LL + 116444736000000000LL;
  EXPECT_NEAR(static_cast<double>(CurrentFileTime()), static_cast<double>(expected), 5 * 1e7);
}

TEST(PlatformTime, LocalTimeOfAKnownInstant) {
  // TZ is forced to UTC so the local fields equal the UTC instant. The old value, or its absence,
  // is restored afterwards, and tzset makes each change take effect.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  LocalTime local;
  // 2021-03-04 05:06:07 UTC.
  ASSERT_TRUE(ToLocalTime(posix::ToFileTime(1614834367, 0), local));
  EXPECT_EQ(local.year, 2021);
  EXPECT_EQ(local.month, 3);
  EXPECT_EQ(local.day, 4);
  EXPECT_EQ(local.hour, 5);
  EXPECT_EQ(local.minute, 6);
  EXPECT_EQ(local.second, 7);
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

// Times set by path must read back to the 100-ns tick. The chosen nanoseconds are multiples of
// 100.
TEST(PlatformTime, TimesSetThroughPathAndHandleReadBackExactly) {
  TempDir dir("times");
  const fs::path file = dir / "f.bin";
  WriteFile(file, "x");
  FileTimes wanted;
  wanted.lastAccess = posix::ToFileTime(1500000000, 1234500);
  wanted.lastWrite = posix::ToFileTime(1400000000, 987654300);
  ASSERT_TRUE(SetTimes(W(file), wanted));
  FindData found;
  ASSERT_TRUE(FindPath(W(file), found, LinkMode::NoFollow));
  EXPECT_EQ(found.times.lastAccess, wanted.lastAccess);
  EXPECT_EQ(found.times.lastWrite, wanted.lastWrite);
  // Only nonzero is required of the creation time; its value is not compared.
  EXPECT_NE(found.times.creation, 0u);

  // Through a handle; a zero access time leaves the access time alone.
  CFile handle;
  ASSERT_TRUE(handle.Open(W(file), Access::ReadWrite, Disposition::OpenExisting, Share::None));
  FileTimes second;
  second.lastWrite = posix::ToFileTime(1300000000, 100);
  // `second` leaves lastAccess at zero. The access time set above must therefore survive, as the
  // read-back below checks.
  ASSERT_TRUE(handle.SetTimes(second));
  FileTimes read;
  ASSERT_TRUE(handle.GetTimes(read));
  EXPECT_EQ(read.lastWrite, second.lastWrite);
  EXPECT_EQ(read.lastAccess, wanted.lastAccess);

  // A link gets its own times; its target keeps its own.
  const fs::path link = dir / "link";
  // The link target is relative, so it resolves inside the temporary folder.
  fs::create_symlink("f.bin", link);
  FileTimes linkTimes;
  linkTimes.lastAccess = linkTimes.lastWrite = posix::ToFileTime(1000000000, 0);
  // SetTimes on a link path changes the link itself. The following lookups with NoFollow show the
  // link's new time while the file keeps the handle-set one.
  ASSERT_TRUE(SetTimes(W(link), linkTimes));
  ASSERT_TRUE(FindPath(W(link), found, LinkMode::NoFollow));
  EXPECT_EQ(found.times.lastWrite, linkTimes.lastWrite);
  ASSERT_TRUE(FindPath(W(file), found, LinkMode::NoFollow));
  EXPECT_EQ(found.times.lastWrite, second.lastWrite);
}

// ---------------------------------------------------------------- attributes

TEST(PlatformAttributes, WordCarriesWindowsBitsAndTheMode) {
  // Each entry is given an exact mode, so the expected attribute words below do not depend on the
  // process umask.
  TempDir dir("attrs");
  fs::create_directory(dir / "folder");
  Chmod(dir / "folder", 0755);
  fs::create_directory(dir / ".hiddenfolder");
  Chmod(dir / ".hiddenfolder", 0500);
  WriteFile(dir / "plain", "12345");
  Chmod(dir / "plain", 0644);
  WriteFile(dir / ".profile", "");
  Chmod(dir / ".profile", 0600);
  WriteFile(dir / "locked", "");
  Chmod(dir / "locked", 0444);
  fs::create_symlink("folder", dir / "link");

  struct Case {
    const char* name;
    uint32_t low;
    uint32_t mode;
  };
  // The low half holds the Windows-style flags. A leading dot adds Hidden; a mode with no write
  // bits, such as 0500 or 0444, adds ReadOnly; regular files carry Archive. The high half is the
  // full st_mode, e.g. S_IFDIR | 0755 for "folder". A link has no low flags and is recognised by
  // S_IFLNK in the high half.
  const Case cases[] = {
      {"folder", kAttrDirectory, S_IFDIR | 0755},
      {".hiddenfolder", kAttrDirectory | kAttrHidden | kAttrReadOnly, S_IFDIR | 0500},
      {"plain", kAttrArchive, S_IFREG | 0644},
      {".profile", kAttrArchive | kAttrHidden, S_IFREG | 0600},
      {"locked", kAttrArchive | kAttrReadOnly, S_IFREG | 0444},
      {"link", 0, S_IFLNK | 0777},
  };
  for (const Case& c : cases) {
    const uint32_t word = GetAttributes(W(dir / c.name));
    EXPECT_EQ(word & 0xFFFF, c.low) << c.name;
    // Shifting right by 16 recovers st_mode exactly, so the file type and permission bits must fit
    // in 16 bits.
    EXPECT_EQ(word >> 16, c.mode) << c.name;
    EXPECT_EQ(IsLinkAttributes(word), S_ISLNK(c.mode)) << c.name;
    FindData found;
    ASSERT_TRUE(FindPath(W(dir / c.name), found, LinkMode::NoFollow)) << c.name;
    // A single-path lookup must return the same word and the bare final name, not the whole path.
    EXPECT_EQ(found.attributes, word) << c.name;
    EXPECT_EQ(found.name, FromNative(c.name));
  }
  FindData plain;
  ASSERT_TRUE(FindPath(W(dir / "plain"), plain, LinkMode::NoFollow));
  EXPECT_EQ(plain.size, 5u);

  // Followed, the link is the folder it points to.
  EXPECT_EQ(GetAttributes(W(dir / "link"), LinkMode::Follow) >> 16, S_IFDIR | 0755u);
  // A missing path gives kInvalidAttributes. IsLinkAttributes must reject that value, even though
  // its high half is not a real mode.
  EXPECT_EQ(GetAttributes(W(dir / "missing")), kInvalidAttributes);
  EXPECT_FALSE(IsLinkAttributes(kInvalidAttributes));
}

TEST(PlatformAttributes, SetAttributesAppliesModeOrReadOnlyBit) {
  TempDir dir("setattrs");
  const fs::path file = dir / "f";
  WriteFile(file, "");
  struct Case {
    mode_t before;
    uint32_t attributes;
    mode_t after;
  };
  // A nonzero high half is applied as the new mode: 0666 becomes 0640. With only low flags,
  // ReadOnly clears every write bit (0664 becomes 0444). Without ReadOnly, the owner's write bit
  // is set (0444 becomes 0644). An owner who can already write is left unchanged (0640 stays
  // 0640).
  const Case cases[] = {
      {0666, ((S_IFREG | 0640u) << 16) | kAttrArchive, 0640},  // mode from the high half
      {0644, ((S_IFREG | 0444u) << 16), 0444},
      {0666, kAttrReadOnly, 0444},                // a finished set file: every write bit goes
      {0664, kAttrReadOnly | kAttrArchive, 0444},
      {0444, kAttrArchive, 0644},                 // no read-only bit: the owner may write again
      {0640, 0, 0640},
  };
  for (const Case& c : cases) {
    // Each case starts from its own mode, so earlier cases do not leak into later ones.
    Chmod(file, c.before);
    ASSERT_TRUE(SetAttributes(W(file), c.attributes));
    EXPECT_EQ(ModeOf(file) & 07777, c.after) << std::oct << c.before << " " << c.attributes;
  }

  // A link is left alone and so is what it points to.
  Chmod(file, 0644);
  fs::create_symlink("f", dir / "link");
  // SetAttributes on a link returns success without touching the target's mode. A missing path
  // fails.
  ASSERT_TRUE(SetAttributes(W(dir / "link"), kAttrReadOnly));
  EXPECT_EQ(ModeOf(file) & 07777, 0644u);
  EXPECT_FALSE(SetAttributes(W(dir / "missing"), kAttrReadOnly));
}

// ---------------------------------------------------------------- read-only files

TEST(PlatformReadOnly, ReadOnlyFileIsNeitherTruncatedWrittenNorDeletedEvenByRoot) {
  TempDir dir("readonly");
  const fs::path file = dir / "set_full_c1_s1.twa";
  WriteFile(file, "complete set");
  Chmod(file, 0444);
  EXPECT_TRUE(IsWriteProtected(W(file)));

  // Every disposition that would write is refused with AccessDenied, and the error records the
  // path given to Open.
  const Disposition dispositions[] = {Disposition::CreateAlways, Disposition::OpenAlways,
                                      Disposition::OpenExisting};
  for (Disposition disposition : dispositions) {
    CFile file_;
    FileError error;
    EXPECT_FALSE(file_.Open(W(file), Access::Write, disposition, Share::None, &error));
    EXPECT_EQ(error.cause, FileCause::AccessDenied);
    EXPECT_EQ(error.path, W(file));
  }
  FileError error;
  CFile readTruncate;
  // CreateAlways would truncate even when opened for reading only, so it too must be refused on a
  // read-only file.
  EXPECT_FALSE(readTruncate.Open(W(file), Access::Read, Disposition::CreateAlways, Share::None, &error));
  EXPECT_EQ(error.cause, FileCause::AccessDenied);
  EXPECT_FALSE(DeleteFile(W(file), &error));
  EXPECT_EQ(error.cause, FileCause::AccessDenied);
  // FileErrorText builds the sentence from the cause and the recorded path.
  EXPECT_EQ(FileErrorText(error), u"Access to " + W(file) + u" was denied.");
  // After every refused open and the refused delete, the bytes are still intact.
  EXPECT_EQ(ReadFile(file), "complete set");

  // Reading stays possible, and a writable file can be deleted.
  CFile reader;
  EXPECT_TRUE(reader.Open(W(file), Access::Read, Disposition::OpenExisting, Share::Read));
  Chmod(file, 0644);
  EXPECT_FALSE(IsWriteProtected(W(file)));
  EXPECT_TRUE(DeleteFile(W(file)));
  EXPECT_FALSE(PathExists(W(file)));
}

// ---------------------------------------------------------------- sharing

TEST(PlatformShare, LocksExcludeEachOtherLikeShareModes) {
  TempDir dir("share");
  const fs::path path = dir / "f";
  WriteFile(path, "held content");
  struct Case {
    Share first, second;
    bool secondOpens;
  };
  // Share::Read behaves like a shared lock and Share::None like an exclusive one. A second open
  // conflicting with the first fails with SharingViolation.
  const Case cases[] = {
      {Share::None, Share::None, false},  {Share::None, Share::Read, false},
      {Share::Read, Share::None, false},  {Share::Read, Share::Read, true},
      {Share::None, Share::ReadWrite, true},  // unlocked opens are not checked
  };
  for (const Case& c : cases) {
    // Both handles are destroyed at the end of each iteration, which releases their locks before
    // the next case.
    CFile first, second;
    ASSERT_TRUE(first.Open(W(path), Access::Read, Disposition::OpenExisting, c.first));
    FileError error;
    EXPECT_EQ(second.Open(W(path), Access::Read, Disposition::OpenExisting, c.second, &error),
              c.secondOpens)
        << static_cast<int>(c.first) << "/" << static_cast<int>(c.second);
    if (!c.secondOpens) {
      EXPECT_EQ(error.cause, FileCause::SharingViolation);
      EXPECT_EQ(FileErrorText(error),
                u"Encountered a sharing violation while accessing " + W(path) + u".");
    }
  }

  // A held file is never truncated by a refused create, and opens once released.
  CFile holder;
  ASSERT_TRUE(holder.Open(W(path), Access::ReadWrite, Disposition::OpenExisting, Share::None));
  CFile creator;
  // The refused CreateAlways must not truncate before its lock is refused; the content check
  // proves the file is untouched.
  EXPECT_FALSE(creator.Open(W(path), Access::Write, Disposition::CreateAlways, Share::None));
  EXPECT_EQ(ReadFile(path), "held content");
  EXPECT_TRUE(holder.Close());
  // Once the holder closes, the same create succeeds and truncates the file to zero.
  ASSERT_TRUE(creator.Open(W(path), Access::Write, Disposition::CreateAlways, Share::None));
  EXPECT_EQ(creator.Length(), 0);
}

// ---------------------------------------------------------------- files

TEST(PlatformFile, ReadWriteSeekAndLength) {
  TempDir dir("file");
  const WString path = W(dir / "data.bin");
  std::string data(100000, '\0');
  // Mixing i/256 into the byte keeps the pattern from repeating every 256 bytes, so a misplaced
  // read shows up as a mismatch.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 256);

  CFile out;
  ASSERT_TRUE(out.Open(path, Access::Write, Disposition::CreateAlways, Share::None));
  ASSERT_TRUE(out.Write(data.data(), data.size()));
  EXPECT_EQ(out.Position(), 100000);
  EXPECT_TRUE(out.Sync());
  // Moving transfers the open file and its path. The source reports closed.
  CFile moved(std::move(out));
  EXPECT_FALSE(out.IsOpen());
  EXPECT_EQ(moved.Length(), 100000);
  EXPECT_EQ(moved.Path(), path);
  EXPECT_TRUE(moved.Close());

  CFile in;
  ASSERT_TRUE(in.Open(path, Access::Read, Disposition::OpenExisting, Share::Read));
  // Seeking to -10 from the end leaves position 99990. A 32-byte read then returns the 10 bytes
  // left, and the next read returns 0 at the end.
  ASSERT_TRUE(in.Seek(-10, SeekOrigin::End));
  char tail[32];
  EXPECT_EQ(in.Read(tail, sizeof tail), 10);  // short at the end
  EXPECT_EQ(std::string(tail, 10), data.substr(99990));
  EXPECT_EQ(in.Read(tail, sizeof tail), 0);
  ASSERT_TRUE(in.Seek(500, SeekOrigin::Begin));
  // The Current origin is relative to the last seek: 500 − 100 = 400.
  ASSERT_TRUE(in.Seek(-100, SeekOrigin::Current));
  EXPECT_EQ(in.Position(), 400);
  std::string middle(1000, '\0');
  ASSERT_TRUE(in.ReadExact(middle.data(), middle.size()));
  EXPECT_EQ(middle, data.substr(400, 1000));
  ASSERT_TRUE(in.Seek(99999, SeekOrigin::Begin));
  // At 99999 only one byte remains, so ReadExact of two bytes fails instead of returning a short
  // read.
  EXPECT_FALSE(in.ReadExact(tail, 2));

  // OpenAlways keeps content; CreateAlways truncates a writable file.
  CFile again;
  ASSERT_TRUE(again.Open(path, Access::ReadWrite, Disposition::OpenAlways, Share::ReadWrite));
  EXPECT_EQ(again.Length(), 100000);
  // The same object is reopened, this time with CreateAlways, which empties the still-writable
  // file.
  ASSERT_TRUE(again.Open(path, Access::ReadWrite, Disposition::CreateAlways, Share::ReadWrite));
  EXPECT_EQ(again.Length(), 0);
}

// An unnamed file is seen by nobody until it is named, owner-only; naming
// never replaces what stands at the name; one closed unnamed leaves nothing.
TEST(PlatformFile, UnnamedFilesAppearOnlyWhenNamedAndNeverReplace) {
  TempDir dir("unnamed");
  CFolderHandle folder;
  ASSERT_TRUE(folder.Open(W(dir.path()), LinkMode::Follow));
  WriteFile(dir / "taken", "kept");
  // Lists the folder through std::filesystem, outside the engine, to show which names really
  // exist.
  const auto names = [&] {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir.path())) found.insert(entry.path().filename().string());
    return found;
  };

  CFile out;
  // When the file system refuses unnamed files, the whole test is skipped rather than failed.
  if (!out.OpenUnnamedIn(folder, u"new")) GTEST_SKIP() << "this file system has no unnamed files";
  // Path reports the intended name even though nothing stands at it yet.
  EXPECT_EQ(out.Path(), W(dir / "new"));
  ASSERT_TRUE(out.Write("content", 7));
  EXPECT_EQ(names(), std::set<std::string>{"taken"});
  bool taken = false;
  FileError error;
  // Naming onto an existing entry fails and sets `taken`, leaving that entry's content as it was.
  // A name climbing out of the folder also fails, but with `taken` false.
  EXPECT_FALSE(out.LinkInto(folder, u"taken", taken, &error));
  EXPECT_TRUE(taken);
  EXPECT_EQ(ReadFile(dir / "taken"), "kept");
  EXPECT_FALSE(out.LinkInto(folder, u"../escape", taken, &error));
  EXPECT_FALSE(taken);
  ASSERT_TRUE(out.LinkInto(folder, u"new", taken));
  EXPECT_FALSE(taken);
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(ReadFile(dir / "new"), "content");
  // A named file ends up owner-only, 0600.
  EXPECT_EQ(ModeOf(dir / "new") & 07777, 0600u);
  EXPECT_EQ(names(), (std::set<std::string>{"new", "taken"}));

  // Closing a file that was never named leaves no entry in the folder.
  ASSERT_TRUE(out.OpenUnnamedIn(folder, u"dropped"));
  ASSERT_TRUE(out.Write("gone", 4));
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(names(), (std::set<std::string>{"new", "taken"}));

  // A naming that fails for another reason (here: a folder on another
  // mount) leaves later files named from the start: no more unnamed files
  // in this process.
  CFolderHandle elsewhere;
  // Without /dev/shm the test ends here, passing. The fallback below is then not checked.
  if (!elsewhere.Open(u"/dev/shm", LinkMode::Follow)) return;
  ASSERT_TRUE(out.OpenUnnamedIn(folder, u"moved"));
  EXPECT_FALSE(out.LinkInto(elsewhere, u"tarnwell-unnamed-test", taken, &error));
  EXPECT_FALSE(taken);
  EXPECT_TRUE(out.Close());
  // Once the process falls back, later unnamed opens in this test binary fail too. Any test
  // relying on unnamed files after this point would then skip or fail.
  EXPECT_FALSE(out.OpenUnnamedIn(folder, u"later"));
  EXPECT_EQ(names(), (std::set<std::string>{"new", "taken"}));
}

TEST(PlatformFile, FailedOpensNameTheirCause) {
  TempDir dir("openfail");
  WriteFile(dir / "file", "x");
  fs::create_directory(dir / "folder");
  struct Case {
    fs::path path;
    Disposition disposition;
    FileCause cause;
    WString sentenceTail;
  };
  // A missing parent also gives NotFound. A file used as a folder, or an overlong name, gives
  // BadPath. Opening a folder as a file gives FolderInTheWay, whose sentence names the path twice.
  const Case cases[] = {
      {dir / "missing", Disposition::OpenExisting, FileCause::NotFound, u" was not found."},
      {dir / "no" / "such" / "f", Disposition::CreateAlways, FileCause::NotFound, u" was not found."},
      {dir / "file" / "child", Disposition::OpenAlways, FileCause::BadPath, u" contains an incorrect path."},
      {dir / std::string(300, 'n'), Disposition::OpenExisting, FileCause::BadPath,
       u" contains an incorrect path."},
      {dir / "folder", Disposition::OpenExisting, FileCause::FolderInTheWay, u" stands in the way at " + W(dir / "folder") + u"."},
  };
  for (const Case& c : cases) {
    CFile file;
    FileError error;
    EXPECT_FALSE(file.Open(W(c.path), Access::Read, c.disposition, Share::Read, &error)) << c.path;
    EXPECT_EQ(error.cause, c.cause) << c.path;
    const WString text = FileErrorText(error);
    // Each message must contain the path and end with the cause's own wording.
    EXPECT_NE(text.find(W(c.path)), WString::npos) << c.path;
    EXPECT_TRUE(text.ends_with(c.sentenceTail)) << c.path;
  }
  CFile file;
  FileError error;
  // A NUL cannot reach a system call: the path is refused rather than cut.
  EXPECT_FALSE(file.Open(WString(u"a\0b", 3), Access::Read, Disposition::OpenAlways, Share::Read, &error));
  EXPECT_EQ(error.cause, FileCause::BadPath);
}

// ---------------------------------------------------------------- errors

TEST(PlatformErrors, SentencesCarryThePath) {
  // The cases list one sentence per cause. Every one except None and BadSeek ends with a full
  // stop.
  const WString path = u"/backup/set_full_c1_s1.twa";
  struct Case {
    FileCause cause;
    WString text;
  };
  const Case cases[] = {
      {FileCause::None, u"No error occurred."},
      {FileCause::Generic, u"An unknown error occurred while accessing /backup/set_full_c1_s1.twa."},
      {FileCause::NotFound, u"/backup/set_full_c1_s1.twa was not found."},
      {FileCause::BadPath, u"/backup/set_full_c1_s1.twa contains an incorrect path."},
      {FileCause::TooManyOpenFiles,
       u"Could not open /backup/set_full_c1_s1.twa because there are too many open files."},
      {FileCause::AccessDenied, u"Access to /backup/set_full_c1_s1.twa was denied."},
      {FileCause::InvalidFile, u"An incorrect file handle was associated with /backup/set_full_c1_s1.twa."},
      {FileCause::RemoveCurrentDir,
       u"Could not remove /backup/set_full_c1_s1.twa because it is the current directory."},
      {FileCause::DirectoryFull, u"Could not create /backup/set_full_c1_s1.twa because the directory is full."},
      {FileCause::BadSeek, u"Seek failed on /backup/set_full_c1_s1.twa"},
      {FileCause::HardwareIO, u"Encountered a hardware I/O error while accessing /backup/set_full_c1_s1.twa."},
      {FileCause::SharingViolation,
       u"Encountered a sharing violation while accessing /backup/set_full_c1_s1.twa."},
      {FileCause::LockViolation, u"Encountered a locking violation while accessing /backup/set_full_c1_s1.twa."},
      {FileCause::DiskFull, u"Disk full while accessing /backup/set_full_c1_s1.twa."},
      {FileCause::EndOfFile, u"Attempted to access /backup/set_full_c1_s1.twa past its end."},
  };
  for (const Case& c : cases) EXPECT_EQ(FileErrorText({c.cause, path}), c.text);

  // An empty path is named "an unnamed file" inside the sentence.
  EXPECT_EQ(FileErrorText({FileCause::NotFound, u""}), u"an unnamed file was not found.");
  const WString longPath(2000, u'p');
  // The sentence is cut at 1023 units: "Access to " takes 10, leaving 1013 units of the path. The
  // closing " was denied." is then lost.
  const WString cut = FileErrorText({FileCause::AccessDenied, longPath});
  EXPECT_EQ(cut.size(), 1023u);
  EXPECT_EQ(cut, u"Access to " + longPath.substr(0, 1013));
}

TEST(PlatformErrors, ErrnoMapsToCauses) {
  struct Case {
    int err;
    FileCause cause;
  };
  // Several errno values fold into one cause, such as EACCES, EPERM and EROFS into AccessDenied.
  // EEXIST has no cause of its own and becomes Generic.
  const Case cases[] = {
      {ENOENT, FileCause::NotFound},        {ENOTDIR, FileCause::BadPath},
      {ENAMETOOLONG, FileCause::BadPath},   {EINVAL, FileCause::BadPath},
      {EACCES, FileCause::AccessDenied},    {EPERM, FileCause::AccessDenied},
      {EROFS, FileCause::AccessDenied},     {EMFILE, FileCause::TooManyOpenFiles},
      {ENFILE, FileCause::TooManyOpenFiles}, {ENOSPC, FileCause::DiskFull},
      {EDQUOT, FileCause::DiskFull},        {EIO, FileCause::HardwareIO},
      {EEXIST, FileCause::Generic},         {ELOOP, FileCause::LinkInPath},
      {ENOTEMPTY, FileCause::FolderInTheWay},   {EISDIR, FileCause::FolderInTheWay},
  };
  for (const Case& c : cases) EXPECT_EQ(posix::CauseOfErrno(c.err), c.cause) << c.err;
}

// ---------------------------------------------------------------- lookup and listing

TEST(PlatformFind, ListingSkipsSpecialFilesAndReportsLinksUnfollowed) {
  TempDir dir("list");
  WriteFile(dir / "file.txt", "abc");
  fs::create_directory(dir / "sub");
  WriteFile(dir / "sub" / "inner", "not listed at the top");
  // The FIFO is a special file. Neither the listing nor FindPath may report it.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  fs::create_symlink("sub", dir / "link-to-sub");
  fs::create_symlink("nowhere", dir / "dangling");

  CFolderListing listing;
  ASSERT_TRUE(listing.Open(W(dir.path())));
  std::vector<FindData> entries;
  FindData entry;
  while (listing.Next(entry)) entries.push_back(entry);
  listing.Close();
  // After Close, Next returns false instead of reading from a released listing.
  EXPECT_FALSE(listing.Next(entry));

  std::set<WString> names;
  for (const FindData& e : entries) names.insert(e.name);
  EXPECT_EQ(names, (std::set<WString>{u"file.txt", u"sub", u"link-to-sub", u"dangling"}));
  // Links are reported as themselves. They carry no Directory bit even when pointing at a folder,
  // and their size is the length of their target text.
  for (const FindData& e : entries) {
    if (e.name == u"file.txt") {
      EXPECT_EQ(e.size, 3u);
      EXPECT_EQ(e.attributes & kAttrArchive, kAttrArchive);
    } else if (e.name == u"sub") {
      EXPECT_EQ(e.attributes & kAttrDirectory, kAttrDirectory);
      EXPECT_EQ(e.size, 0u);
    } else {
      EXPECT_TRUE(IsLinkAttributes(e.attributes)) << ToNative(e.name);
      EXPECT_EQ(e.attributes & kAttrDirectory, 0u) << ToNative(e.name);
      std::string target;
      ASSERT_TRUE(ReadLinkTarget(W(dir.path()) + u"/" + e.name, target));
      EXPECT_EQ(e.size, target.size());
    }
  }

  FindData found;
  EXPECT_FALSE(FindPath(W(dir / "pipe"), found, LinkMode::Follow));
  EXPECT_FALSE(FindPath(W(dir / "missing"), found, LinkMode::NoFollow));
  // With Follow, the link reports the folder's attributes but keeps its own name. With NoFollow it
  // reports as a link. A dangling link cannot be followed, so that lookup fails.
  ASSERT_TRUE(FindPath(W(dir / "link-to-sub"), found, LinkMode::Follow));
  EXPECT_EQ(found.attributes & kAttrDirectory, kAttrDirectory);
  EXPECT_EQ(found.name, u"link-to-sub");
  ASSERT_TRUE(FindPath(W(dir / "link-to-sub"), found, LinkMode::NoFollow));
  EXPECT_TRUE(IsLinkAttributes(found.attributes));
  EXPECT_FALSE(FindPath(W(dir / "dangling"), found, LinkMode::Follow));
  // Opening a listing on a regular file fails.
  EXPECT_FALSE(listing.Open(W(dir / "file.txt")));
}

namespace {

// A folder whose last access is older than its last change: a listing that
// counts as an access moves its access time even under relatime.
fs::path FolderAccessedLongAgo(const fs::path& path) {
  // A file inside gives the listing one entry to read.
  fs::create_directory(path);
  WriteFile(path / "inside.txt", "x");
  // The change time is set later than the access time. A relatime mount would therefore update the
  // access time on the next read, so an unchanged access time proves nothing was recorded.
  const timespec times[2] = {{1000000000, 0}, {1500000000, 0}};  // access, change
  EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  return path;
}

// Only whole seconds are compared, matching the whole-second times set above.
time_t AccessTimeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_atim.tv_sec;
}

}  // namespace

TEST(PlatformFind, ListingLeavesTheFolderAccessTimeAlone) {
  TempDir dir("atime");
  // The same folder listed the ordinary way shows whether this file system
  // records accesses at all.
  const fs::path plain = FolderAccessedLongAgo(dir / "plain");
  // The control folder is read with plain opendir/readdir. If its access time stays put, the file
  // system records no reads and the check below would prove nothing.
  if (DIR* d = opendir(plain.c_str())) {
    while (readdir(d) != nullptr) {
    }
    closedir(d);
  }
  if (AccessTimeOf(plain) == 1000000000) GTEST_SKIP() << "this file system records no access on listing";

  const fs::path opened = FolderAccessedLongAgo(dir / "opened");
  const fs::path listed = FolderAccessedLongAgo(dir / "listed");
  FindData found;
  // OpenListed takes the id from a prior lookup. The lookup itself must not move the access time
  // either.
  ASSERT_TRUE(FindPath(W(listed), found, LinkMode::NoFollow));
  // The first pass opens by path and the second by the listed id. Both must see exactly the one
  // entry.
  for (int way = 0; way < 2; ++way) {
    CFolderListing listing;
    ASSERT_TRUE(way == 0 ? listing.Open(W(opened)) : listing.OpenListed(W(listed), found.id));
    FindData entry;
    int entries = 0;
    while (listing.Next(entry)) ++entries;
    EXPECT_EQ(entries, 1);
  }
  EXPECT_EQ(AccessTimeOf(opened), 1000000000);
  EXPECT_EQ(AccessTimeOf(listed), 1000000000);
}

// ---------------------------------------------------------------- file system

TEST(PlatformFs, FoldersRenamesAndLinks) {
  TempDir dir("fs");
  const WString root = W(dir.path());
  // Doubled and trailing slashes are tolerated. Creating a tree or a folder that already exists
  // succeeds.
  EXPECT_TRUE(CreateFolderTree(root + u"/a/b//c/"));
  EXPECT_TRUE(IsFolder(root + u"/a/b/c"));
  EXPECT_TRUE(CreateFolderTree(root + u"/a/b/c"));
  EXPECT_TRUE(CreateFolder(root + u"/a"));

  WriteFile(dir / "a" / "file", "old");
  FileError error;
  // A file standing where a folder should go makes both calls fail, and the tree case reports
  // BadPath.
  EXPECT_FALSE(CreateFolder(root + u"/a/file", &error));
  EXPECT_FALSE(CreateFolderTree(root + u"/a/file/x", &error));
  EXPECT_EQ(error.cause, FileCause::BadPath);
  EXPECT_FALSE(DeleteFolder(root + u"/a", &error));  // not empty
  EXPECT_TRUE(DeleteFolder(root + u"/a/b/c"));
  EXPECT_FALSE(IsFolder(root + u"/a/b/c"));

  WriteFile(dir / "a" / "new", "new");
  // Renaming onto an existing file replaces it.
  EXPECT_TRUE(RenameFile(root + u"/a/new", root + u"/a/file"));
  EXPECT_EQ(ReadFile(dir / "a" / "file"), "new");
  EXPECT_FALSE(PathExists(root + u"/a/new"));
  // SyncFolder is only checked to succeed here.
  EXPECT_TRUE(SyncFolder(root + u"/a"));
  EXPECT_FALSE(RenameFile(root + u"/a/gone", root + u"/a/x", &error));
  EXPECT_EQ(error.cause, FileCause::NotFound);
  // A failed rename records the source path, not the destination.
  EXPECT_EQ(error.path, root + u"/a/gone");

  // Link targets are raw bytes; deleting a link leaves its target.
  const std::string target = "a/fi\xFFle";
  ASSERT_TRUE(CreateLink(root + u"/link", target));
  std::string read;
  ASSERT_TRUE(ReadLinkTarget(root + u"/link", read));
  EXPECT_EQ(read, target);
  EXPECT_TRUE(PathExists(root + u"/link"));
  // PathExists does not need the link to resolve, while IsFolder is false for it.
  EXPECT_FALSE(IsFolder(root + u"/link"));
  // A link is never created over an existing entry.
  EXPECT_FALSE(CreateLink(root + u"/link", "other", &error));
  EXPECT_TRUE(DeleteFile(root + u"/link"));
  EXPECT_FALSE(PathExists(root + u"/link"));
  EXPECT_TRUE(PathExists(root + u"/a/file"));
  EXPECT_FALSE(DeleteFile(root + u"/link", &error));
  EXPECT_EQ(error.cause, FileCause::NotFound);
}

TEST(PlatformFs, FreeBytesAndDataFolder) {
  TempDir dir("vol");
  uint64_t bytes = 0;
  ASSERT_TRUE(FreeBytes(W(dir.path()), bytes));
  EXPECT_GT(bytes, 0u);
  // A path whose parent is missing fails instead of reporting the free space of some other folder.
  EXPECT_FALSE(FreeBytes(W(dir / "missing" / "x"), bytes));

  const std::string home = std::getenv("HOME");
  const std::string data = std::getenv("XDG_DATA_HOME");
  // The test expects XDG_DATA_HOME to be set in its environment. Only an absolute value is used; a
  // relative or missing one falls back to $HOME/.local/share.
  EXPECT_EQ(LocalAppDataFolder(), FromNative(data));
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(LocalAppDataFolder(), FromNative(home + "/.local/share"));
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(LocalAppDataFolder(), FromNative(home + "/.local/share"));
  // Restores the variable for later tests.
  setenv("XDG_DATA_HOME", data.c_str(), 1);
}

// ---------------------------------------------------------------- warning box

TEST(PlatformWarning, HandlerReceivesTheTextElseStandardError) {
  struct Seen {
    WString text;
    int calls = 0;
  } seen;
  // The context pointer is handed back unchanged to the handler. This is how the captureless
  // lambda reaches `seen`.
  SetWarningHandler(
      [](const char16_t* text, void* context) {
        auto* s = static_cast<Seen*>(context);
        s->text = text;
        ++s->calls;
      },
      &seen);
  ShowWarning(u"Warning W01:caf\u00E9");
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.text, u"Warning W01:caf\u00E9");

  // Clearing the handler sends warnings to standard error as UTF-8 with a trailing newline, e.g. é
  // becomes the bytes C3 A9.
  SetWarningHandler(nullptr, nullptr);
  testing::internal::CaptureStderr();
  ShowWarning(u"Warning W02:caf\u00E9");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning W02:caf\xC3\xA9\n");
  // The cleared handler must not be called again.
  EXPECT_EQ(seen.calls, 1);
}
