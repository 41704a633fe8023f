/*
 * Tests the path-mapping functions under gtest, with one set of tests for POSIX paths and one for
 * Windows paths, chosen by _WIN32. Each test loops over a table of cases and streams the case's
 * path or description into every expectation, so a failure names its case. The first test checks
 * ParentOfSource and RelativeToParent together, the second drive names and drive folders, and the
 * third builds an ArchiveEntry from each case's paths and checks what SplitTargetPath makes of it
 * or how it refuses it.
 */
#include "archive/path_mapping.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace pellum {
namespace {

using tarnwell_testing::TempDir;
using tarnwell_testing::U16;
using tarnwell_testing::U8;

#ifndef _WIN32

// Each item is mapped against the parent derived from its source, so a wrong parent also shows as
// a wrong relative path. For "/notes.txt" the last separator is at index 0, so the parent is "/";
// that parent ends in a separator, so the relative part starts at index 1 and is "notes.txt".
TEST(PathMapping, SourceParentAndRelativePath) {
  struct Case {
    WString source, item, parent, relative;
  } cases[] = {
      {u"/work/Documents", u"/work/Documents/x/y.txt", u"/work", u"Documents/x/y.txt"},
      {u"/work/Documents", u"/work/Documents", u"/work", u"Documents"},
      {u"/notes.txt", u"/notes.txt", u"/", u"notes.txt"},  // a source right below the root
      {u"/data", u"/data/a", u"/", u"data/a"},
      {u"/", u"/", u"/", u""},                                // the root itself has no name
      {u"/work/Docs", u"/other/Docs/a", u"/work", u""},       // not below the parent
      {u"relative", u"relative", u"", u""},                   // no separator at all
  };
  // For "relative" the parent is empty, so RelativeToParent also writes R07 into this case's
  // errorText; only the empty result is checked here.
  for (const Case& c : cases) {
    EXPECT_EQ(ParentOfSource(c.source), c.parent) << U8(c.source);
    WString errorText;
    EXPECT_EQ(RelativeToParent(ParentOfSource(c.source), c.item, errorText), c.relative) << U8(c.item);
  }
  // An empty parent must give the exact R07 text as well as an empty result.
  WString errorText;
  EXPECT_EQ(RelativeToParent(u"", u"/x", errorText), u"");
  EXPECT_EQ(errorText, u"Error R07:Directory or file path is empty.");
}

TEST(PathMapping, DriveNamesAndDriveFolders) {
  EXPECT_EQ(DriveName(u"/home/a/b"), u"root");
  EXPECT_EQ(DriveName(u"C:\\Work\\a.txt"), u"C");
  // With no leading '/' and no colon, the whole backslashed path is expected back as the drive
  // name.
  EXPECT_EQ(DriveName(u"\\\\server\\share\\a"), u"\\\\server\\share\\a");  // no colon: the whole path

  WString relative = u"Docs/a.txt", errorText;
  ASSERT_TRUE(PrefixDriveFolder(u"root", relative, errorText));
  EXPECT_EQ(relative, u"Drive(root)/Docs/a.txt");
  WString empty;
  // The drive is checked before the relative path, so this call fails on the empty drive and
  // leaves relative as it was.
  EXPECT_FALSE(PrefixDriveFolder(u"", relative, errorText));
  EXPECT_EQ(errorText, u"Error R16:Disk name is empty.");
  EXPECT_FALSE(PrefixDriveFolder(u"root", empty, errorText));
  EXPECT_EQ(errorText, u"Error R17:File relative path is empty.");
}

TEST(PathMapping, TargetPathsStayInsideTheRestoreFolder) {
  TempDir dir("map");
  // The temporary folder is the restore folder for most cases; a case whose target is empty maps
  // in place.
  const WString folder = U16(dir.path().string());

  struct Case {
    const char* what;
    WString target, full, relative;
    bool clash;
    // An error is looked for as a substring; "incorrect path" also requires the text to open with
    // the R08 open-file message.
    WString expected;  // empty: refused
    const char16_t* error;
  } cases[] = {
      {"into a folder", folder, u"/work/Docs/a.txt", u"Docs/a.txt", false, folder + u"/Docs/a.txt", nullptr},
      {"folder given with a separator", folder + u"/", u"/work/Docs/a", u"Docs/a", false, folder + u"/Docs/a", nullptr},
      {"clashing sources: each at its full path", folder, u"/work/Docs/a.txt", u"Docs/a.txt", true,
       folder + u"/Drive(root)/work/Docs/a.txt", nullptr},
      {"clashing sources: the other one", folder, u"/home/bob/Docs/a.txt", u"Docs/a.txt", true,
       folder + u"/Drive(root)/home/bob/Docs/a.txt", nullptr},
      {"in place", u"", u"/work/Docs/a.txt", u"Docs/a.txt", false, u"/work/Docs/a.txt", nullptr},
      {"empty relative path", folder, u"/work/Docs", u"", false, u"", u"Error R17:File relative path is empty."},
      {"absolute relative path", folder, u"/etc/passwd", u"/etc/passwd", false, u"", u"incorrect path"},
      {"parent component", folder, u"/w/x", u"Docs/../../x", false, u"", u"incorrect path"},
      {"only a parent component", folder, u"/w/x", u"..", false, u"", u"incorrect path"},
      {"drive name leaves the folder", folder, u"a/../../..", u"x", true, u"", u"incorrect path"},
      {"the folder itself", folder, u"/w/Docs", u".", false, u"", u"Error R43"},
      {"the folder itself, in place", u"", u"/w/Docs/.", u"./", false, u"", u"Error R43"},
      {"dot components dropped", folder, u"/w/Docs/./a", u"Docs/./a", false, folder + u"/Docs/a", nullptr},
      {"in place with a parent component", u"", u"/work/../etc/x", u"x", false, u"", u"incorrect path"},
      {"in place, not absolute", u"", u"C:\\Work\\a", u"a", false, u"", u"incorrect path"},
  };
  // Trace of "the folder itself, in place": "./" normalises to empty, and "/w/Docs/." does not end
  // in "/", so it is not a tail. The relative part stays empty, which gives R43 with the anchor.
  for (const Case& c : cases) {
    // Trace of "drive name leaves the folder": "a/../../.." has no colon and no leading separator,
    // so the whole path is its drive name. The prefixed "Drive(a/../../..)" then holds ".."
    // components and is refused as outside the folder.
    ArchiveEntry entry;
    entry.SetPaths(c.full, c.relative);
    TargetPath target;
    WString errorText;
    const bool made = SplitTargetPath(c.target, entry, c.clash, target, errorText);
    EXPECT_EQ(made, !c.expected.empty()) << c.what;
    if (made) {
      EXPECT_EQ(target.path, c.expected) << c.what;
    } else {
      EXPECT_NE(errorText.find(c.error), WString::npos) << c.what << ": " << U8(errorText);
      if (WString(c.error) == u"incorrect path") {
        // rfind with position 0 matches only at the start, so this passes only when the text
        // begins with R08.
        EXPECT_EQ(errorText.rfind(u"Error R08:Fail to open file.", 0), 0u);
      }
    }
  }
}

#else  // Windows paths: drive letters, network paths, both separators.

// For "C:\\notes.txt" the parent is "C:", which does not end in a separator, so the relative part
// starts after the backslash at index 3; for "D:\\" nothing follows it, so the relative part is
// empty.
TEST(PathMapping, SourceParentAndRelativePath) {
  struct Case {
    WString source, item, parent, relative;
  } cases[] = {
      {u"C:\\Work\\Documents", u"C:\\Work\\Documents\\x\\y.txt", u"C:\\Work", u"Documents\\x\\y.txt"},
      {u"C:\\notes.txt", u"C:\\notes.txt", u"C:", u"notes.txt"},  // a file at a drive root
      {u"D:\\", u"D:\\", u"D:", u""},                             // a drive root has no name
      {u"C:/Work/Docs", u"C:/Work/Docs/a", u"C:/Work", u"Docs/a"},  // written with slashes
      {u"\\\\srv\\share\\Docs", u"\\\\srv\\share\\Docs\\a", u"\\\\srv\\share", u"Docs\\a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParentOfSource(c.source), c.parent) << U8(c.source);
    WString errorText;
    EXPECT_EQ(RelativeToParent(ParentOfSource(c.source), c.item, errorText), c.relative) << U8(c.item);
  }
}

TEST(PathMapping, DriveNames) {
  EXPECT_EQ(DriveName(u"C:\\Work\\a.txt"), u"C");
  // The "\\\\?\\" prefix is expected to be looked past to the drive letter.
  EXPECT_EQ(DriveName(u"\\\\?\\D:\\Work\\a.txt"), u"D");
  // A network path names its server and share: a folder that can be made.
  EXPECT_EQ(DriveName(u"\\\\server\\share\\a"), u"server-share");
  EXPECT_EQ(DriveName(u"\\\\?\\UNC\\server\\share\\a"), u"server-share");
}

// Every refusal here is an outside path, so no error column is needed: each failure must open with
// R08 and name the bad path.
TEST(PathMapping, TargetPathsStayInsideTheRestoreFolder) {
  TempDir dir("map");
  const WString folder = U16(dir.path().string());

  struct Case {
    const char* what;
    WString target, full, relative;
    bool clash;
    WString expected;  // empty: refused
  } cases[] = {
      {"into a folder", folder, u"C:\\Work\\Docs\\a.txt", u"Docs\\a.txt", false, folder + u"\\Docs\\a.txt"},
      {"slashes become backslashes", folder, u"C:\\Work\\Docs\\a", u"Docs/a", false, folder + u"\\Docs\\a"},
      {"clashing sources: below the drive folder", folder, u"C:\\Work\\Docs\\a.txt", u"Docs\\a.txt", true,
       folder + u"\\Drive(C)\\Work\\Docs\\a.txt"},
      {"clashing sources: another drive", folder, u"D:\\Docs\\a.txt", u"Docs\\a.txt", true,
       folder + u"\\Drive(D)\\Docs\\a.txt"},
      {"clashing sources: a network path", folder, u"\\\\srv\\share\\Docs\\a", u"Docs\\a", true,
       folder + u"\\Drive(srv-share)\\Docs\\a"},
      {"in place", u"", u"C:\\Work\\Docs\\a.txt", u"Docs\\a.txt", false, u"C:\\Work\\Docs\\a.txt"},
      {"in place, a file at a drive root", u"", u"C:\\a.txt", u"a.txt", false, u"C:\\a.txt"},
      {"parent components, backslashes", folder, u"C:\\w\\x", u"Docs\\..\\..\\x", false, u""},
      {"parent components, slashes", folder, u"C:\\w\\x", u"Docs/../../x", false, u""},
      {"parent components, mixed", folder, u"C:\\w\\x", u"Docs\\../..\\x", false, u""},
      {"rooted on the current drive", folder, u"C:\\x", u"\\Windows\\x", false, u""},
      {"another drive, relative", folder, u"C:\\x", u"C:x", false, u""},
      {"an absolute path", folder, u"C:\\x", u"C:\\Windows\\x", false, u""},
      {"a network path", folder, u"C:\\x", u"\\\\srv\\share\\x", false, u""},
      {"a stream name", folder, u"C:\\x", u"Docs\\a:evil", false, u""},
      {"in place, not absolute", u"", u"/work/a", u"a", false, u""},
      {"in place, parent component", u"", u"C:\\Work\\..\\Windows\\x", u"x", false, u""},
  };
  for (const Case& c : cases) {
    ArchiveEntry entry;
    entry.SetPaths(c.full, c.relative);
    TargetPath target;
    WString errorText;
    const bool made = SplitTargetPath(c.target, entry, c.clash, target, errorText);
    EXPECT_EQ(made, !c.expected.empty()) << c.what;
    if (made) {
      EXPECT_EQ(target.path, c.expected) << c.what;
    } else {
      // Checked before the bad-path text, so a refusal with some other message fails here first.
      EXPECT_EQ(errorText.rfind(u"Error R08:Fail to open file.", 0), 0u) << c.what << ": " << U8(errorText);
      EXPECT_NE(errorText.find(u"incorrect path"), WString::npos) << c.what;
    }
  }
}

#endif

}  // namespace
}  // namespace pellum
