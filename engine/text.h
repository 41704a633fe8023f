// Engine text helpers: UTF-16 strings, fixed text blocks, little-endian
// integers. The 260-unit slots of the exports are in pellum/pellum.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace pellum {

// Units in one fixed text block of the engine's files (2048 bytes with NUL).
inline constexpr size_t kBlockUnits = 1023;
inline constexpr size_t kBlockBytes = 2048;

// Length of a NUL-terminated UTF-16 text (0 for null).
size_t TextLength(const char16_t* text);
// Text of a NUL-terminated UTF-16 string (empty for null).
WString FromC(const char16_t* text);


// Writes text into a zero-filled 2048-byte block (UTF-16LE). False when the
// text is longer than 1023 units; the block is then left all zero.
bool PutBlock(uint8_t* block, const WString& text);
// Text of a 2048-byte block, up to its first zero code unit.
WString TakeBlock(const uint8_t* block);

// Copy with the ASCII letters a..z upper-cased; other units unchanged.
WString UpperAscii(const WString& text);
// Equal when they differ at most in the case of ASCII letters.
bool EqualIgnoringAsciiCase(const WString& a, const WString& b);

WString Decimal(uint64_t value);
// UTF-16 of an ASCII or UTF-8 literal.
WString Widen(const char* utf8);

// Little-endian integers in byte buffers.
void PutLE(uint8_t* out, uint64_t value, size_t bytes);
uint64_t GetLE(const uint8_t* in, size_t bytes);

}  // namespace pellum
