// Text between the command line (UTF-8 bytes) and the engine (UTF-16). The
// conversion is the engine's own (its TextFromNative and TextToNative
// exports), so a name that is not valid UTF-8 reaches the engine exactly as
// the engine reads it from disk.
#pragma once

#include <string>

#include "pellum/pellum_binding.h"

namespace tarnwell_cli {

// Uses the conversion of the bound engine (set once at start-up).
void UseEngineText(const PellumFunctions& engine);
std::u16string U16(const std::string& native);
std::string U8(const std::u16string& text);

// Text of a 260-unit slot (up to its terminator or 260 units).
inline std::u16string FromSlot(const char16_t* slot) { return PellumTakeSlot(slot); }
// Bounded copy into a 260-unit slot. False when the text needs 260 units or
// more (it would lose its end or its terminator); the slot is then untouched.
bool ToSlot(char16_t* slot, const std::u16string& text);

// A path made absolute against the current folder, without "." or ".."
// components and without a trailing separator (the root stays "/").
std::string AbsolutePath(const std::string& path);

// A FILETIME (100 ns units since 1601) as local ISO 8601 time with the UTC
// offset: "2026-12-13T04:05:06+01:00".
std::string IsoTime(uint64_t fileTime);

// Lower-case hexadecimal of bytes.
std::string Hex(const uint8_t* bytes, size_t count);

}  // namespace tarnwell_cli
