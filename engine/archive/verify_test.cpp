/*
 * Builds backup set files byte by byte, with zlib streams and SHA-256 digests, then checks what
 * VerifySetFile reports for sound and damaged layouts. BuildSet lays out the deleted-path blocks,
 * the streams, the 4180-byte entry records and the 2097-byte trailer. Each test patches chosen
 * bytes of that output and looks for one damage text or entry name.
 */
#include "archive/verify.h"

#include <cryptopp/sha.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "text.h"

namespace pellum {
namespace {

using tarnwell_testing::ReadFile;
using tarnwell_testing::TempDir;
using tarnwell_testing::U16;
using tarnwell_testing::U8;
using tarnwell_testing::WriteFile;

struct Item {
  std::string path;  // relative path
  bool folder = false;
  std::string content;
  // A negative delta must not exceed the compressed size; it is subtracted from it unchecked.
  int storedDelta = 0;  // bytes of junk (> 0) after the stream, or bytes cut from its end (< 0)
};

struct Built {
  std::string bytes;
  // Offsets from the start of the file; 0 for a folder, which has no stream.
  std::vector<uint64_t> dataOffset;  // per item
};

// Lays a set file out byte for byte: deleted paths, streams, table, trailer.
Built BuildSet(const std::vector<Item>& items, uint8_t kind = 0,
               const std::vector<std::string>& deleted = {}) {
  Built b;
  // Each deleted path takes one 2048-byte block at the very start, so the data region begins at
  // 2048 times their count.
  for (const auto& d : deleted) {
    std::string block(2048, '\0');
    PutBlock(reinterpret_cast<uint8_t*>(block.data()), U16(d));
    b.bytes += block;
  }
  std::string table;
  for (const auto& item : items) {
    // Record fields: relative path at 0, a second path at 2048, a 4-byte value at 4096, content
    // size at 4100, stored size at 4108, digest at 4116 and data offset at 4148.
    uint8_t e[4180] = {};
    PutBlock(e, U16(item.path));
    PutBlock(e + 2048, U16("/home/u/" + item.path));
    if (item.folder) {
      PutLE(e + 4096, 0x10, 4);
      b.dataOffset.push_back(0);
    } else {
      uLongf size = compressBound(item.content.size());
      std::string z(size, '\0');
      compress2(reinterpret_cast<Bytef*>(z.data()), &size,
                reinterpret_cast<const Bytef*>(item.content.data()), item.content.size(), 6);
      z.resize(size);
      // The entry's stored size counts the junk or the cut, so the stored size and the stream
      // itself disagree while the region stays tiled.
      if (item.storedDelta > 0) z.append(static_cast<size_t>(item.storedDelta), 'J');
      if (item.storedDelta < 0) z.resize(z.size() - static_cast<size_t>(-item.storedDelta));
      CryptoPP::SHA256().CalculateDigest(e + 4116, reinterpret_cast<const uint8_t*>(item.content.data()),
                                         item.content.size());
      PutLE(e + 4096, 0x20, 4);
      PutLE(e + 4100, item.content.size(), 8);
      PutLE(e + 4108, z.size(), 8);
      // Streams are appended back to back, so one item's stream ends where the next item's begins.
      PutLE(e + 4148, b.bytes.size(), 8);
      b.dataOffset.push_back(b.bytes.size());
      b.bytes += z;
    }
    table.append(reinterpret_cast<const char*>(e), sizeof e);
  }
  uint8_t t[2097] = {};
  // The table offset is the end of the data region. For a bare trailer with no items or deleted
  // paths it is 0.
  PutLE(t, b.bytes.size(), 8);
  PutLE(t + 16, items.size(), 8);
  // A full set leaves the counts at 24 and 32 zero; the layout check rejects a full set that
  // carries them.
  if (kind != 0) {
    PutLE(t + 24, deleted.size(), 8);
    PutLE(t + 32, items.size(), 8);
  }
  t[48] = kind;
  b.bytes += table;
  b.bytes.append(reinterpret_cast<const char*>(t), sizeof t);
  return b;
}

std::vector<Item> SampleItems() {
  std::string big;
  // About 40000 lines, so offset 40 of its stream falls well inside compressed data.
  for (int i = 0; i < 40000; ++i) big += "line " + std::to_string(i * 7919 % 1000) + "\n";
  return {{"src", true, ""}, {"src/a.txt", false, "hello"}, {"src/empty", false, ""},
          {"src/big.log", false, big}};
}

// Joins every damage as "entry: text" lines for assertion messages.
std::string Texts(const SetFileReport& r) {
  std::string all;
  for (const auto& d : r.damage) all += U8(d.entry) + ": " + U8(d.text) + "\n";
  return all;
}

TEST(VerifySetFile, SoundFullAndIncrementalSets) {
  TempDir dir;
  Built full = BuildSet(SampleItems());
  WriteFile(dir / "p_full_c1_s1.twa", full.bytes);
  SetFileReport r;
  ASSERT_TRUE(VerifySetFile(U16((dir / "p_full_c1_s1.twa").string()), r)) << Texts(r);
  EXPECT_TRUE(r.Sound()) << Texts(r);
  EXPECT_EQ(r.entries, 4u);
  EXPECT_EQ(r.folders, 1u);
  EXPECT_EQ(r.files, 3u);
  // The empty file adds 0, so contentBytes is 5 plus the big log's length.
  EXPECT_EQ(r.contentBytes, 5u + SampleItems()[3].content.size());

  Built inc = BuildSet({{"src/new.txt", false, "new"}}, 1, {"/home/u/src/gone", "/home/u/src/old"});
  WriteFile(dir / "p_inc_c1_s2.twa", inc.bytes);
  ASSERT_TRUE(VerifySetFile(U16((dir / "p_inc_c1_s2.twa").string()), r)) << Texts(r);
  EXPECT_TRUE(r.Sound()) << Texts(r);
  EXPECT_EQ(r.deletedPaths, 2u);
  EXPECT_EQ(r.setKind, 1);

  Built nothing = BuildSet({}, 2);  // a differential set with nothing changed is a bare trailer
  WriteFile(dir / "p_diff_c1_s3.twa", nothing.bytes);
  ASSERT_TRUE(VerifySetFile(U16((dir / "p_diff_c1_s3.twa").string()), r));
  EXPECT_TRUE(r.Sound()) << Texts(r);
}

// A damaged stream is named by its entry; the rest of the set is still checked.
TEST(VerifySetFile, NamesDamagedEntries) {
  struct Case {
    const char* what;
    size_t item;
    int64_t at;  // offset from the item's dataOffset (>= 0), or -1 to flip the digest
    const char* expect;
  };
  const Case cases[] = {
      {"flipped byte mid-stream", 3, 40, "src/big.log"},
      {"flipped Adler-32 byte", 1, -2, "src/a.txt"},
      {"flipped digest byte", 1, -1, "src/a.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Built b = BuildSet(SampleItems());
    if (c.at == -1) {
      // With four items the table starts 2097 + 4 × 4180 bytes before the end, and item k's digest
      // is at table + k × 4180 + 4116.
      uint64_t table = b.bytes.size() - 2097 - 4 * 4180;
      b.bytes[table + c.item * 4180 + 4116] ^= 0x01;
    } else if (c.at == -2) {
      // Item 2's stream starts right after item 1's, so this is the last byte of the Adler-32
      // check that closes item 1's zlib stream.
      b.bytes[b.dataOffset[c.item + 1] - 1] ^= 0x01;  // last byte of the stream
    } else {
      b.bytes[b.dataOffset[c.item] + c.at] ^= 0x01;
    }
    WriteFile(dir / "s.twa", b.bytes);
    SetFileReport r;
    ASSERT_TRUE(VerifySetFile(U16((dir / "s.twa").string()), r));
    EXPECT_TRUE(r.readable);
    ASSERT_EQ(r.damage.size(), 1u) << Texts(r);
    EXPECT_EQ(U8(r.damage[0].entry), c.expect);
    EXPECT_EQ(r.files, 3u);
  }
}

// Streams whose stored size does not match the stream: each is named with
// what is wrong, and the entries after it are still checked.
TEST(VerifySetFile, StoredSizeMustMatchTheStream) {
  struct Case {
    int delta;
    const char* expect;
  };
  // Three junk bytes stay unused after the stream ends. Cutting 6 bytes removes the Adler-32 and
  // more, so the stream ends before its last block.
  const Case cases[] = {{3, "ends 3 bytes before the end of its stored size"}, {-6, "cut short"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expect);
    std::vector<Item> items = SampleItems();
    items[3].storedDelta = c.delta;
    items.push_back({"src/z.txt", false, "after"});
    TempDir dir;
    WriteFile(dir / "s.twa", BuildSet(items).bytes);
    SetFileReport r;
    ASSERT_TRUE(VerifySetFile(U16((dir / "s.twa").string()), r));
    ASSERT_EQ(r.damage.size(), 1u) << Texts(r);
    EXPECT_EQ(U8(r.damage[0].entry), "src/big.log");
    EXPECT_NE(U8(r.damage[0].text).find(c.expect), std::string::npos) << Texts(r);
    EXPECT_EQ(r.files, 4u);
  }
}

// The first deleted-path record that holds no path is named by its number.
TEST(VerifySetFile, NamesTheFirstEmptyDeletedPath) {
  TempDir dir;
  // Only record 1 is sound; the scan stops at the first empty record, so the second empty one adds
  // no damage.
  WriteFile(dir / "s.twa", BuildSet({{"src/new.txt", false, "new"}}, 1, {"/home/u/a", "", "/home/u/b", ""}).bytes);
  SetFileReport r;
  ASSERT_TRUE(VerifySetFile(U16((dir / "s.twa").string()), r));
  ASSERT_EQ(r.damage.size(), 1u) << Texts(r);
  EXPECT_EQ(U8(r.damage[0].text), "Deleted-path record 2 holds no valid path.");
  EXPECT_EQ(r.files, 1u);
}

// Files whose layout does not fit are refused with a text, never read past.
TEST(VerifySetFile, RefusesLayoutsThatDoNotFit) {
  Built good = BuildSet(SampleItems());
  const size_t trailer = good.bytes.size() - 2097;
  struct Case {
    const char* what;
    std::string bytes;
    const char* expect;
  };
  auto patched = [&](size_t at, uint64_t value) {
    std::string s = good.bytes;
    PutLE(reinterpret_cast<uint8_t*>(s.data() + at), value, 8);
    return s;
  };
  std::string kind = good.bytes;
  kind[trailer + 48] = 9;
  // Files shorter than 2097 bytes fail before any trailer is read. A trailer shifted by one byte,
  // or one whose table could not end at the trailer, fails the fit check. The kind and full-set
  // checks come first, so their texts win.
  const Case cases[] = {
      {"empty file", "", "too short"},
      {"cut to 100 bytes", good.bytes.substr(0, 100), "too short"},
      {"cut by one byte", good.bytes.substr(0, good.bytes.size() - 1), "does not end where"},
      {"cut by half", good.bytes.substr(0, good.bytes.size() / 2), "does not end where"},
      {"huge entry count", patched(trailer + 16, uint64_t(1) << 60), "does not end where"},
      {"table offset past the end", patched(trailer, ~uint64_t(0)), "does not end where"},
      {"unknown kind", kind, "unknown set kind"},
      {"full set with deleted paths", patched(trailer + 24, 3), "incremental counts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "s.twa", c.bytes);
    SetFileReport r;
    EXPECT_FALSE(VerifySetFile(U16((dir / "s.twa").string()), r));
    EXPECT_FALSE(r.Sound());
    ASSERT_EQ(r.damage.size(), 1u);
    EXPECT_NE(U8(r.damage[0].text).find(c.expect), std::string::npos) << U8(r.damage[0].text);
  }
  SetFileReport r;
  TempDir dir;
  EXPECT_FALSE(VerifySetFile(U16((dir / "missing.twa").string()), r));
  ASSERT_EQ(r.damage.size(), 1u);
  EXPECT_NE(U8(r.damage[0].text).find("Cannot open"), std::string::npos);
}

// Entries that point outside the data region, or a region holding bytes no
// entry owns, are damage even when every stream inflates.
TEST(VerifySetFile, StreamsMustTileTheDataRegion) {
  Built b = BuildSet(SampleItems());
  const size_t table = b.bytes.size() - 2097 - 4 * 4180;
  std::string outside = b.bytes;
  // Entry 3's stream now starts at the table offset, so it lies outside the data region.
  PutLE(reinterpret_cast<uint8_t*>(outside.data() + table + 3 * 4180 + 4148), table, 8);
  std::string folderStream = b.bytes;
  // Entry 0 is the folder; a stored size of 5 makes it a folder carrying a stream.
  PutLE(reinterpret_cast<uint8_t*>(folderStream.data() + table + 4108), 5, 8);
  std::string unterminated = b.bytes;  // entry 2's relative path fills its whole field
  // Without a terminator the record yields no entry, so its stream bytes are not counted and the
  // data region no longer tiles either.
  for (size_t i = 0; i < 2048; ++i) unterminated[table + 4180 + i] = 'A';
  for (const auto& bytes : {outside, folderStream, unterminated}) {
    TempDir dir;
    WriteFile(dir / "s.twa", bytes);
    SetFileReport r;
    ASSERT_TRUE(VerifySetFile(U16((dir / "s.twa").string()), r));
    EXPECT_FALSE(r.Sound());
    // At least one damage, since one broken record can also upset the data-region total.
    EXPECT_GE(r.damage.size(), 1u);
  }
}

}  // namespace
}  // namespace pellum
