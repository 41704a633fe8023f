// pellum.dll as a front end meets it: every function of the export list by
// its ordinal, no function by any name, and a profile saved, listed and
// loaded through the bound functions.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "pellum/pellum.h"

namespace {

// One row of the export list, which dll_exports.inc supplies as ordinal and function-name pairs.
struct Export {
  int ordinal;
  const char* function;
};
const Export kExports[] = {
#include "dll_exports.inc"
};

class DllOrdinals : public testing::Test {
 protected:
  void SetUp() override {
    // GetModuleFileNameW with a null module gives the running test's own path; the resize keeps
    // only the characters it wrote.
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    // The +1 keeps the trailing separator; with none found, npos+1 is 0 and only the bare file
    // name remains.
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"pellum.dll";
    m_library = LoadLibraryW(path.c_str());
    ASSERT_NE(m_library, nullptr) << "pellum.dll beside the test";
  }
  void TearDown() override {
    if (m_library) FreeLibrary(m_library);
  }
  void* ByOrdinal(int ordinal) const {
    // MAKEINTRESOURCEA turns the number into a pointer whose high bits are zero, which
    // GetProcAddress reads as an ordinal instead of a name.
    return reinterpret_cast<void*>(GetProcAddress(m_library, MAKEINTRESOURCEA(ordinal)));
  }

  HMODULE m_library = nullptr;
};

TEST_F(DllOrdinals, EveryListedOrdinalAndNoName) {
  std::set<int> listed;
  for (const Export& e : kExports) {
    listed.insert(e.ordinal);
    EXPECT_NE(ByOrdinal(e.ordinal), nullptr) << e.ordinal << " " << e.function;
    // Each function must be reachable by ordinal only; a lookup by its name must fail.
    EXPECT_EQ(GetProcAddress(m_library, e.function), nullptr) << e.function << " is exported by name";
  }
  // The seven keep their ordinals.
  for (int ordinal = 1; ordinal <= 7; ++ordinal) EXPECT_TRUE(listed.count(ordinal)) << ordinal;
  // Any ordinal from 1 to 64 that is not in the list must resolve to nothing, so no stray export
  // sits between or after the listed ones.
  for (int ordinal = 1; ordinal <= 64; ++ordinal) {
    if (!listed.count(ordinal)) EXPECT_EQ(ByOrdinal(ordinal), nullptr) << "unlisted ordinal " << ordinal;
  }
  for (const char* name : {"PellumProcAddress", "PellumSetMessageBoxHandler", "pellum_ordinal_1"}) {
    EXPECT_EQ(GetProcAddress(m_library, name), nullptr) << name;
  }
}

TEST_F(DllOrdinals, ProfileRoundTripThroughTheOrdinals) {
  const auto save = reinterpret_cast<PfnSaveProfile>(ByOrdinal(PELLUM_SAVE_PROFILE));
  const auto load = reinterpret_cast<PfnLoadProfile>(ByOrdinal(PELLUM_LOAD_PROFILE));
  const auto list = reinterpret_cast<PfnListProfiles>(ByOrdinal(PELLUM_LIST_PROFILES));
  const auto remove = reinterpret_cast<PfnDeleteProfile>(ByOrdinal(PELLUM_DELETE_PROFILE));
  ASSERT_TRUE(save && load && list && remove);

  auto record = std::make_unique<ProfileExchange>();
  // Zeroing first leaves terminators after the copied strings, since std::copy writes none.
  std::memset(record.get(), 0, sizeof(ProfileExchange));
  record->method = 1;
  record->sourceCount = 1;
  std::u16string source = u"C:\\Data\\Docs", destination = u"D:\\Backups";
  std::copy(source.begin(), source.end(), record->sources[0]);
  std::copy(destination.begin(), destination.end(), record->destination);
  record->compressionLevel = 9;
  record->freeSpaceMargin = 3;
  // Save and load report success with 1, delete with any nonzero value, and list returns how many
  // slots it filled.
  ASSERT_EQ(save(u"ByOrdinal", record.get()), 1);

  auto names = std::make_unique<PellumSlot[]>(PELLUM_MAX_SLOTS);
  const int32_t count = list(names.get());
  bool found = false;
  for (int32_t i = 0; i < count; ++i) found = found || std::u16string(names[i]) == u"ByOrdinal";
  EXPECT_TRUE(found);

  auto loaded = std::make_unique<ProfileExchange>();
  std::memset(loaded.get(), 0, sizeof(ProfileExchange));
  ASSERT_EQ(load(u"ByOrdinal", loaded.get()), 1);
  EXPECT_EQ(loaded->method, 1);
  EXPECT_EQ(std::u16string(loaded->sources[0]), source);
  EXPECT_EQ(std::u16string(loaded->destination), destination);
  EXPECT_EQ(loaded->compressionLevel, 9);
  EXPECT_EQ(loaded->freeSpaceMargin, 3);
  EXPECT_NE(remove(u"ByOrdinal"), 0);
  // After deletion the profile must no longer load, which also leaves no test profile behind.
  EXPECT_EQ(load(u"ByOrdinal", loaded.get()), 0);
}

}  // namespace
