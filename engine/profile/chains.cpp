/*
 * Builds the path of a profile's next set file and turns a chosen time point into the list of set
 * files a restore applies. ResolveRestoreSets reads the chain and set numbers back from a path and
 * checks them against the recorded chains, so it depends on the "_c<chain>_s<set>" layout that
 * MakeSetFilePath writes. FormatTimePoint shows a set's time in local time.
 */
#include "chains.h"

#include <cstdio>

#include "../messages.h"
#include "../text.h"

namespace pellum {
namespace {

constexpr char16_t kSetExtension[] = u".twa";
// Chain and set numbers beyond this are out of range for any profile.
constexpr uint64_t kNumberCap = 1ull << 40;

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// The value saturates at kNumberCap after each digit, so a long digit run never overflows. A
// product is at most the cap times ten plus nine, and a capped number then fails the range checks
// against the recorded chains.
void Accumulate(uint64_t& value, char16_t digit) {
  value = value * 10 + static_cast<uint64_t>(digit - u'0');
  if (value > kNumberCap) value = kNumberCap;
}

}  // namespace

// Chain numbers are 1-based. A full set opens chain size+1. An incremental set (method 1) or a
// differential set (any other nonzero method) extends the last chain at its length+1. For example,
// lengths {4, 1} with method 1 give "_inc_c2_s2".
WString CBackupProfile::MakeSetFilePath() const {
  const WString stem = destination + platform::kSeparator + name;
  // A profile without a chain always starts one with a full set.
  if (method == 0 || versionChains.empty())
    return stem + u"_full_c" + Decimal(versionChains.size() + 1) + u"_s1" + kSetExtension;
  const WString infix = method == 1 ? u"_inc_c" : u"_diff_c";
  return stem + infix + Decimal(versionChains.size()) + u"_s" + Decimal(versionChains.back().size() + 1) +
         kSetExtension;
}

int CheckChainComplete(const VersionChain& chain, WString& errorText) {
  for (const WString& path : chain) {
    if (!platform::PathExists(path)) {
      SetMessage(errorText, IDS_R36_CHAIN_INCOMPLETE);
      return 0;
    }
  }
  return 1;
}

int ResolveRestoreSets(const WString& setPath, const std::vector<VersionChain>& versionChains,
                       std::vector<WString>& sets, WString& errorText) {
  if (setPath.empty()) {
    SetMessage(errorText, IDS_R32_RECOVERY_SOURCE_EMPTY);
    return 0;
  }
  // The numbers sit around the last "_": "..._c<chain>_s<set>.twa".
  const size_t underscore = setPath.rfind(u'_');
  // A path with no "_", one that ends in "_", or one whose last "_" is not followed by "s" has no
  // numbers to read.
  if (underscore == WString::npos || underscore + 1 >= setPath.size() || setPath[underscore + 1] != u's') {
    SetMessage(errorText, IDS_R31_VERSION_INCOMPLETE);
    return 0;
  }
  size_t first = underscore;
  while (first > 0 && IsDigit(setPath[first - 1])) --first;
  uint64_t chainNumber = 0;
  for (size_t i = first; i < underscore; ++i) Accumulate(chainNumber, setPath[i]);
  uint64_t setNumber = 0;
  for (size_t i = underscore + 2; i < setPath.size() && IsDigit(setPath[i]); ++i) Accumulate(setNumber, setPath[i]);

  // Both numbers are 1-based indexes. Zero (which includes no digits at all) or a number past the
  // end gives R31.
  if (chainNumber == 0 || chainNumber > versionChains.size()) {
    SetMessage(errorText, IDS_R31_VERSION_INCOMPLETE);
    return 0;
  }
  const VersionChain& chain = versionChains[chainNumber - 1];
  if (setNumber == 0 || setNumber > chain.size()) {
    SetMessage(errorText, IDS_R31_VERSION_INCOMPLETE);
    return 0;
  }
  const VersionChain taken(chain.begin(), chain.begin() + static_cast<ptrdiff_t>(setNumber));
  // Every set up to the chosen one must exist, also those a restore skips.
  if (!CheckChainComplete(taken, errorText)) return 0;
  // The exact recorded path must sit at that place. Another spelling, or another chain's name with
  // the same numbers, fails here, after the existence check.
  if (taken.back() != setPath) {
    SetMessage(errorText, IDS_R31_VERSION_INCOMPLETE);
    return 0;
  }

  // The first set is the base. An incremental point applies every "_inc_" set up to and including
  // itself. A differential point applies only itself. A full point applies nothing more. The
  // output is assigned only on success.
  std::vector<WString> result{taken.front()};
  if (setPath.find(u"_inc_") != WString::npos) {
    for (const WString& path : taken)
      if (path.find(u"_inc_") != WString::npos) result.push_back(path);
  } else if (setPath.find(u"_diff_") != WString::npos) {
    result.push_back(setPath);
  }
  sets = std::move(result);
  return 1;
}

WString FormatTimePoint(platform::FileTime time) {
  platform::LocalTime local;
  if (!platform::ToLocalTime(time, local)) return WString();
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d,%02d:%02d:%02d", local.year, local.month,
                                   local.day, local.hour, local.minute, local.second);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof text) return WString();
  return WString(text, text + length);
}

}  // namespace pellum
