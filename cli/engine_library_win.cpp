// pellum.dll exports its functions by ordinal alone: each is bound with
// GetProcAddress(library, MAKEINTRESOURCE(ordinal)). The library is loaded
// from this program's own folder, never from the search path.
#include "engine_library.h"

#include <windows.h>

#include <string>

namespace tarnwell_cli {
namespace {

// The ordinal of PellumSetMessageBoxHandler in pellum.dll.
constexpr int kSetMessageBoxHandler = 26;

HMODULE g_library = nullptr;

HMODULE Library() {
  if (g_library) return g_library;
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  const size_t slash = path.find_last_of(L"\\/");
  path = (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L"pellum.dll";
  g_library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return g_library;
}

void* Resolve(int32_t ordinal) {
  HMODULE library = Library();
  if (!library) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(ordinal)));
}

}  // namespace

bool BindEngine(PellumFunctions& engine, std::string& missing) {
  if (!Library()) {
    missing = "pellum.dll (not found beside the program)";
    return false;
  }
  return engine.Bind(Resolve, missing) && engine.BindFurther(Resolve, missing);
}

void SetEngineMessageBoxHandler(PellumMessageBoxHandler handler, void* context) {
  auto set = reinterpret_cast<void (*)(PellumMessageBoxHandler, void*)>(Resolve(kSetMessageBoxHandler));
  if (set) set(handler, context);
}

}  // namespace tarnwell_cli
