#include "backup/path_store.h"

#include <algorithm>

namespace pellum {

std::u16string_view CPathStore::Add(std::u16string_view path) {
  if (path.size() > m_free) {
    // A path longer than a block gets a block of its own length.
    const size_t units = std::max(kBlockUnits, path.size());
    m_blocks.push_back(std::make_unique_for_overwrite<char16_t[]>(units));
    m_next = m_blocks.back().get();
    m_free = units;
  }
  char16_t* const copy = m_next;
  std::copy(path.begin(), path.end(), copy);
  m_next += path.size();
  m_free -= path.size();
  return {copy, path.size()};
}

void CPathStore::Clear() {
  m_blocks.clear();
  m_next = nullptr;
  m_free = 0;
}

}  // namespace pellum
