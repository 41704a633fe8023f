#include "backup/table_seal_check.h"

#include <system_error>

#include "archive/archive_format.h"
#include "archive/set_index.h"

namespace pellum {

namespace {

// The damage text of setPath's table, empty when it matches its seal (or
// cannot be told here).
WString DamageOf(const WString& setPath) {
  platform::CFile file;
  if (!file.Open(setPath, platform::Access::Read, platform::Disposition::OpenExisting, platform::Share::Read)) {
    return WString();
  }
  WString errorText;
  return CheckTableSeal(file, setPath, errorText) ? WString() : errorText;
}

}  // namespace

CTableSealCheck::~CTableSealCheck() {
  if (m_pending.valid()) m_pending.wait();
}

void CTableSealCheck::Start(const WString& setPath) {
  if (m_pending.valid() || m_path == setPath || !platform::PathExists(IndexPathOf(setPath))) return;
  m_path = setPath;
  m_damage.reset();
  try {
    m_pending = std::async(std::launch::async, [setPath] { return DamageOf(setPath); });
  } catch (const std::system_error&) {
    m_path.clear();  // no thread to be had: checked when the verdict is asked for
  }
}

bool CTableSealCheck::Verdict(const WString& setPath, WString& errorText) {
  if (m_path != setPath) {
    if (m_pending.valid()) m_pending.wait();
    m_pending = std::future<WString>();
    m_path = setPath;
    m_damage = DamageOf(setPath);
  } else if (m_pending.valid()) {
    m_damage = m_pending.get();
  }
  if (!m_damage || m_damage->empty()) return true;
  errorText = *m_damage;
  return false;
}

}  // namespace pellum
