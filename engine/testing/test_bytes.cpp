/*
 * Alternates 4096-byte runs of a repeating lowercase-letter pattern with seeded mt19937 noise,
 * starting with the letters.
 */
#include "testing/test_bytes.h"

#include <random>

namespace tarnwell_testing {

std::string MixedBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = (i / 4096) % 2 ? static_cast<char>(random()) : static_cast<char>('a' + (i * 7 + i / 13) % 26);
  }
  return bytes;
}

}  // namespace tarnwell_testing
