/*
 * Counts skipped entries and keeps only the first one's path and error text, which Text reports
 * along with the count and the total.
 */
#include "restore/skipped_entries.h"

#include "text.h"

namespace pellum {

void CSkippedEntries::Add(std::u16string_view path, const WString& errorText) {
  if (m_count++ == 0) {
    m_firstPath = WString(path);
    m_firstError = errorText;
  }
}

WString CSkippedEntries::Text(uint64_t total) const {
  return Decimal(m_count) + u" of " + Decimal(total) + u" entries could not be restored. The first, " +
         m_firstPath + u": " + m_firstError;
}

}  // namespace pellum
