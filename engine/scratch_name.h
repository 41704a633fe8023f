// Names of the engine's scratch files (a profile being written, a restored
// file being inflated): ".tarnwell-" + 16 hex digits + ".tmp". No user file
// is expected to carry such a name, so the scratch files of a run that died
// are recognised and removed by later runs (those nobody holds a lock on).
#pragma once

#include "platform/platform.h"

namespace pellum {

// A fresh scratch name; no two calls of one process give the same.
WString MakeScratchName();
bool IsScratchName(const WString& name);
// Removes the scratch files in folder whose writer has ended.
void SweepStaleScratch(const platform::CFolderHandle& folder);

}  // namespace pellum
