// Looking up one path and listing a folder (FindFirstFileW/FindNextFileW).
#include <memory>

#include "platform/win_internal.h"

namespace pellum::platform {
namespace {

struct Listing {
  HANDLE find = INVALID_HANDLE_VALUE;
  HANDLE folder = INVALID_HANDLE_VALUE;  // the folder listed, held open
  WIN32_FIND_DATAW data{};
  bool pending = false;  // data holds an entry not yet returned
  std::wstring prefix;   // the folder's long path with a final backslash
};

Listing* AsListing(void* handle) { return static_cast<Listing*>(handle); }

FindData FromFindData(const WIN32_FIND_DATAW& data) {
  FindData out;
  out.name = win::FromWide(data.cFileName, wcslen(data.cFileName));
  const DWORD tag = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? data.dwReserved0 : 0;
  out.attributes = win::AttributesOf(data.dwFileAttributes, tag);
  out.size = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                 ? 0
                 : (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  out.times.creation = win::FromFiletime(data.ftCreationTime);
  out.times.lastAccess = win::FromFiletime(data.ftLastAccessTime);
  out.times.lastWrite = win::FromFiletime(data.ftLastWriteTime);
  return out;
}

// The id of an entry (the listing does not carry one): its own handle's,
// opened without following a link.
void FillId(const std::wstring& longPath, FindData& out) {
  HANDLE handle = win::OpenToDescribe(longPath, true);
  if (handle == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info)) {
    out.id = FileId{info.dwVolumeSerialNumber, (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  }
  CloseHandle(handle);
}

bool IsDots(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// The final component of a path ("" for a root).
WString LastComponent(const WString& path) {
  size_t end = path.size();
  while (end > 0 && IsSeparator(path[end - 1])) --end;
  size_t begin = end;
  while (begin > 0 && !IsSeparator(path[begin - 1]) && path[begin - 1] != u':') --begin;
  return path.substr(begin, end - begin);
}

}  // namespace

bool FindPath(const WString& path, FindData& out, LinkMode mode) {
  std::wstring native;
  if (!win::LongPath(path, native)) return false;
  // No wildcard: a name holding one is looked up literally or not at all.
  if (path.find_first_of(u"*?") != WString::npos) return false;
  HANDLE handle = win::OpenToDescribe(native, mode == LinkMode::NoFollow);
  if (handle == INVALID_HANDLE_VALUE) return false;
  FindData found;
  const bool described = win::Describe(handle, found);
  CloseHandle(handle);
  if (!described) return false;
  // The name as the file system spells it.
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(native.c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    FindClose(find);
    found.name = win::FromWide(data.cFileName, wcslen(data.cFileName));
  } else {
    found.name = LastComponent(path);
  }
  out = std::move(found);
  return true;
}

CFolderListing::~CFolderListing() { Close(); }

bool CFolderListing::Open(const WString& folder) {
  Close();
  std::wstring native;
  if (!win::LongPath(folder, native)) return false;
  auto listing = std::make_unique<Listing>();
  listing->prefix = native;
  if (listing->prefix.back() != L'\\') listing->prefix += L'\\';
  listing->find = FindFirstFileExW((listing->prefix + L"*").c_str(), FindExInfoBasic, &listing->data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (listing->find == INVALID_HANDLE_VALUE) {
    // An empty folder still lists ("." at least); failing here means no folder.
    return false;
  }
  listing->pending = true;
  m_handle = listing.release();
  return true;
}

bool CFolderListing::OpenListed(const WString& folder, const FileId& listed, bool* changed) {
  Close();
  if (changed) *changed = false;
  std::wstring native;
  if (!win::LongPath(folder, native)) return false;
  HANDLE held = win::OpenToDescribe(native, true);
  if (held == INVALID_HANDLE_VALUE) return false;
  FindData found;
  if (!win::Describe(held, found) || !(found.attributes & kAttrDirectory) || IsLinkAttributes(found.attributes) ||
      found.id != listed) {
    CloseHandle(held);
    if (changed) *changed = true;
    return false;
  }
  if (!Open(folder)) {
    CloseHandle(held);
    return false;
  }
  AsListing(m_handle)->folder = held;
  return true;
}

bool CFolderListing::Next(FindData& out) {
  Listing* listing = AsListing(m_handle);
  if (!listing) return false;
  for (;;) {
    if (!listing->pending && !FindNextFileW(listing->find, &listing->data)) return false;
    listing->pending = false;
    if (IsDots(listing->data.cFileName)) continue;
    FindData found = FromFindData(listing->data);
    FillId(listing->prefix + listing->data.cFileName, found);
    out = std::move(found);
    return true;
  }
}

void CFolderListing::Close() {
  Listing* listing = AsListing(m_handle);
  if (listing) {
    if (listing->find != INVALID_HANDLE_VALUE) FindClose(listing->find);
    if (listing->folder != INVALID_HANDLE_VALUE) CloseHandle(listing->folder);
    delete listing;
  }
  m_handle = nullptr;
  m_folder.clear();
}

}  // namespace pellum::platform
