// Test entry point: every engine test binary runs with its profile folder in
// a private temporary folder (HOME and XDG_DATA_HOME on POSIX, the local
// application data folder on Windows), so no test touches a real profile.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  tarnwell_testing::TempDir home("home");
  const std::filesystem::path data = home.path() / "data";
  std::filesystem::create_directories(data);
#ifdef _WIN32
  // The engine asks the shell for the local application data folder: point
  // the user's setting of it (the test prefix's) at the private folder for
  // this run and back afterwards. The Windows suites run one binary at a time.
  const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  HKEY folders = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &folders,
                      nullptr) != ERROR_SUCCESS) {
    return 2;
  }
  std::wstring previous(32768, L'\0');
  DWORD type = 0, size = static_cast<DWORD>(previous.size() * sizeof(wchar_t));
  const bool hadPrevious = RegQueryValueExW(folders, L"Local AppData", nullptr, &type,
                                            reinterpret_cast<BYTE*>(previous.data()), &size) == ERROR_SUCCESS;
  const std::wstring mine = data.wstring();
  RegSetValueExW(folders, L"Local AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(mine.c_str()),
                 static_cast<DWORD>((mine.size() + 1) * sizeof(wchar_t)));
  const int result = RUN_ALL_TESTS();
  if (hadPrevious) {
    RegSetValueExW(folders, L"Local AppData", 0, type, reinterpret_cast<const BYTE*>(previous.data()), size);
  } else {
    RegDeleteValueW(folders, L"Local AppData");
  }
  RegCloseKey(folders);
  return result;
#else
  setenv("HOME", home.path().c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  return RUN_ALL_TESTS();
#endif
}
