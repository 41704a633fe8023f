#include "archive/set_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "archive/seal.h"
#include "archive/set_reader.h"
#include "archive/set_writer.h"
#include "testing/temp_dir.h"

namespace pellum {
namespace {

using tarnwell_testing::ReadFile;
using tarnwell_testing::TempDir;
using tarnwell_testing::U16;
using tarnwell_testing::U8;
using tarnwell_testing::WriteFile;

ArchiveEntry Entry(const std::u16string& full, const std::u16string& relative, uint32_t attributes, uint64_t size) {
  ArchiveEntry entry;
  entry.SetPaths(full, relative);
  entry.attributes = attributes;
  entry.fileSize = size;
  if (!(attributes & 0x10)) {
    entry.storedSize = 4;
    entry.dataOffset = size % 60;
  }
  entry.creationTime = 133000000000000000ULL + size;
  entry.lastWriteTime = 133000000000000001ULL + size;
  entry.lastAccessTime = 133000000000000002ULL + size;
  for (size_t i = 0; i < entry.checksum.size(); ++i) entry.checksum[i] = static_cast<uint8_t>(i * 7 + size);
  return entry;
}

// A full set whose entries carry every field, names beyond ASCII (a lone
// surrogate as an undecodable byte maps to) and a relative path that is not
// the tail of the full one. The "streams" are 64 bytes that every file's
// stream lies in, so every entry fits the set's layout.
std::u16string MakeSet(const std::filesystem::path& path, size_t files) {
  const std::u16string set = U16(path.string());
  CSetWriter writer;
  WString errorText;
  EXPECT_TRUE(writer.Create(set, errorText)) << U8(errorText);
  EXPECT_TRUE(writer.File().Write(std::string(64, 's').data(), 64));
  writer.Entries().push_back(Entry(u"/src", u"src", 0x10, 0));
  writer.Entries().push_back(Entry(u"/src/\u00e9t\u00e9 \U0001F600\xDC80", u"src/\u00e9t\u00e9 \U0001F600\xDC80", 0x20, 1));
  writer.Entries().push_back(Entry(u"/src/elsewhere", u"Drive(root)/src/elsewhere", 0x20, 2));
  for (size_t i = 0; i < files; ++i) {
    const std::u16string name = u"/src/f" + U16(std::to_string(i));
    writer.Entries().push_back(Entry(name, name.substr(1), 0x20, i));
  }
  ArchiveTrailer trailer;
  trailer.sourceItemCount = writer.Entries().size();
  EXPECT_TRUE(writer.Finish(trailer, kSetFull, errorText)) << U8(errorText);
  return set;
}

struct Read {
  bool opened = false;
  bool fromIndex = false;
  EntryList entries;
  WString errorText;
};

Read ReadSet(const std::u16string& set, CSetReader::Table table) {
  Read read;
  CSetReader reader;
  read.opened = reader.Open(set, 25, read.errorText, CSetReader::Expect::Any, table) &&
                reader.ReadTable(read.entries, read.errorText);
  read.fromIndex = reader.FromIndex();
  return read;
}

void ExpectSameEntries(const EntryList& expected, const EntryList& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const ArchiveEntry& a = expected[i];
    const ArchiveEntry& b = actual[i];
    EXPECT_EQ(a.fullPath(), b.fullPath()) << i;
    EXPECT_EQ(a.relativePath(), b.relativePath()) << i;
    EXPECT_EQ(std::tie(a.attributes, a.fileSize, a.storedSize, a.dataOffset, a.creationTime, a.lastWriteTime,
                       a.lastAccessTime, a.checksum),
              std::tie(b.attributes, b.fileSize, b.storedSize, b.dataOffset, b.creationTime, b.lastWriteTime,
                       b.lastAccessTime, b.checksum))
        << i;
  }
}

TEST(SetIndex, GivesExactlyTheTableAndOnlyWhereItIsBrowsed) {
  TempDir dir;
  // Enough entries that records cross the reader's 1 MiB buffer.
  const std::u16string set = MakeSet(dir / "P_full_c1_s1.twa", 20000);
  ASSERT_TRUE(std::filesystem::exists(dir / "P_full_c1_s1.twa.index"));
  const Read table = ReadSet(set, CSetReader::Table::Own);
  ASSERT_TRUE(table.opened) << U8(table.errorText);
  EXPECT_FALSE(table.fromIndex);
  const Read index = ReadSet(set, CSetReader::Table::IndexWhenSound);
  ASSERT_TRUE(index.opened) << U8(index.errorText);
  EXPECT_TRUE(index.fromIndex);
  ExpectSameEntries(table.entries, index.entries);
  // Far smaller than the table it stands for.
  EXPECT_LT(std::filesystem::file_size(dir / "P_full_c1_s1.twa.index") * 10, table.entries.size() * kEntryBytes);
}

// Every way an index can fail to be this set's sound index: the reader falls
// back to the checked table and gives the same entries.
TEST(SetIndex, AnIndexThatDoesNotHoldIsIgnored) {
  TempDir dir;
  const auto setFile = dir / "P_full_c1_s1.twa";
  const auto indexFile = dir / "P_full_c1_s1.twa.index";
  const std::u16string set = MakeSet(setFile, 50);
  const std::string index = ReadFile(indexFile);
  const Read table = ReadSet(set, CSetReader::Table::Own);
  ASSERT_TRUE(table.opened);

  // An index made beside another set of the same name (a set replaced, e.g. fetched again).
  const auto other = dir / "other";
  std::filesystem::create_directory(other);
  MakeSet(other / "P_full_c1_s1.twa", 49);
  const std::string foreign = ReadFile(other / "P_full_c1_s1.twa.index");

  const struct {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"missing", [&] { std::filesystem::remove(indexFile); }},
      {"empty", [&] { WriteFile(indexFile, ""); }},
      {"truncated", [&] { WriteFile(indexFile, index.substr(0, index.size() - 3)); }},
      {"grown", [&] { WriteFile(indexFile, index + "x"); }},
      {"body byte flipped", [&] { std::string s = index; s[200] ^= 1; WriteFile(indexFile, s); }},
      {"header count changed", [&] { std::string s = index; s[8] ^= 1; WriteFile(indexFile, s); }},
      {"another set's", [&] { WriteFile(indexFile, foreign); }},
      {"torn (no header yet)", [&] { WriteFile(indexFile, std::string(88, '\0') + index.substr(88)); }},
      {"set unsealed", [&] { std::filesystem::remove(dir / "P_full_c1_s1.twa.sha256"); }},
  };
  const std::string seal = ReadFile(dir / "P_full_c1_s1.twa.sha256");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    const Read read = ReadSet(set, CSetReader::Table::IndexWhenSound);
    ASSERT_TRUE(read.opened) << U8(read.errorText);
    EXPECT_FALSE(read.fromIndex);
    ExpectSameEntries(table.entries, read.entries);
    WriteFile(indexFile, index);
    WriteFile(dir / "P_full_c1_s1.twa.sha256", seal);
    ASSERT_TRUE(ReadSet(set, CSetReader::Table::IndexWhenSound).fromIndex);
  }

  // A damaged table with a sound index: browsing still shows what was sealed,
  // a reader of the table itself refuses the set.
  std::filesystem::permissions(setFile, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::string bytes = ReadFile(setFile);
  bytes[64 + 10] ^= 1;  // in the table
  WriteFile(setFile, bytes);
  const Read own = ReadSet(set, CSetReader::Table::Own);
  EXPECT_FALSE(own.opened);
  EXPECT_NE(WString::npos, own.errorText.find(u"does not match its seal")) << U8(own.errorText);
  const Read browsed = ReadSet(set, CSetReader::Table::IndexWhenSound);
  ASSERT_TRUE(browsed.opened);
  ExpectSameEntries(table.entries, browsed.entries);
  // Without the index the same damage is refused for browsing too.
  std::filesystem::remove(indexFile);
  EXPECT_FALSE(ReadSet(set, CSetReader::Table::IndexWhenSound).opened);
}

// The table is read a window of records at a time and hashed beside the
// decoding: damage in any window, or in the trailer after them, is found.
TEST(SetIndex, TableDamageIsFoundInEveryWindow) {
  TempDir dir;
  const auto setFile = dir / "P_full_c1_s1.twa";
  const std::u16string set = MakeSet(setFile, 700);
  std::filesystem::remove(dir / "P_full_c1_s1.twa.index");
  std::filesystem::permissions(setFile, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  const std::string pristine = ReadFile(setFile);
  ASSERT_TRUE(ReadSet(set, CSetReader::Table::Own).opened);
  for (const size_t at : {size_t{64 + 10}, size_t{64 + 300 * kEntryBytes + 5}, size_t{64 + 600 * kEntryBytes + 7},
                          pristine.size() - 10}) {
    SCOPED_TRACE(at);
    std::string bytes = pristine;
    bytes[at] ^= 1;
    WriteFile(setFile, bytes);
    const Read read = ReadSet(set, CSetReader::Table::Own);
    EXPECT_FALSE(read.opened);
    EXPECT_NE(WString::npos, read.errorText.find(u"does not match its seal")) << U8(read.errorText);
  }
  WriteFile(setFile, pristine);
  EXPECT_EQ(ReadSet(set, CSetReader::Table::Own).entries.size(), 703u);
}

// The set writer writes the index's body on a thread beside the table: the
// index is the one written in one go after the seal; an index whose set is
// not sealed, or whose writer is abandoned, is removed.
TEST(SetIndex, WrittenBesideTheTableOrAfterTheSealTheSame) {
  TempDir dir;
  const auto indexFile = dir / "P_full_c1_s1.twa.index";
  const std::u16string set = MakeSet(dir / "P_full_c1_s1.twa", 3000);
  const std::string beside = ReadFile(indexFile);
  const EntryList entries = ReadSet(set, CSetReader::Table::Own).entries;
  ASSERT_EQ(entries.size(), 3003u);
  std::filesystem::remove(indexFile);
  ASSERT_TRUE(WriteSetIndex(set, entries));
  EXPECT_EQ(ReadFile(indexFile), beside);

  for (const bool onThread : {true, false}) {
    SCOPED_TRACE(onThread ? "on a thread" : "without");
    {
      CSetIndexWriter writer;
      writer.Start(set, entries, onThread);
      writer.Abandon();
      EXPECT_FALSE(std::filesystem::exists(indexFile));
      writer.Start(set, entries, onThread);
    }  // unfinished
    EXPECT_FALSE(std::filesystem::exists(indexFile));
    const std::string seal = ReadFile(dir / "P_full_c1_s1.twa.sha256");
    std::filesystem::remove(dir / "P_full_c1_s1.twa.sha256");
    CSetIndexWriter writer;
    writer.Start(set, entries, onThread);
    EXPECT_FALSE(writer.Finish());
    EXPECT_FALSE(std::filesystem::exists(indexFile));
    WriteFile(dir / "P_full_c1_s1.twa.sha256", seal);
    writer.Start(set, entries, onThread);
    EXPECT_TRUE(writer.Finish());
    EXPECT_EQ(ReadFile(indexFile), beside);
  }
}

TEST(SetIndex, ANewSetOfTheSameNameDropsTheOldIndex) {
  TempDir dir;
  const auto setFile = dir / "P_full_c1_s1.twa";
  MakeSet(setFile, 3);
  std::filesystem::permissions(setFile, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  CSetWriter writer;
  WString errorText;
  ASSERT_TRUE(writer.Create(U16(setFile.string()), errorText)) << U8(errorText);
  EXPECT_FALSE(std::filesystem::exists(dir / "P_full_c1_s1.twa.index"));
}

}  // namespace
}  // namespace pellum
