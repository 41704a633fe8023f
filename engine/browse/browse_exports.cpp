// The browsing exports: the items of a time point (ordinal 13) and the
// versions of one path (ordinal 15). Both only read entry tables; errors go
// to the caller's callback as MSG_ERROR_TEXT. RunRestoreSelection (ordinal
// 14) lives with the run frame in runs.cpp.
#include <algorithm>
#include <exception>

#include "archive/verify.h"
#include "browse/path_scope.h"
#include "browse/path_versions.h"
#include "browse/time_point_state.h"
#include "exports.h"
#include "offsite/offsite_runs.h"
#include "platform/platform.h"
#include "text.h"

namespace pellum {
namespace {

// Links are tested before folders, so an entry that is both is reported as a link.
int32_t KindOf(const ArchiveEntry& entry) {
  if (entry.IsLink()) return PELLUM_ITEM_LINK;
  return entry.IsFolder() ? PELLUM_ITEM_FOLDER : PELLUM_ITEM_FILE;
}

// The record of an entry; it points at the two texts, which must outlive it.
PellumItem ItemOf(const ArchiveEntry& entry, const WString& fullPath, const WString& setPath) {
  // Value-initialised, so any field not copied below reads as zero.
  PellumItem item{};
  item.fullPath = fullPath.c_str();
  item.setPath = setPath.c_str();
  item.kind = KindOf(entry);
  item.attributes = entry.attributes;
  item.fileSize = entry.fileSize;
  item.creationTime = entry.creationTime;
  item.lastWriteTime = entry.lastWriteTime;
  item.lastAccessTime = entry.lastAccessTime;
  std::copy(entry.checksum.begin(), entry.checksum.end(), item.digest);
  return item;
}

void SendError(EngineCallback callback, void* context, WString text) {
  // An empty text is replaced so the caller never gets a blank error; without a callback the error
  // is dropped.
  if (text.empty()) text = u"Unexpected engine failure.";
  if (callback) callback(MSG_ERROR_TEXT, text.data(), context);
}

// Reports a failure that escaped as an exception; nothing leaves an export.
void SendUnexpected(EngineCallback callback, void* context) {
  // Even the report of a failure is guarded, so no exception can leave the export.
  try {
    SendError(callback, context, u"Unexpected engine failure.");
  } catch (...) {
  }
}

platform::FileTime SetCreationTime(const WString& setPath) {
  platform::FindData found;
  // A set file that cannot be found gives time 0 rather than an error.
  if (!platform::FindPath(setPath, found, platform::LinkMode::Follow)) return 0;
  return found.times.creation;
}

}  // namespace

// Returns how many items were handed to onItem, counting one whose nonzero result stopped the
// listing, or -1 after an error is reported.
int64_t ListTimePointItems(const char16_t* name, const char16_t* setPath, const char16_t* path, int32_t scope,
                           PellumItemCallback onItem, EngineCallback callback, void* context) {
  try {
    WString errorText;
    std::vector<VersionChain> chains;
    if (!ReadProfileChains(FromC(name), chains, errorText)) {
      SendError(callback, context, errorText);
      return -1;
    }
    const WString below = FromC(path);
    // Children lists one level below the path; otherwise an empty path means the whole point, and
    // any other path means that item and everything under it.
    const CPathScope pathScope = scope == PELLUM_LIST_CHILDREN ? CPathScope::ChildrenOf(below)
                                 : below.empty()               ? CPathScope::Everything()
                                                               : CPathScope::Below({below}, false);
    // Set files gone from the destination come back from the offsite copy.
    bool stopped = false;
    const auto hookup = [&](CRclone& rclone) { ConnectToCallback(rclone, callback, context); };
    // Missing set files are fetched before the state is read; a stopped fetch returns -1 without
    // an error message.
    if (!FetchTimePointSets(FromC(name), chains, FromC(setPath), hookup, errorText, stopped)) {
      if (!stopped) SendError(callback, context, errorText);
      return -1;
    }
    TimePointState state;
    if (!ReadTimePointState(chains, FromC(setPath), pathScope, state, errorText)) {
      SendError(callback, context, errorText);
      return -1;
    }
    int64_t count = 0;
    WString fullPath;
    // fullPath is reused for each item, so an item's text pointers are valid only during its own
    // onItem call.
    for (const RestoreItem* listed : ListedInTreeOrder(state.map, pathScope)) {
      fullPath.assign(listed->entry.fullPath());
      const PellumItem item = ItemOf(listed->entry, fullPath, state.sets[listed->setIndex]);
      ++count;
      if (onItem && onItem(&item, context) != 0) break;
    }
    return count;
  } catch (...) {
    SendUnexpected(callback, context);
    return -1;
  }
}

// Returns the number of versions sent, or -1 after an error; every version is sent, because
// onVersion returns nothing and cannot stop the loop.
int32_t ListPathVersions(const char16_t* name, const char16_t* path, PellumVersionCallback onVersion,
                         EngineCallback callback, void* context) {
  try {
    WString errorText;
    std::vector<VersionChain> chains;
    std::vector<PathVersion> versions;
    if (!ReadProfileChains(FromC(name), chains, errorText) ||
        !FindPathVersions(chains, FromC(path), versions, errorText)) {
      SendError(callback, context, errorText);
      return -1;
    }
    for (const PathVersion& version : versions) {
      // fullPath is rebuilt on each pass, so out.item.fullPath is valid only during that version's
      // callback; the set paths last until the function returns.
      const WString fullPath(version.entry.fullPath());
      PellumVersion out{};
      out.firstPoint = static_cast<int32_t>(version.firstPoint);
      out.lastPoint = static_cast<int32_t>(version.lastPoint);
      // The point's time is the set file's creation time on disk, not a time stored in the
      // entries.
      out.firstPointTime = SetCreationTime(version.firstSet);
      out.firstSetPath = version.firstSet.c_str();
      out.lastSetPath = version.lastSet.c_str();
      // The item names the set where this version first appears.
      out.item = ItemOf(version.entry, fullPath, version.firstSet);
      if (onVersion) onVersion(&out, context);
    }
    return static_cast<int32_t>(versions.size());
  } catch (...) {
    SendUnexpected(callback, context);
    return -1;
  }
}

}  // namespace pellum
