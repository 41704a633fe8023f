/*
 * Makes and recognises scratch names of one shape (prefix, 16 lowercase hex digits, suffix) and
 * deletes matching files from a folder. Each name mixes a per-process random seed with an atomic
 * call counter.
 */
#include "scratch_name.h"

#include <atomic>
#include <random>

namespace pellum {
namespace {

constexpr char16_t kPrefix[] = u".tarnwell-";
constexpr char16_t kSuffix[] = u".tmp";
constexpr size_t kPrefixUnits = 10, kDigits = 16, kSuffixUnits = 4;
constexpr char16_t kHex[] = u"0123456789abcdef";

}  // namespace

WString MakeScratchName() {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = [] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  }();
  // Multiplying by an odd constant is one-to-one modulo 2^64, so distinct counter values stay
  // distinct after the XOR.
  const uint64_t unique = seed ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  WString name = kPrefix;
  // Writes 16 nibbles, most significant first.
  for (int shift = 60; shift >= 0; shift -= 4) name.push_back(kHex[(unique >> shift) & 0xF]);
  return name + kSuffix;
}

bool IsScratchName(const WString& name) {
  if (name.size() != kPrefixUnits + kDigits + kSuffixUnits || name.compare(0, kPrefixUnits, kPrefix) != 0 ||
      name.compare(kPrefixUnits + kDigits, kSuffixUnits, kSuffix) != 0) {
    return false;
  }
  for (size_t i = kPrefixUnits; i < kPrefixUnits + kDigits; ++i) {
    // Uppercase hex digits are rejected.
    if (WString(kHex).find(name[i]) == WString::npos) return false;
  }
  return true;
}

void SweepStaleScratch(const platform::CFolderHandle& folder) {
  platform::CFolderListing listing;
  // A folder that cannot be listed is left untouched.
  if (!listing.Open(folder.Path())) return;
  platform::FindData found;
  while (listing.Next(found)) {
    if (IsScratchName(found.name)) folder.DeleteUnheld(found.name);
  }
}

}  // namespace pellum
