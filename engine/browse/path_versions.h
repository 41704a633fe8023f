// The versions of one path across every time point of a profile, read from
// entry tables and deleted-path records only (never a stored stream).
#pragma once

#include <cstdint>
#include <vector>

#include "../archive/archive_format.h"
#include "../platform/platform.h"
#include "../profile/profile.h"

namespace pellum {

// One distinct content (digest and kind) of the path: the first and the last
// time point that hold it, numbered from 1 over the chains in order (the
// numbering of ListTimePoints), and its entry at the first of them.
struct PathVersion {
  uint32_t firstPoint = 0;
  uint32_t lastPoint = 0;
  WString firstSet;
  WString lastSet;
  ArchiveEntry entry;
};

// The versions in the order they first appear. Points whose chain lacks a set
// up to them cannot be restored and are left out. R25 + the file-error text
// when a set cannot be read, R48 + the path when no time point holds it.
bool FindPathVersions(const std::vector<VersionChain>& versionChains, const WString& path,
                      std::vector<PathVersion>& versions, WString& errorText);

}  // namespace pellum
