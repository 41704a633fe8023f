#include "text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "platform/platform.h"

namespace tarnwell_cli {

std::u16string U16(const std::string& native) { return pellum::platform::FromNative(native); }
std::string U8(const std::u16string& text) { return pellum::platform::ToNative(text); }

std::u16string FromSlot(const char16_t* slot) {
  const char16_t* end = std::find(slot, slot + PELLUM_SLOT_UNITS, u'\0');
  return std::u16string(slot, end);
}

bool ToSlot(char16_t* slot, const std::u16string& text) {
  if (text.size() >= PELLUM_SLOT_UNITS) return false;
  std::fill(slot, slot + PELLUM_SLOT_UNITS, u'\0');
  std::copy(text.begin(), text.end(), slot);
  return true;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) p = path;
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string IsoTime(uint64_t fileTime) {
  constexpr int64_t kUnixEpoch = 116444736000000000LL;
  constexpr int64_t kTicksPerSecond = 10000000LL;
  const int64_t ticks = static_cast<int64_t>(fileTime) - kUnixEpoch;
  // Whole seconds, rounded towards the past also before 1970.
  const time_t seconds = static_cast<time_t>(ticks / kTicksPerSecond - (ticks % kTicksPerSecond < 0 ? 1 : 0));
  struct tm local {};
  if (!localtime_r(&seconds, &local)) return "-";
  char text[40];
  const long offset = local.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                minutes / 60, minutes % 60);
  return text;
}

std::string Hex(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace tarnwell_cli
