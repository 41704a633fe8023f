#include "archive/seal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "archive/set_writer.h"
#include "testing/temp_dir.h"

namespace pellum {
namespace {

using tarnwell_testing::ReadFile;
using tarnwell_testing::TempDir;
using tarnwell_testing::U16;
using tarnwell_testing::WriteFile;

void FlipByte(const std::filesystem::path& path, size_t offset) {
  std::string bytes = ReadFile(path);
  bytes.at(offset) ^= 0x01;
  WriteFile(path, bytes);
}

// sha256sum -c, run in the folder of the seal, as a user would.
#ifndef _WIN32
// sha256sum -c of a seal (coreutils; a Windows machine has no such tool).
int Sha256sumCheck(const std::filesystem::path& seal) {
  const std::string command = "cd '" + seal.parent_path().string() + "' && sha256sum --quiet --strict -c '" +
                              seal.filename().string() + "' >/dev/null 2>&1";
  return std::system(command.c_str());
}
#endif

TEST(Seal, TextRoundTripsAndEscapesNamesAsSha256sumDoes) {
  for (const char16_t* name : {u"Docs_full_c1_s1.twa", u"a\\b.twa", u"line\nbreak.twa", u"Gr\u00fc\u00dfe.twa"}) {
    CSeal seal;
    seal.digest[0] = 0xAB;
    seal.digest[31] = 0x01;
    seal.fileName = name;
    seal.notes.emplace_back("tail-sha256", std::string(64, 'c') + " 2097");
    CSeal read;
    ASSERT_TRUE(ParseSeal(FormatSeal(seal), read)) << FormatSeal(seal);
    EXPECT_EQ(seal.digest, read.digest);
    EXPECT_EQ(seal.fileName, read.fileName);
    EXPECT_EQ(seal.Note("tail-sha256"), read.Note("tail-sha256"));
  }
  CSeal seal;
  for (const char* bad : {"", "# only a comment\n", "zz  name\n", "abc  name\n",
                          "0000000000000000000000000000000000000000000000000000000000000000  a\n"
                          "0000000000000000000000000000000000000000000000000000000000000000  b\n"}) {
    EXPECT_FALSE(ParseSeal(bad, seal)) << bad;
  }
}

TEST(Seal, SetSealIsCheckedBySha256sumAndByTheEngine) {
  TempDir dir;
  const auto set = dir / "Docs_full_c1_s1.twa";
  // 100 bytes of "streams", then 60 bytes of "table and trailer".
  WriteFile(set, std::string(100, 'd') + std::string(60, 't'));
  platform::FileError error;
  ASSERT_TRUE(WriteSetSeal(U16(set.string()), 100, error));
  const auto sealPath = dir / "Docs_full_c1_s1.twa.sha256";
#ifndef _WIN32
  EXPECT_EQ(0, Sha256sumCheck(sealPath));
#endif

  const auto verdicts = [&](WString& why) {
    platform::CFile file;
    EXPECT_TRUE(file.Open(U16(set.string()), platform::Access::Read, platform::Disposition::OpenExisting,
                          platform::Share::Read));
    WString wholeWhy;
    return std::make_pair(CheckSetTail(file, U16(set.string()), why), CheckSetWhole(U16(set.string()), wholeWhy));
  };
  WString why;
  EXPECT_EQ(std::make_pair(SealVerdict::Sound, SealVerdict::Sound), verdicts(why));

  const std::string pristine = ReadFile(set);
  // A flipped stream byte is outside the tail: only the whole digest sees it.
  FlipByte(set, 10);
  EXPECT_EQ(std::make_pair(SealVerdict::Sound, SealVerdict::Damaged), verdicts(why));
#ifndef _WIN32
  EXPECT_NE(0, Sha256sumCheck(sealPath));
#endif
  WriteFile(set, pristine);
  FlipByte(set, 130);
  EXPECT_EQ(std::make_pair(SealVerdict::Damaged, SealVerdict::Damaged), verdicts(why));
  EXPECT_NE(WString::npos, why.find(u"entry table or trailer")) << tarnwell_testing::U8(why);
  WriteFile(set, pristine + "x");  // grown: the tail moved
  EXPECT_EQ(SealVerdict::Damaged, verdicts(why).first);
  WriteFile(set, pristine);

  // A damaged seal is damage too; no seal reads as unsealed.
  const std::string seal = ReadFile(sealPath);
  WriteFile(sealPath, "garbage\n");
  EXPECT_EQ(SealVerdict::Damaged, verdicts(why).first);
  WriteFile(sealPath, seal);
  FlipByte(sealPath, seal.size() - 10);  // in the table digest
  EXPECT_EQ(SealVerdict::Damaged, verdicts(why).first);
  std::filesystem::remove(sealPath);
  EXPECT_EQ(std::make_pair(SealVerdict::Unsealed, SealVerdict::Unsealed), verdicts(why));
}

// The writer seals a set from the bytes as it writes them; a set written
// out of order (a seek back and an overwrite, a gap) must still end in a
// seal of the file as it stands.
TEST(Seal, SetWriterSealsTheFileItWrote) {
  for (const bool rewrites : {false, true}) {
    SCOPED_TRACE(rewrites ? "rewritten in place" : "written in order");
    TempDir dir;
    const auto set = dir / "Docs_full_c1_s1.twa";
    const WString setPath = U16(set.string());
    WString errorText;
    CSetWriter writer;
    ASSERT_TRUE(writer.Create(setPath, errorText));
    ASSERT_TRUE(writer.WriteDeletedPath(u"/home/u/gone.txt", errorText));
    const std::string stream(70000, 's');
    ASSERT_TRUE(writer.File().Write(stream.data(), stream.size()));
    if (rewrites) {
      ASSERT_TRUE(writer.File().Seek(2048 + 5, platform::SeekOrigin::Begin));
      ASSERT_TRUE(writer.File().Write("XYZ", 3));
      // A gap as long as the rewrite: as many bytes written as the file holds.
      ASSERT_TRUE(writer.File().Seek(3, platform::SeekOrigin::End));
    }
    ArchiveEntry entry;
    entry.SetPaths(u"/home/u/a.txt", u"u/a.txt");
    entry.dataOffset = 2048;
    entry.storedSize = stream.size();
    writer.Entries().push_back(entry);
    ArchiveTrailer trailer;
    trailer.sourceItemCount = 1;
    trailer.deletedCount = 1;
    ASSERT_TRUE(writer.Finish(trailer, kSetFull, errorText)) << tarnwell_testing::U8(errorText);

    const auto sealPath = dir / "Docs_full_c1_s1.twa.sha256";
#ifndef _WIN32
    EXPECT_EQ(0, Sha256sumCheck(sealPath));
#endif
    CSeal seal;
    WString why;
    ASSERT_EQ(SealVerdict::Sound, ReadSeal(setPath, seal, why));
    Digest tail{};
    uint64_t tailBytes = 0;
    ASSERT_TRUE(TailOf(seal, tail, tailBytes));
    const std::string bytes = ReadFile(set);
    EXPECT_EQ(bytes.size() - 2048 - stream.size() - (rewrites ? 3 : 0), tailBytes);
    EXPECT_EQ(Sha256Of(bytes.data() + bytes.size() - tailBytes, tailBytes), tail);
    if (rewrites) {
      EXPECT_EQ("XYZ", bytes.substr(2048 + 5, 3));
    }

    // Damage in the streams and in the table is found.
    std::filesystem::permissions(set, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    FlipByte(set, 2048 + 100);
#ifndef _WIN32
    EXPECT_NE(0, Sha256sumCheck(sealPath));
#endif
    EXPECT_EQ(SealVerdict::Damaged, CheckSetWhole(setPath, why));
    WriteFile(set, bytes);
    FlipByte(set, bytes.size() - 20);
    platform::CFile file;
    ASSERT_TRUE(
        file.Open(setPath, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::Read));
    EXPECT_EQ(SealVerdict::Damaged, CheckSetTail(file, setPath, why));
  }
}

}  // namespace
}  // namespace pellum
