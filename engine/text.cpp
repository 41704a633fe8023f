/*
 * UTF-16 helpers for the engine. They cover C-string length and copy, and the fixed 2048-byte text
 * blocks stored as little-endian code units. They also give ASCII-only upper-casing and
 * comparison, decimal digits, and the little-endian packing that the block functions use.
 */
#include "text.h"

#include <algorithm>
#include <cstring>

namespace pellum {

size_t TextLength(const char16_t* text) {
  if (!text) return 0;
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

WString FromC(const char16_t* text) { return text ? WString(text, TextLength(text)) : WString(); }

bool PutBlock(uint8_t* block, const WString& text) {
  // Zeroing comes before the length check, so a refused text still leaves an all-zero block, and
  // every unit past the text stays zero.
  std::memset(block, 0, kBlockBytes);
  if (text.size() > kBlockUnits) return false;
  // Each unit takes two bytes, low byte first; since at most 1023 units fit, the last two bytes
  // stay zero as the terminator.
  for (size_t i = 0; i < text.size(); ++i) PutLE(block + 2 * i, text[i], 2);
  return true;
}

WString TakeBlock(const uint8_t* block) {
  WString text;
  // A damaged block may lack its terminator; the text then ends with the block.
  for (size_t i = 0; i < kBlockBytes / 2; ++i) {
    const char16_t unit = static_cast<char16_t>(GetLE(block + 2 * i, 2));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

WString UpperAscii(const WString& text) {
  WString upper(text);
  for (char16_t& unit : upper)
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
  return upper;
}

bool EqualIgnoringAsciiCase(const WString& a, const WString& b) {
  return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

WString Decimal(uint64_t value) {
  WString digits;
  // A do-while, so zero still yields the single digit "0"; each pass prepends the lowest digit, so
  // 305 gives 5, then 05, then 305.
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

WString Widen(const char* utf8) { return utf8 ? platform::FromNative(utf8) : WString(); }

void PutLE(uint8_t* out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLE(const uint8_t* in, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace pellum
