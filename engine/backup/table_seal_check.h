// The seal check of a full set's entry table and trailer, run on a thread of
// its own while an incremental or differential run scans its sources. The
// run's base state is read from the set's index (a few dozen bytes per item
// instead of the table's 4180), yet a table damaged since it was sealed
// still stops the run, as it stops every restore of the chain.
#pragma once

#include <future>
#include <optional>

#include "../platform/platform.h"

namespace pellum {

class CTableSealCheck {
 public:
  CTableSealCheck() = default;
  // Waits for a check still under way.
  ~CTableSealCheck();
  CTableSealCheck(const CTableSealCheck&) = delete;
  CTableSealCheck& operator=(const CTableSealCheck&) = delete;

  // Starts checking setPath's table and trailer against its seal, when the
  // set has an index beside it (without one the table is read, and checked,
  // anyway). Nothing happens for a set checked before.
  void Start(const WString& setPath);
  // The verdict for setPath, checked here and now when it was not started:
  // false with R44 + the set's path + what is wrong when the table or
  // trailer does not match the seal. A set that cannot be opened, or has no
  // seal, counts as sound here (its reader tells what is wrong with it).
  bool Verdict(const WString& setPath, WString& errorText);

 private:
  WString m_path;
  std::future<WString> m_pending;        // the damage text, empty when sound
  std::optional<WString> m_damage;       // the verdict once taken
};

}  // namespace pellum
