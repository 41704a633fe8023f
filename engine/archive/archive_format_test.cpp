/*
 * Checks the fixed binary layouts of a set file. Entry records and the trailer must be encoded at
 * set byte offsets, read back, and refused when a path lacks room or a terminator. Further tests
 * check the trailer's counts against the file's length, write a real file with WriteEntryTable and
 * WriteTrailer, and read it through OpenSetFile and ReadEntryTable. OpenSetFile must turn short,
 * foreign and missing files into message texts. The offsets asserted here are the format itself,
 * so changing them breaks set files already written.
 */
#include "archive/archive_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "messages.h"
#include "testing/temp_dir.h"
#include "text.h"

namespace pellum {
namespace {

using tarnwell_testing::TempDir;
using tarnwell_testing::U8;

// Reads an unsigned little-endian value `bytes` wide, starting `offset` bytes into a record, so
// the tests check byte placement independently of the decoder.
uint64_t Field(const uint8_t* record, size_t offset, size_t bytes) { return GetLE(record + offset, bytes); }

// Every numeric field gets a distinct byte pattern, so a field written at a wrong offset or width
// shows as a wrong value rather than matching by chance.
ArchiveEntry SampleEntry() {
  ArchiveEntry entry;
  entry.SetPaths(u"/data/Docs/a.txt", u"Docs/a.txt");
  entry.attributes = 0x81A40020;
  entry.fileSize = 0x0102030405060708ull;
  entry.storedSize = 0x1112131415161718ull;
  // Checksum bytes count from 1 up to the array size, so the first and last bytes (1 at 4116 and
  // 32 at 4147) pin the checksum's span.
  for (size_t i = 0; i < entry.checksum.size(); ++i) entry.checksum[i] = static_cast<uint8_t>(i + 1);
  entry.dataOffset = 0x2122232425262728ull;
  entry.creationTime = 0x3132333435363738ull;
  entry.lastWriteTime = 0x4142434445464748ull;
  entry.lastAccessTime = 0x5152535455565758ull;
  return entry;
}

TEST(ArchiveFormat, EntryRecordFieldsSitAtTheirOffsets) {
  const ArchiveEntry entry = SampleEntry();
  // Filled with 0xEE so that any byte the encoder leaves unwritten is visible; the zero check at
  // 2047 relies on this.
  std::vector<uint8_t> record(kEntryBytes, 0xEE);
  ASSERT_TRUE(EncodeEntry(entry, record.data()));
  // The relative path comes first, in a 2048-byte field, and the full path follows at 2048.
  // Numeric fields start at 4096 and end with lastAccessTime at 4172..4179, which makes a record
  // 4180 bytes.
  EXPECT_EQ(TakeBlock(record.data() + 0), u"Docs/a.txt");
  EXPECT_EQ(TakeBlock(record.data() + 2048), u"/data/Docs/a.txt");
  EXPECT_EQ(record[2047], 0);  // zero padding up to the next field
  EXPECT_EQ(Field(record.data(), 4096, 4), 0x81A40020u);
  EXPECT_EQ(Field(record.data(), 4100, 8), 0x0102030405060708ull);
  EXPECT_EQ(Field(record.data(), 4108, 8), 0x1112131415161718ull);
  EXPECT_EQ(record[4116], 1);
  EXPECT_EQ(record[4147], 32);
  EXPECT_EQ(Field(record.data(), 4148, 8), 0x2122232425262728ull);
  EXPECT_EQ(Field(record.data(), 4156, 8), 0x3132333435363738ull);
  EXPECT_EQ(Field(record.data(), 4164, 8), 0x4142434445464748ull);
  EXPECT_EQ(Field(record.data(), 4172, 8), 0x5152535455565758ull);

  ArchiveEntry decoded;
  ASSERT_TRUE(DecodeEntry(record.data(), decoded));
  EXPECT_EQ(decoded.fullPath(), entry.fullPath());
  EXPECT_EQ(decoded.relativePath(), entry.relativePath());
  EXPECT_EQ(decoded.checksum, entry.checksum);
  EXPECT_EQ(decoded.lastAccessTime, entry.lastAccessTime);
}

TEST(ArchiveFormat, PathsAreHeldOnceAndNeedNotShareATail) {
  ArchiveEntry entry;
  entry.SetPaths(u"/data/Docs/a.txt", u"Other/b.txt");  // a foreign set may record anything
  EXPECT_EQ(entry.fullPath(), u"/data/Docs/a.txt");
  EXPECT_EQ(entry.relativePath(), u"Other/b.txt");
  // An empty relative path is accepted and kept empty.
  entry.SetPaths(u"/x", u"");
  EXPECT_EQ(entry.fullPath(), u"/x");
  EXPECT_TRUE(entry.relativePath().empty());
}

TEST(ArchiveFormat, PathFieldsHoldAtMost1023Units) {
  std::vector<uint8_t> record(kEntryBytes);
  ArchiveEntry entry;
  // "/" plus 1022 units is 1023 units, the longest accepted; the next call's 1024 units leave no
  // room for the zero terminator within 2048 bytes.
  entry.SetPaths(u"/" + WString(1022, u'a'), WString(1022, u'a'));
  EXPECT_TRUE(EncodeEntry(entry, record.data()));
  entry.SetPaths(u"/" + WString(1023, u'a'), WString(10, u'a'));
  EXPECT_FALSE(EncodeEntry(entry, record.data()));

  // A field without its terminator is refused on reading.
  ASSERT_TRUE(EncodeEntry(SampleEntry(), record.data()));
  // Overwrites the whole full-path field with nonzero bytes, removing its terminator.
  std::memset(record.data() + 2048, 'x', 2048);
  ArchiveEntry decoded;
  EXPECT_FALSE(DecodeEntry(record.data(), decoded));
}

TEST(ArchiveFormat, TrailerFieldsSitAtTheirOffsets) {
  ArchiveTrailer trailer;
  trailer.tableOffset = 11;
  trailer.sourceBytes = 22;
  trailer.sourceItemCount = 33;
  trailer.deletedCount = 44;
  trailer.addedCount = 55;
  trailer.changedCount = 66;
  trailer.setKind = kSetDifferential;
  // This path is encoded at 49, after six 8-byte counts (0..47) and the kind byte at 48; its
  // 2048-byte field makes a trailer 49 + 2048 = 2097 bytes.
  trailer.archivePath = u"/backup/P_diff_c1_s2.twa";
  std::vector<uint8_t> record(kTrailerBytes);
  ASSERT_TRUE(EncodeTrailer(trailer, record.data()));
  EXPECT_EQ(Field(record.data(), 0, 8), 11u);
  EXPECT_EQ(Field(record.data(), 8, 8), 22u);
  EXPECT_EQ(Field(record.data(), 16, 8), 33u);
  EXPECT_EQ(Field(record.data(), 24, 8), 44u);
  EXPECT_EQ(Field(record.data(), 32, 8), 55u);
  EXPECT_EQ(Field(record.data(), 40, 8), 66u);
  EXPECT_EQ(record[48], 2);
  EXPECT_EQ(TakeBlock(record.data() + 49), trailer.archivePath);
  ArchiveTrailer decoded;
  ASSERT_TRUE(DecodeTrailer(record.data(), decoded));
  EXPECT_EQ(decoded.changedCount, 66u);
  EXPECT_EQ(decoded.archivePath, trailer.archivePath);
}

TEST(ArchiveFormat, TrailerMustDescribeExactlyTheFileLength) {
  constexpr uint64_t kHuge = ~uint64_t{0};
  // The expected length is tableOffset plus 4180 bytes per entry plus the 2097-byte trailer. A
  // full set counts sourceItemCount entries, and the other kinds count added plus changed. For the
  // incremental case that gives 3*2048+50 + 2*4180 + 2097, with the three 2048-byte deleted paths
  // inside the space below tableOffset. Overflow cases must fail rather than wrap; for example,
  // added kHuge plus changed 2 would wrap to 1.
  struct Case {
    const char* what;
    uint64_t tableOffset, items, deleted, added, changed;
    uint8_t kind;
    uint64_t length;
    bool fits;
  } cases[] = {
      {"full set", 100, 2, 0, 0, 0, 0, 100 + 2 * 4180 + 2097, true},
      {"empty full set", 0, 0, 0, 0, 0, 0, 2097, true},
      {"incremental", 3 * 2048 + 50, 999, 3, 1, 1, 1, 3 * 2048 + 50 + 2 * 4180 + 2097, true},
      {"nothing changed", 2 * 2048, 7, 2, 0, 0, 2, 2 * 2048 + 2097, true},
      {"one byte short", 100, 2, 0, 0, 0, 0, 100 + 2 * 4180 + 2096, false},
      {"one byte long", 100, 2, 0, 0, 0, 0, 100 + 2 * 4180 + 2098, false},
      {"count beyond the file", 0, 1000000, 0, 0, 0, 0, 2097, false},
      {"count overflows", 0, kHuge / 4180 + 1, 0, 0, 0, 0, 2097, false},
      {"offset overflows", kHuge - 10, 0, 0, 0, 0, 0, 2097, false},
      {"deleted paths past the table", 2048, 0, 2, 0, 0, 1, 2048 + 2097, false},
      {"deleted count overflows", 0, 0, kHuge / 2, 0, 0, 1, 2097, false},
      {"added plus changed overflows", 0, 0, 0, kHuge, 2, 1, 2097, false},
      {"full set with deleted paths", 2048, 0, 1, 0, 0, 0, 2048 + 2097, false},
      {"unknown kind", 0, 0, 0, 0, 0, 3, 2097, false},
  };
  for (const Case& c : cases) {
    ArchiveTrailer t;
    t.tableOffset = c.tableOffset;
    t.sourceItemCount = c.items;
    t.deletedCount = c.deleted;
    t.addedCount = c.added;
    t.changedCount = c.changed;
    t.setKind = c.kind;
    EXPECT_EQ(TrailerFitsLength(t, c.length), c.fits) << c.what;
  }
}

// A set file written with the record primitives: two entries with streams
// of the given sizes, optionally followed by a damaged entry.
struct SetFile {
  TempDir dir{"fmt"};
  WString path = tarnwell_testing::U16((dir.path() / "P_full_c1_s1.twa").string());
};

TEST(ArchiveFormat, TableWrittenAndReadBackWithEveryEntryChecked) {
  SetFile set;
  ArchiveTrailer trailer;
  {
    platform::CFile file;
    ASSERT_TRUE(file.Open(set.path, platform::Access::Write, platform::Disposition::CreateAlways,
                          platform::Share::None));
    ASSERT_TRUE(file.Write(std::string(300, 'z').data(), 300));  // stand-in streams
    EntryList entries(3);
    entries[0].SetPaths(u"/d/F", u"F");
    entries[0].attributes = platform::kAttrDirectory;
    entries[1].SetPaths(u"/d/F/a", u"F/a");
    entries[1].dataOffset = 0;
    entries[1].storedSize = 100;
    entries[2].SetPaths(u"/d/F/b", u"F/b");
    entries[2].dataOffset = 100;
    entries[2].storedSize = 200;
    // For this trailer to fit, the file must be 300 + 3*4180 + 2097 = 14937 bytes, which is what
    // the table and trailer writes below produce.
    trailer.tableOffset = 300;
    trailer.sourceItemCount = 3;
    ASSERT_TRUE(WriteEntryTable(file, entries));
    ASSERT_TRUE(WriteTrailer(trailer, file));
  }
  platform::CFile file;
  ArchiveTrailer read;
  WString errorText;
  ASSERT_TRUE(OpenSetFile(set.path, IDS_R25_OPEN_RECOVERY_SOURCE, file, read, errorText)) << U8(errorText);
  EXPECT_EQ(read.tableOffset, 300u);
  EntryList entries;
  ASSERT_TRUE(ReadEntryTable(file, read, 0, 3, entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].relativePath(), u"F/b");
  EntryList tail;
  // A start index and a count select a slice of the table; asking for entries 2 and 3 runs past
  // the three written, so the call after this fails.
  ASSERT_TRUE(ReadEntryTable(file, read, 2, 1, tail));
  EXPECT_EQ(tail[0].fullPath(), u"/d/F/b");
  EXPECT_FALSE(ReadEntryTable(file, read, 2, 2, tail));  // beyond the table

  // Entries whose stream does not lie inside the data region are refused.
  struct Bad {
    const char* what;
    uint64_t offset, size;
    uint32_t attributes;
  } bad[] = {
      {"stream runs into the table", 250, 51, 0},
      {"file without a stream", 10, 0, 0},
      {"offset overflows", ~uint64_t{0} - 5, 10, 0},
      {"folder with a stream", 0, 10, platform::kAttrDirectory},
  };
  for (const Bad& b : bad) {
    ArchiveEntry entry;
    entry.SetPaths(u"/d/x", u"x");
    entry.dataOffset = b.offset;
    entry.storedSize = b.size;
    entry.attributes = b.attributes;
    EXPECT_FALSE(EntryFitsLayout(entry, read)) << b.what;
  }
  // The same kind of stream at offset 100 fits a full set's layout but is refused once the trailer
  // declares one deleted path, whose section it overlaps.
  ArchiveTrailer incremental = read;
  incremental.setKind = kSetIncremental;
  incremental.deletedCount = 1;
  ArchiveEntry inDeleted;
  inDeleted.SetPaths(u"/d/x", u"x");
  inDeleted.dataOffset = 100;
  inDeleted.storedSize = 10;
  EXPECT_FALSE(EntryFitsLayout(inDeleted, incremental)) << "stream inside the deleted-path section";
}

TEST(ArchiveFormat, ShortOrForeignFilesAreRefusedWithAText) {
  TempDir dir("fmt");
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"shorter than a trailer", std::string(2096, '\0')},
      {"counts beyond its length", std::string(16, '\0') + std::string(8, '\x7f') + std::string(2073, '\0')},
      {"text of another kind", std::string(5000, 'A')},
  };
  // Each case rewrites the same file, and all four must give the one "past its end" text. That
  // includes the 2097-byte file whose 8 bytes of 0x7f at offset 16 set sourceItemCount far beyond
  // its length.
  for (const Case& c : cases) {
    const auto file = dir / "x_full_c1_s1.twa";
    tarnwell_testing::WriteFile(file, c.bytes);
    const WString path = tarnwell_testing::U16(file.string());
    platform::CFile archive;
    ArchiveTrailer trailer;
    WString errorText;
    EXPECT_FALSE(OpenSetFile(path, IDS_R25_OPEN_RECOVERY_SOURCE, archive, trailer, errorText)) << c.what;
    EXPECT_EQ(errorText, u"Error R25:Fail to open recovery source file.Attempted to access " + path +
                             u" past its end.")
        << c.what;
  }
  platform::CFile archive;
  ArchiveTrailer trailer;
  WString errorText;
  // A missing file gets a different text, "was not found", after the same R25 prefix.
  const WString missing = tarnwell_testing::U16((dir / "gone.twa").string());
  EXPECT_FALSE(OpenSetFile(missing, IDS_R25_OPEN_RECOVERY_SOURCE, archive, trailer, errorText));
  EXPECT_EQ(errorText, u"Error R25:Fail to open recovery source file." + missing + u" was not found.");
}

}  // namespace
}  // namespace pellum
