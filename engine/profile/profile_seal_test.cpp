#include "profile/profile_seal.h"

#include <gtest/gtest.h>

#include "profile/profile.h"
#include "testing/temp_dir.h"

namespace pellum {
namespace {

using tarnwell_testing::ReadFile;
using tarnwell_testing::TempDir;
using tarnwell_testing::U16;
using tarnwell_testing::U8;
using tarnwell_testing::WriteFile;

CBackupProfile Profile(size_t sets) {
  CBackupProfile profile;
  profile.name = u"P";
  profile.sources = {u"/home/ana"};
  profile.destination = u"/backup";
  profile.versionChains = {VersionChain(sets, u"/backup/P_full_c1_s1.twa")};
  return profile;
}

TEST(ProfileSeal, DamageIsReportedAndACrashBetweenSealAndProfileIsNot) {
  TempDir dir;
  const auto file = dir / "P.dat";
  const WString path = U16(file.string());
  WString error;
  ASSERT_EQ(1, WriteProfileFile(path, Profile(1), error));
  CBackupProfile read;
  ASSERT_EQ(1, ReadProfileFile(path, error, read));

  // One flipped bit in the chain count: reported as damage, not read as a
  // profile without history.
  const std::string pristine = ReadFile(file);
  std::string flipped = pristine;
  flipped[2048 + 4 + 2048 + 2073] ^= 0x01;
  WriteFile(file, flipped);
  EXPECT_EQ(0, ReadProfileFile(path, error, read));
  EXPECT_NE(WString::npos, error.find(u"Error R03:")) << U8(error);
  EXPECT_NE(WString::npos, error.find(path + u" is damaged")) << U8(error);

  // A crash after the new seal is written, before the new profile replaces
  // the old one, leaves an old profile that still reads.
  WriteFile(file, pristine);
  std::string next;
  ASSERT_TRUE(SerializeProfile(Profile(2), next, error));
  platform::FileError sealError;
  ASSERT_TRUE(WriteProfileSeal(path, next, sealError));
  ASSERT_EQ(1, ReadProfileFile(path, error, read)) << U8(error);
  EXPECT_EQ(1u, read.versionChains[0].size());
  WriteFile(file, next);  // ... and so does the new one once it is there
  ASSERT_EQ(1, ReadProfileFile(path, error, read)) << U8(error);
  EXPECT_EQ(2u, read.versionChains[0].size());

  // A profile from before seals existed reads as it always did.
  std::filesystem::remove(dir / "P.dat.sha256");
  WriteFile(file, flipped);
  EXPECT_EQ(1, ReadProfileFile(path, error, read)) << U8(error);
}

}  // namespace
}  // namespace pellum
