// Free space of a volume and the per-user local application data folder.
#include "platform/win_internal.h"

#include <shlobj.h>

namespace pellum::platform {

bool FreeBytes(const WString& path, uint64_t& bytes) {
  std::wstring native;
  if (!win::LongPath(path, native)) return false;
  if (native.back() != L'\\') native += L'\\';
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(native.c_str(), &available, nullptr, nullptr)) return false;
  bytes = available.QuadPart;
  return true;
}

WString LocalAppDataFolder() {
  wchar_t folder[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
    return WString();
  }
  return win::FromWide(folder, wcslen(folder));
}

}  // namespace pellum::platform
