// Matching one file name against a glob pattern ("*", "?", "[...]" with "!"
// or "^" and ranges, backslash escapes), as the shell matches a name.
#include "platform/platform.h"

namespace pellum::platform {
namespace {

// Matches the bracket expression at pattern[at] (just after "[") against c;
// next receives the position after "]". False with next = npos when the
// bracket never closes (then "[" is an ordinary character).
bool MatchBracket(const WString& pattern, size_t at, char16_t c, size_t& next) {
  bool negate = false;
  if (at < pattern.size() && (pattern[at] == u'!' || pattern[at] == u'^')) {
    negate = true;
    ++at;
  }
  bool matched = false;
  bool first = true;
  while (at < pattern.size() && (first || pattern[at] != u']')) {
    first = false;
    char16_t low = pattern[at];
    if (low == u'\\' && at + 1 < pattern.size()) low = pattern[++at];
    ++at;
    char16_t high = low;
    if (at + 1 < pattern.size() && pattern[at] == u'-' && pattern[at + 1] != u']') {
      high = pattern[at + 1];
      if (high == u'\\' && at + 2 < pattern.size()) high = pattern[++at + 1];
      at += 2;
    }
    if (c >= low && c <= high) matched = true;
  }
  if (at >= pattern.size()) {
    next = WString::npos;
    return false;
  }
  next = at + 1;
  return matched != negate;
}

}  // namespace

bool MatchesNamePattern(const WString& pattern, const WString& name) {
  size_t p = 0, n = 0;
  size_t starP = WString::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size()) {
      const char16_t token = pattern[p];
      if (token == u'*') {
        starP = p++;
        starN = n;
        continue;
      }
      if (token == u'?') {
        ++p;
        ++n;
        continue;
      }
      if (token == u'[') {
        size_t next;
        const bool matched = MatchBracket(pattern, p + 1, name[n], next);
        if (next != WString::npos) {
          if (matched) {
            p = next;
            ++n;
            continue;
          }
        } else if (name[n] == u'[') {
          ++p;
          ++n;
          continue;
        }
      } else {
        char16_t literal = token;
        size_t width = 1;
        if (token == u'\\' && p + 1 < pattern.size()) {
          literal = pattern[p + 1];
          width = 2;
        }
        if (literal == name[n]) {
          p += width;
          ++n;
          continue;
        }
      }
    }
    // Mismatch: let the last star take one more unit.
    if (starP == WString::npos) return false;
    p = starP + 1;
    n = ++starN;
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace pellum::platform
