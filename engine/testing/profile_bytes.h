// Builds profile file bytes item by item for tests, independent of the
// engine's writer: little-endian integers and 2048-byte UTF-16LE text blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwell_testing {

inline std::string LE(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

inline std::string Block(const std::u16string& text) {
  std::string out(2048, '\0');
  for (size_t i = 0; i < text.size() && i < 1024; ++i) {
    out[2 * i] = static_cast<char>(text[i] & 0xFF);
    out[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return out;
}

// A whole profile file: name, sources, method, destination, margin,
// reserved, level, flag and the version chains.
inline std::string ProfileBytes(const std::u16string& name, const std::vector<std::u16string>& sources, int32_t method,
                                const std::u16string& destination, uint64_t margin, int64_t reserved, int32_t level,
                                uint8_t flag, const std::vector<std::vector<std::u16string>>& chains) {
  std::string out = Block(name) + LE(sources.size(), 4);
  for (const auto& source : sources) out += Block(source);
  out += LE(static_cast<uint32_t>(method), 4) + Block(destination) + LE(margin, 8) +
         LE(static_cast<uint64_t>(reserved), 8) + LE(static_cast<uint32_t>(level), 4) +
         std::string(1, static_cast<char>(flag)) + LE(chains.size(), 4);
  for (const auto& chain : chains) out += LE(chain.size(), 4);
  for (const auto& chain : chains)
    for (const auto& path : chain) out += Block(path);
  return out;
}

}  // namespace tarnwell_testing
