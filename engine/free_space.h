// The one free-space check of the engine, for a run about to write into a
// folder's volume: a backup into its destination (the profile's margin as
// the spare), a restore into its target folder (a fixed spare).
#pragma once

#include <cstdint>

#include "messages.h"
#include "platform/platform.h"
#include "run_context.h"

namespace pellum {

// A profile's free-space margin is in GiB.
inline constexpr uint64_t kBytesPerMarginUnit = uint64_t{1} << 30;

// Bytes available to the caller on the volume of path; false when unknown.
bool QueryFreeBytes(const WString& path, uint64_t& bytes);

// Test seam: replaces the free-space query; null puts the platform's back.
using FreeBytesFunction = bool (*)(const WString& path, uint64_t& bytes);
void SetFreeBytesFunction(FreeBytesFunction function);

// False with the tooLittle text when the volume of folder has fewer free
// bytes than needed; true with the run's lowSpare warning when it has them
// but not `spare` more; true when the free space is unknown (writing will
// tell).
bool CheckFreeSpace(const WString& folder, uint64_t needed, uint64_t spare, const CRunContext& run,
                    MessageId tooLittle, MessageId lowSpare, WString& errorText);

}  // namespace pellum
