// The remote text rules and the masking of secrets in what is shown.
#include "offsite/rclone.h"

#include <gtest/gtest.h>

#include "messages.h"

namespace pellum {
namespace {

// The cases show that a plain remote passes through unchanged, that access_key_id and
// secret_access_key are both masked while region stays, and that a quoted value is masked as a
// whole, even when it holds a comma, a colon or a doubled quote ("a,b:c" and 'it''s' both become
// ***). They also show that a remote quoted inside rclone's error line is found, and that
// space-separated words such as user=me are left alone.
TEST(MaskSecrets, HidesSecretValuesAndKeepsTheRest) {
  const struct {
    const char16_t* text;
    const char16_t* shown;
  } cases[] = {
      {u"box:backups/docs", u"box:backups/docs"},
      {u":sftp,host=h,user=me,pass=Zx9_abc:backups", u":sftp,host=h,user=me,pass=***:backups"},
      {u":s3,access_key_id=AK,secret_access_key=SK,region=eu:bucket/x",
       u":s3,access_key_id=***,secret_access_key=***,region=eu:bucket/x"},
      {u":webdav,url='https://h/d',bearer_token=\"a,b:c\":f", u":webdav,url='https://h/d',bearer_token=***:f"},
      {u"box,client_secret='it''s':x", u"box,client_secret=***:x"},
      // rclone quoting the remote in its own error line
      {u"Failed to create file system for \":sftp,pass=abc:x\": refused",
       u"Failed to create file system for \":sftp,pass=***:x\": refused"},
      {u"user=me size=5", u"user=me size=5"},
  };
  // The input is printed in native form on failure, so the case that broke can be identified.
  for (const auto& c : cases) EXPECT_EQ(WString(c.shown), MaskSecrets(c.text)) << platform::ToNative(c.text);
}

// Parameters that merely contain "key" (key_file, key_use_agent, access_key_id) are accepted, and
// so is env_auth. Bare key=, pass=, secret_access_key= and token= are refused, and Password= shows
// that the match ignores case.
TEST(CheckRemoteText, RefusesWhatRcloneWouldMisreadOrCannotUse) {
  WString errorText;
  for (const WString good : {u"box:", u"box:backups/docs", u":sftp,host=h:folder", u"/mnt/x:y",
                             u":sftp,host=h,user=me,key_file=~/.ssh/id_ed25519,key_use_agent=true:f",
                             u":s3,provider=AWS,env_auth=true,access_key_id=AK:bucket"})
    EXPECT_TRUE(CheckRemoteText(good, errorText)) << platform::ToNative(good);
  for (const WString bad : {WString(), WString(u"backups"), WString(u"-vv:x"), WString(u"box:a\nb"),
                            WString(u"box:") + WString(256, u'x'), WString(u":sftp,host=h,pass=Zx9:f"),
                            WString(u"box,Password=x:f"), WString(u":s3,secret_access_key=SK:b"),
                            WString(u":azureblob,account=a,key=K:c"), WString(u":drive,token='{\"a\":1}':f")}) {
    // The text is cleared for each case, so the prefix check below sees only this case's message.
    errorText.clear();
    EXPECT_FALSE(CheckRemoteText(bad, errorText)) << platform::ToNative(bad);
    // rfind(x, 0) == 0 is a starts-with test: the message must begin with the R55 text.
    EXPECT_EQ(0u, errorText.rfind(MessageText(IDS_R55_OFFSITE_REMOTE), 0)) << platform::ToNative(errorText);
  }
}

// PathOf adds exactly one "/" after a folder, none after a bare "box:", and none when the folder
// already ends in "/". An empty name gives the folder itself.
TEST(CRclone, PathOfJoinsNamesOnce) {
  EXPECT_EQ(u"box:f", CRclone(u"box:").PathOf(u"f"));
  EXPECT_EQ(u"box:a/f", CRclone(u"box:a").PathOf(u"f"));
  EXPECT_EQ(u"box:a/f", CRclone(u"box:a/").PathOf(u"f"));
  EXPECT_EQ(u"box:a", CRclone(u"box:a").PathOf(u""));
}

}  // namespace
}  // namespace pellum
