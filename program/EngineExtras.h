// Engine functions beyond the seven that the program uses when the engine
// offers them; each is null when the engine library does not have it, and
// the program then leaves out what depends on it.
#pragma once

#include "Pellum.h"

struct TEngineExtras {
  PfnRenameProfile RenameProfile = nullptr;
  PfnReadOffsite ReadOffsite = nullptr;
  PfnWriteOffsite WriteOffsite = nullptr;
  PfnTestOffsite TestOffsite = nullptr;

  // Looks each function up with the resolver (PellumProcAddress in the program).
  template <typename Resolver>
  void Bind(Resolver resolve) {
    RenameProfile = reinterpret_cast<PfnRenameProfile>(resolve(PELLUM_RENAME_PROFILE));
    ReadOffsite = reinterpret_cast<PfnReadOffsite>(resolve(PELLUM_READ_OFFSITE));
    WriteOffsite = reinterpret_cast<PfnWriteOffsite>(resolve(PELLUM_WRITE_OFFSITE));
    TestOffsite = reinterpret_cast<PfnTestOffsite>(resolve(PELLUM_TEST_OFFSITE));
  }
};
