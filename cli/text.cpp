#include "text.h"

#include <algorithm>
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

}  // namespace tarnwell_cli
