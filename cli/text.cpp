#include "text.h"

#include <algorithm>
#include <filesystem>

namespace tarnwell_cli {
namespace {

const PellumFunctions* g_engine = nullptr;

// Runs a size-query conversion: asks for the size, then converts into a
// buffer of that size.
template <typename Out, typename In, typename Convert>
Out Converted(const In& in, Convert convert) {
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
  if (text.size() >= PELLUM_SLOT_UNITS) return false;
  PellumPutSlot(slot, text);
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
