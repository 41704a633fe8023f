/*
 * Turns exclude patterns into component lists and matches paths against them one component at a
 * time. Patterns and paths are both split at separators, with empty parts dropped. Each rule
 * records whether it is anchored (leading separator) or matches folders only (trailing separator).
 * Anchored rules are tried from the first path component and unanchored ones from every component.
 * MatchFrom must consume the path through its last component, so an unanchored rule matches a tail
 * of the path. ExcludesWithAncestors repeats the match on each shorter prefix, treating each
 * prefix as a folder.
 */
#include "backup/exclude_rules.h"

namespace pellum {
namespace {

std::vector<WString> Components(const WString& path) {
  std::vector<WString> parts;
  size_t start = 0;
  // The <= takes the last component when no separator follows it; "//a" yields just ["a"] because
  // empty runs are skipped.
  while (start <= path.size()) {
    size_t end = platform::FindSeparator(path, start);
    if (end == WString::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The pattern's components from p on against the path's components from s
// on, all of them; "**" takes any number of components.
bool MatchFrom(const std::vector<WString>& pattern, size_t p, const std::vector<WString>& parts, size_t s) {
  if (p == pattern.size()) return s == parts.size();
  if (pattern[p] == u"**") {
    // "**" tries every split: k == s lets it take no components, and k == parts.size() lets it
    // take all the rest.
    for (size_t k = s; k <= parts.size(); ++k)
      if (MatchFrom(pattern, p + 1, parts, k)) return true;
    return false;
  }
  return s < parts.size() && platform::MatchesNamePattern(pattern[p], parts[s]) &&
         MatchFrom(pattern, p + 1, parts, s + 1);
}

}  // namespace

bool IsValidExcludePattern(const WString& pattern) {
  if (pattern.empty() || pattern.size() >= 260 || pattern.find(u'\0') != WString::npos) return false;
  return !Components(pattern).empty();
}

CExcludeRules::CExcludeRules(const std::vector<WString>& patterns) {
  for (const WString& pattern : patterns) {
    if (!IsValidExcludePattern(pattern)) continue;
    Rule rule;
    rule.anchored = platform::IsSeparator(pattern.front());
    rule.foldersOnly = platform::IsSeparator(pattern.back());
    for (WString& part : Components(pattern)) {
      // Runs of "**" take no more than one does.
      if (part == u"**" && !rule.segments.empty() && rule.segments.back() == u"**") continue;
      rule.segments.push_back(std::move(part));
    }
    m_rules.push_back(std::move(rule));
  }
}

bool CExcludeRules::Matches(const std::vector<WString>& parts, bool isFolder) const {
  for (const Rule& rule : m_rules) {
    if (rule.foldersOnly && !isFolder) continue;
    if (rule.anchored) {
      if (MatchFrom(rule.segments, 0, parts, 0)) return true;
      continue;
    }
    for (size_t start = 0; start < parts.size(); ++start)
      if (MatchFrom(rule.segments, 0, parts, start)) return true;
  }
  return false;
}

bool CExcludeRules::Excludes(const WString& path, bool isFolder) const {
  return !m_rules.empty() && Matches(Components(path), isFolder);
}

bool CExcludeRules::ExcludesWithAncestors(const WString& path, bool isFolder) const {
  if (m_rules.empty()) return false;
  std::vector<WString> parts = Components(path);
  // After the full path, the last component is dropped and the rest is tested as a folder:
  // /p/node_modules/x/i.js becomes /p/node_modules/x, then /p/node_modules, which matches
  // "node_modules/".
  for (bool folder = isFolder; !parts.empty(); parts.pop_back(), folder = true)
    if (Matches(parts, folder)) return true;
  return false;
}

}  // namespace pellum
