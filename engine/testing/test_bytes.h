// Generated contents for tests.
#pragma once

#include <cstddef>
#include <string>

namespace tarnwell_testing {

// Text-like bytes and noise in turns of 4 KiB, so that every compression
// level has work to do; the same seed gives the same bytes.
std::string MixedBytes(size_t size, unsigned seed);

}  // namespace tarnwell_testing
