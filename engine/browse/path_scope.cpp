/*
 * Decides, entry by entry, whether an archive item belongs to a chosen part of a time point. A
 * factory picks one of four kinds and fills the chosen set, and for Below also the folders above.
 * Holds and Lists test an entry's full path against those sets, and CheckRequiredPaths reports the
 * first chosen path that a finished state lacks. Every stored path first loses its trailing
 * separators, so "/s/docs/" and "/s/docs" match the same items.
 */
#include "browse/path_scope.h"

#include "messages.h"

namespace pellum {

WString WithoutTrailingSeparator(WString path) {
  while (path.size() > 1 && platform::IsSeparator(path.back())) path.pop_back();
  return path;
}

CPathScope CPathScope::Everything() { return CPathScope(Kind::Everything); }

CPathScope CPathScope::Below(const std::vector<WString>& chosen, bool foldersAbove) {
  CPathScope scope(Kind::Below);
  for (const WString& given : chosen) {
    const WString path = WithoutTrailingSeparator(given);
    scope.m_chosen.insert(path);
    if (!foldersAbove) continue;
    // Starting at 1 skips a leading separator, so "/s/docs" adds only "/s" here; the root "/" is
    // added after the loop.
    for (size_t at = platform::FindSeparator(path, 1); at != WString::npos;
         at = platform::FindSeparator(path, at + 1)) {
      scope.m_above.insert(path.substr(0, at));
    }
    if (path.size() > 1 && platform::IsSeparator(path.front())) scope.m_above.insert(WString(1, path.front()));
  }
  return scope;
}

CPathScope CPathScope::Exactly(const WString& path) {
  CPathScope scope(Kind::Exactly);
  scope.m_chosen.insert(WithoutTrailingSeparator(path));
  return scope;
}

CPathScope CPathScope::ChildrenOf(const WString& folder) {
  CPathScope scope(Kind::Children);
  if (!folder.empty()) scope.m_chosen.insert(WithoutTrailingSeparator(folder));
  return scope;
}

bool CPathScope::IsChild(std::u16string_view path, std::u16string_view relative) const {
  if (m_chosen.empty()) return platform::FindSeparator(relative) == std::u16string_view::npos;
  const WString& folder = *m_chosen.begin();
  // start is where a child's name begins: 8 for "/s/docs", 1 for "/". "/s/docs/a" passes (longer
  // than 8, same prefix, separator at 7, none after it), while "/s/docs2/a" fails at index 7.
  const size_t start = platform::IsSeparator(folder.back()) ? folder.size() : folder.size() + 1;
  return path.size() > start && path.compare(0, folder.size(), folder) == 0 &&
         platform::IsSeparator(path[start - 1]) &&
         platform::FindSeparator(path, start) == std::u16string_view::npos;
}

bool CPathScope::Holds(const ArchiveEntry& entry) const {
  const std::u16string_view path = entry.fullPath();
  switch (m_kind) {
    case Kind::Everything:
      return true;
    case Kind::Exactly:
      return m_chosen.count(path) != 0;
    case Kind::Children:
      // The folder itself is held so CheckRequiredPaths can find it, though Lists leaves it out.
      return IsChild(path, entry.relativePath()) || m_chosen.count(path) != 0;
    case Kind::Below:
      break;
  }
  if (m_chosen.count(path) != 0 || m_above.count(path) != 0) return true;
  // An item lies below a chosen path when one of its leading parts is one.
  for (size_t at = platform::FindSeparator(path); at != std::u16string_view::npos;
       at = platform::FindSeparator(path, at + 1)) {
    // A separator at 0 stands for the root, so a chosen "/" holds every absolute path;
    // "/s/docs/a/b" tries "/", "/s", then "/s/docs" and stops there.
    if (m_chosen.count(path.substr(0, at == 0 ? 1 : at)) != 0) return true;
  }
  return false;
}

bool CPathScope::Lists(const ArchiveEntry& entry) const {
  if (m_kind != Kind::Children) return Holds(entry);
  return IsChild(entry.fullPath(), entry.relativePath());
}

bool CheckRequiredPaths(const CPathScope& scope, const std::function<bool(std::u16string_view)>& holds,
                        WString& errorText) {
  for (const WString& path : scope.Required()) {
    if (holds(path)) continue;
    // Required is a std::set, so the path reported is the first missing one in code-unit order.
    SetMessage(errorText, IDS_R38_NOT_IN_TIME_POINT);
    errorText += path;
    return false;
  }
  return true;
}

}  // namespace pellum
