// Paths kept for as long as a map keyed by views of them lives: each path is
// copied once into large blocks, without a heap block of its own per path.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace pellum {

class CPathStore {
 public:
  // A copy of path that stays valid until Clear or destruction.
  std::u16string_view Add(std::u16string_view path);
  void Clear();

 private:
  static constexpr size_t kBlockUnits = 32 * 1024;
  std::vector<std::unique_ptr<char16_t[]>> m_blocks;
  char16_t* m_next = nullptr;  // the first free unit of the last block
  size_t m_free = 0;           // units left there
};

}  // namespace pellum
