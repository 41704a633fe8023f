// Finds the engine's functions by ordinal, the same way in every front end:
// through libpellum's resolver where the library exports one (Linux), and in
// pellum.dll, which exports by ordinal alone, with GetProcAddress (Windows).
// pellum.dll is loaded from the front end's own folder, never from the search
// path.
#pragma once

#include <cstdint>

#include "pellum/pellum.h"

#if defined(_WIN32)
#include <windows.h>

#include <string>

// The loaded pellum.dll, or null when it is not beside the program.
inline HMODULE PellumLibrary() {
  static const HMODULE library = [] {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    const size_t slash = path.find_last_of(L"\\/");
    path = (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L"pellum.dll";
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }();
  return library;
}

// The engine function of an ordinal, or null (unknown ordinal, no library).
inline void* PellumResolve(int32_t ordinal) {
  const HMODULE library = PellumLibrary();
  return library ? reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(ordinal))) : nullptr;
}

inline bool PellumLibraryFound() { return PellumLibrary() != nullptr; }

// Installs the engine's warning-box handler (null: none).
inline void PellumInstallMessageBoxHandler(PellumMessageBoxHandler handler, void* context) {
  using Pfn = void (*)(PellumMessageBoxHandler, void*);
  if (auto set = reinterpret_cast<Pfn>(PellumResolve(PELLUM_SET_MESSAGE_BOX_HANDLER))) set(handler, context);
}

#else

inline void* PellumResolve(int32_t ordinal) { return PellumProcAddress(ordinal); }

inline bool PellumLibraryFound() { return true; }

inline void PellumInstallMessageBoxHandler(PellumMessageBoxHandler handler, void* context) {
  PellumSetMessageBoxHandler(handler, context);
}

#endif
