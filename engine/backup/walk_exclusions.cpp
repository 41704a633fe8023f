/*
 * Leaves out a folder whose file id equals the destination's, looked up once at construction, and
 * whatever the exclude rules name; a source is also checked against the rules for its ancestors.
 */
#include "backup/walk_exclusions.h"

#include "backup/source_walk.h"

namespace pellum {

CWalkExclusions::CWalkExclusions(const CBackupProfile& profile) : m_rules(profile.excludes) {
  platform::FindData data;
  // An empty or unfindable destination leaves m_folder at its default, so no folder matches it.
  if (!profile.destination.empty() && platform::FindPath(profile.destination, data, platform::LinkMode::Follow)) {
    m_folder = data.id;
  }
}

bool CWalkExclusions::Excludes(const WString& path, const platform::FindData& data) const {
  const bool isFolder = KindOf(data) == ItemKind::Folder;
  return (isFolder && data.id == m_folder) || m_rules.Excludes(path, isFolder);
}

bool CWalkExclusions::ExcludesSource(const WString& path, const platform::FindData& data) const {
  const bool isFolder = KindOf(data) == ItemKind::Folder;
  return (isFolder && data.id == m_folder) || m_rules.ExcludesWithAncestors(path, isFolder);
}

}  // namespace pellum
