/*
 * Converts between the command line's native byte strings and the engine's UTF-16 through the
 * conversion functions of the bound engine, copies text into fixed slots, and formats paths, times
 * and bytes for output. UseEngineText must run before U16 or U8, since g_engine starts out null
 * and both call through it.
 */
#include "text.h"

#include "local_clock.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace tarnwell_cli {
namespace {

const PellumFunctions* g_engine = nullptr;

// Runs a size-query conversion: asks for the size, then converts into a
// buffer of that size.
template <typename Out, typename In, typename Convert>
Out Converted(const In& in, Convert convert) {
  // The first call passes a null buffer and gets back only the size. The second fills a buffer of
  // exactly that size, and it is skipped when the result is empty.
  Out out;
  const int32_t size = static_cast<int32_t>(in.size());
  out.resize(static_cast<size_t>(convert(in.data(), size, nullptr, 0)));
  if (!out.empty()) convert(in.data(), size, out.data(), static_cast<int32_t>(out.size()));
  return out;
}

}  // namespace

void UseEngineText(const PellumFunctions& engine) { g_engine = &engine; }

std::u16string U16(const std::string& native) {
  return Converted<std::u16string>(native, g_engine->TextFromNative);
}
std::string U8(const std::u16string& text) { return Converted<std::string>(text, g_engine->TextToNative); }

bool ToSlot(char16_t* slot, const std::u16string& text) {
  // The terminator needs one unit of its own, so 259 units fit and 260 are refused.
  if (text.size() >= PELLUM_SLOT_UNITS) return false;
  PellumPutSlot(slot, text);
  return true;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  // When the path cannot be made absolute, it is normalised as given.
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
  long offset = 0;
  if (!LocalTimeOf(seconds, local, offset)) return "-";
  char text[40];
  // The offset is in seconds. For example, -19800 gives 330 minutes and is printed as "-05:30".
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
    // The high nibble comes first, so 0xA7 gives "a7"; a count of 0 gives an empty string.
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace tarnwell_cli
