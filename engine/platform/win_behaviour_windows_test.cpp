// What only Windows does: share modes held by other programs, the read-only
// attribute of finished sets, drive folders of clashing sources, and the
// file-error texts of real Win32 errors.
#include <windows.h>
// The seam has a DeleteFile of its own.
#undef DeleteFile

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exports.h"
#include "platform/platform.h"
#include "testing/run_fixture.h"
#include "testing/temp_dir.h"

namespace pellum {
namespace {

namespace fs = std::filesystem;
using tarnwell_testing::CallbackRecorder;
using tarnwell_testing::LoadTestProfile;
using tarnwell_testing::ReadFile;
using tarnwell_testing::SaveTestProfile;
using tarnwell_testing::TempDir;
using tarnwell_testing::U16;
using tarnwell_testing::U8;
using tarnwell_testing::WriteFile;

// A file held open by "another program" with the given share mode.
class CHeld {
 public:
  CHeld(const fs::path& path, DWORD access, DWORD share)
      : m_handle(CreateFileW(path.wstring().c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~CHeld() {
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
  }
  bool Ok() const { return m_handle != INVALID_HANDLE_VALUE; }

 private:
  HANDLE m_handle;
};

int Backup(const std::u16string& name, CallbackRecorder& recorder) {
  return RunBackup(name.c_str(), &CallbackRecorder::Callback, &recorder);
}

TEST(WindowsBehaviour, SourceHeldWithoutSharingFailsTheBackup) {
  TempDir dir("share");
  WriteFile(dir / "src" / "Docs" / "a.txt", "alpha");
  WriteFile(dir / "src" / "Docs" / "held.txt", "held");
  fs::create_directories(dir / "dest");
  SaveTestProfile(u"Held", {dir / "src" / "Docs"}, dir / "dest", -1);

  {
    CHeld held(dir / "src" / "Docs" / "held.txt", GENERIC_READ, 0);
    ASSERT_TRUE(held.Ok());
    CallbackRecorder recorder;
    EXPECT_EQ(Backup(u"Held", recorder), 0);
    ASSERT_EQ(recorder.errors.size(), 1u);
    const std::string text = U8(recorder.errors[0]);
    EXPECT_EQ(text.rfind("Error R24:Fail to add file information.", 0), 0u) << text;
    EXPECT_NE(text.find("Encountered a sharing violation while accessing"), std::string::npos) << text;
    EXPECT_NE(text.find("held.txt"), std::string::npos) << text;
  }
  // Shared for reading, it is read like any other file.
  CHeld reader(dir / "src" / "Docs" / "held.txt", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(reader.Ok());
  CallbackRecorder recorder;
  EXPECT_EQ(Backup(u"Held", recorder), 1) << recorder.Summary();
}

TEST(WindowsBehaviour, FinishedSetsAreReadOnlyAndNeverTruncated) {
  TempDir dir("readonly");
  WriteFile(dir / "src" / "Docs" / "a.txt", "alpha");
  fs::create_directories(dir / "dest");
  SaveTestProfile(u"Sealed", {dir / "src" / "Docs"}, dir / "dest", -1);
  CallbackRecorder recorder;
  ASSERT_EQ(Backup(u"Sealed", recorder), 1) << recorder.Summary();

  const fs::path set = dir / "dest" / "Sealed_full_c1_s1.twa";
  const DWORD attributes = GetFileAttributesW(set.wstring().c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY);

  // The system itself refuses to truncate or delete it, and says so.
  const std::string before = ReadFile(set);
  platform::CFile file;
  platform::FileError error;
  EXPECT_FALSE(file.Open(U16(set.string()), platform::Access::Write, platform::Disposition::CreateAlways,
                         platform::Share::None, &error));
  EXPECT_EQ(error.cause, platform::FileCause::AccessDenied);
  EXPECT_FALSE(platform::DeleteFile(U16(set.string()), &error));
  EXPECT_TRUE(ReadFile(set) == before) << "the set changed";
}

// Z: is the Unix root under Wine; a second drive to back up from.
bool HasDriveZ() { return GetDriveTypeW(L"Z:\\") != DRIVE_NO_ROOT_DIR; }

TEST(WindowsBehaviour, ClashingSourcesRestoreBelowTheirDriveFolders) {
  TempDir dir("drives");
  if (!HasDriveZ() || dir.path().wstring().rfind(L"C:", 0) != 0) GTEST_SKIP() << "needs drives C: and Z: (Wine)";
  // The same final name in different letter case on two drives.
  WriteFile(dir / "src" / "Docs" / "a.txt", "on C");
  const fs::path zRoot = fs::path("Z:\\tmp") / ("tarnwell-drive-z-" + std::to_string(GetCurrentProcessId()));
  std::error_code ec;
  if (!fs::create_directories(zRoot, ec)) GTEST_SKIP() << "cannot write below Z:\\tmp";
  WriteFile(zRoot / "docs" / "b.txt", "on Z");
  fs::create_directories(dir / "dest");
  fs::create_directories(dir / "out");
  SaveTestProfile(u"Drives", {dir / "src" / "Docs", zRoot / "docs"}, dir / "dest", -1);

  CallbackRecorder recorder;
  ASSERT_EQ(Backup(u"Drives", recorder), 1) << recorder.Summary();
  EXPECT_EQ(LoadTestProfile(u"Drives").sourceNamesClash, 1);

  const std::u16string set = U16((dir / "dest" / "Drives_full_c1_s1.twa").string());
  const std::u16string target = U16((dir / "out").string());
  CallbackRecorder restore;
  ASSERT_EQ(RunRestore(u"Drives", set.c_str(), target.c_str(), &CallbackRecorder::Callback, &restore), 1)
      << restore.Summary();
  // Each item at its full path below its drive's folder.
  const std::string cBelow = (dir / "src" / "Docs" / "a.txt").string().substr(3);
  const std::string zBelow = (zRoot / "docs" / "b.txt").string().substr(3);
  EXPECT_EQ(ReadFile(dir / "out" / "Drive(C)" / cBelow), "on C");
  EXPECT_EQ(ReadFile(dir / "out" / "Drive(Z)" / zBelow), "on Z");

  // Without a clash the sources land side by side, no drive folder.
  SaveTestProfile(u"Single", {dir / "src" / "Docs"}, dir / "dest", -1);
  CallbackRecorder single;
  ASSERT_EQ(Backup(u"Single", single), 1) << single.Summary();
  EXPECT_EQ(LoadTestProfile(u"Single").sourceNamesClash, 0);
  fs::remove_all(zRoot, ec);
}

TEST(WindowsBehaviour, FileErrorTextsComeFromWin32Errors) {
  TempDir dir("errors");
  WriteFile(dir / "file.txt", "x");
  WriteFile(dir / "readonly.txt", "x");
  SetFileAttributesW((dir / "readonly.txt").wstring().c_str(), FILE_ATTRIBUTE_READONLY);
  fs::create_directories(dir / "folder");
  CHeld held(dir / "file.txt", GENERIC_READ, 0);
  ASSERT_TRUE(held.Ok());

  struct Case {
    const char* what;
    fs::path path;
    platform::Access access;
    platform::Disposition disposition;
    const char* sentence;  // after the path
  } cases[] = {
      {"missing", dir / "missing.txt", platform::Access::Read, platform::Disposition::OpenExisting, " was not found."},
      {"missing folder", dir / "none" / "x.txt", platform::Access::Read, platform::Disposition::OpenExisting,
       " contains an incorrect path."},
      {"held without sharing", dir / "file.txt", platform::Access::Read, platform::Disposition::OpenExisting, ""},
      {"read-only", dir / "readonly.txt", platform::Access::Write, platform::Disposition::OpenExisting,
       " was denied."},
      {"invalid name", dir / "a*b?.txt", platform::Access::Write, platform::Disposition::CreateAlways,
       " contains an incorrect path."},
  };
  for (const Case& c : cases) {
    platform::CFile file;
    platform::FileError error;
    ASSERT_FALSE(file.Open(U16(c.path.string()), c.access, c.disposition, platform::Share::Read, &error)) << c.what;
    const std::string text = U8(platform::FileErrorText(error));
    if (std::string(c.what) == "held without sharing") {
      EXPECT_EQ(text, "Encountered a sharing violation while accessing " + c.path.string() + ".");
    } else if (std::string(c.what) == "read-only") {
      EXPECT_EQ(text, "Access to " + c.path.string() + c.sentence) << c.what;
    } else {
      EXPECT_EQ(text, c.path.string() + c.sentence) << c.what;
    }
  }
  SetFileAttributesW((dir / "readonly.txt").wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// What the file system says of an item, through the system's own call.
WIN32_FILE_ATTRIBUTE_DATA Describe(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  EXPECT_TRUE(GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard, &data)) << path;
  return data;
}
uint64_t Ticks(const FILETIME& time) { return uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime; }
FILETIME AtTicks(uint64_t ticks) { return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }

// Attribute bits and times come straight from the file system and go back on
// restore: read-only, hidden, system, archive and not-indexed, on files and
// folders, with their last-write times, the files' last-access times, and
// creation times where the system keeps them apart. (A folder's last-access
// time is recorded after the backup's size pass has listed it, so the set
// holds that listing's time where the system updates it.)
TEST(WindowsBehaviour, AttributesAndTimesRoundTrip) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                          FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_DIRECTORY;
  TempDir dir("attributes");
  const fs::path docs = dir / "src" / "Docs";
  struct Item {
    const char* name;
    DWORD attributes;
    bool folder;
  } items[] = {
      {"plain.txt", FILE_ATTRIBUTE_ARCHIVE, false},
      {"readonly.txt", FILE_ATTRIBUTE_READONLY, false},
      {"hidden.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE, false},
      {"system.txt", FILE_ATTRIBUTE_SYSTEM, false},
      {"unindexed.txt", FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, false},
      {"every.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED,
       false},
      {"Hidden folder", FILE_ATTRIBUTE_HIDDEN, true},
      {"Read-only folder", FILE_ATTRIBUTE_READONLY, true},
  };
  uint64_t ticks = 132000000000000000ULL;  // 2019, whole seconds apart
  for (const Item& item : items) {
    const fs::path path = docs / item.name;
    if (item.folder) {
      fs::create_directories(path / "inside");
    } else {
      WriteFile(path, std::string("content of ") + item.name);
    }
    HANDLE handle = CreateFileW(path.wstring().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << item.name;
    const FILETIME creation = AtTicks(ticks += 10000000), access = AtTicks(ticks += 10000000),
                   write = AtTicks(ticks += 10000000);
    ASSERT_TRUE(SetFileTime(handle, &creation, &access, &write)) << item.name;
    CloseHandle(handle);
    ASSERT_TRUE(SetFileAttributesW(path.wstring().c_str(), item.attributes)) << item.name;
  }
  std::vector<WIN32_FILE_ATTRIBUTE_DATA> before;
  for (const Item& item : items) {
    before.push_back(Describe(docs / item.name));
    // The system keeps what was set (else the test says nothing of the
    // engine): hidden and system everywhere, read-only on files. (Wine keeps
    // no not-indexed bit and no read-only folder, and reports every file as
    // archived; the restored items are compared with what it reports.)
    const DWORD sure = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | (item.folder ? 0 : FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(before.back().dwFileAttributes & sure, item.attributes & sure) << item.name;
  }

  fs::create_directories(dir / "dest");
  fs::create_directories(dir / "out");
  SaveTestProfile(u"Attributes", {docs}, dir / "dest", -1);
  CallbackRecorder backup;
  ASSERT_EQ(Backup(u"Attributes", backup), 1) << backup.Summary();
  const std::u16string set = U16((dir / "dest" / "Attributes_full_c1_s1.twa").string());
  const std::u16string target = U16((dir / "out").string());
  CallbackRecorder restore;
  ASSERT_EQ(RunRestore(u"Attributes", set.c_str(), target.c_str(), &CallbackRecorder::Callback, &restore), 1)
      << (restore.errors.empty() ? restore.Summary() : U8(restore.errors[0]));

  for (size_t i = 0; i < std::size(items); ++i) {
    SCOPED_TRACE(items[i].name);
    const fs::path restoredPath = dir / "out" / "Docs" / items[i].name;
    const WIN32_FILE_ATTRIBUTE_DATA restored = Describe(restoredPath);
    EXPECT_EQ(restored.dwFileAttributes & kKept, before[i].dwFileAttributes & kKept);
    EXPECT_EQ(Ticks(restored.ftLastWriteTime), Ticks(before[i].ftLastWriteTime));
    if (!items[i].folder) {
      EXPECT_EQ(Ticks(restored.ftLastAccessTime), Ticks(before[i].ftLastAccessTime));
    }
    if (Ticks(before[i].ftCreationTime) != Ticks(before[i].ftLastWriteTime)) {
      EXPECT_EQ(Ticks(restored.ftCreationTime), Ticks(before[i].ftCreationTime));
    }
    if (!items[i].folder) {
      EXPECT_EQ(ReadFile(restoredPath), std::string("content of ") + items[i].name);
    }
  }
  for (const fs::path& root : {docs, dir / "out" / "Docs"}) {
    for (const Item& item : items) SetFileAttributesW((root / item.name).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST(WindowsBehaviour, LongPathsPastTheClassicLimit) {
  TempDir dir("long");
  std::u16string path = U16(dir.path().string());
  while (path.size() < 400) path += u"\\" + std::u16string(60, u'n');
  ASSERT_TRUE(platform::CreateFolderTree(path));
  const std::u16string file = path + u"\\f.txt";
  platform::CFile out;
  ASSERT_TRUE(out.Open(file, platform::Access::Write, platform::Disposition::CreateAlways, platform::Share::None));
  ASSERT_TRUE(out.Write("long", 4));
  ASSERT_TRUE(out.Close());
  platform::FindData found;
  ASSERT_TRUE(platform::FindPath(file, found, platform::LinkMode::NoFollow));
  EXPECT_EQ(found.size, 4u);
  EXPECT_EQ(found.name, u"f.txt");
}

}  // namespace
}  // namespace pellum
