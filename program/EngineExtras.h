// Engine functions beyond the seven that the program uses when the engine
// offers them; each is null when the engine library does not have it, and
// the program then leaves out what depends on it.
#pragma once

#include <cstdint>

// Ordinal 11: renames a profile, its version chains (its history) with it.
// 1 renamed, 0 refused (the new name is taken or invalid, the old one unknown).
using PfnRenameProfile = int32_t (*)(const char16_t* oldName, const char16_t* newName);
inline constexpr int32_t kOrdinalRenameProfile = 11;

struct TEngineExtras {
  PfnRenameProfile RenameProfile = nullptr;

  // Looks each function up with the resolver (PellumProcAddress in the program).
  template <typename Resolver>
  void Bind(Resolver resolve) {
    RenameProfile = reinterpret_cast<PfnRenameProfile>(resolve(kOrdinalRenameProfile));
  }
};
