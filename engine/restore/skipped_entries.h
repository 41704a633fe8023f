// Entries a restore could not write back: counted, the first one remembered,
// and told as one error text at the end.
#pragma once

#include <cstdint>
#include <string_view>

#include "../platform/platform.h"

namespace pellum {

class CSkippedEntries {
 public:
  void Add(std::u16string_view path, const WString& errorText);
  bool Any() const { return m_count > 0; }
  uint64_t Count() const { return m_count; }
  // "<n> of <total> entries could not be restored. The first, <path>: <error>"
  WString Text(uint64_t total) const;

 private:
  uint64_t m_count = 0;
  WString m_firstPath;
  WString m_firstError;
};

}  // namespace pellum
