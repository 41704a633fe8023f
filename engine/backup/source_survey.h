// The survey of one source on two threads: the size pass of a full backup
// and the scan of an incremental or differential one.
//
// The items found are exactly those of a CWalkCursor survey of the source
// (the same rules: the source followed, links inside never, excluded items
// left out and excluded folders never opened, a folder that cannot be
// listed or was swapped since it was listed adds nothing), but each folder
// is listed by whichever thread is free, so the order of the items is kept
// only within one folder's listing. Each thread hands what it finds to a
// sink of its own; the callers sum or sort.
#pragma once

#include "../platform/platform.h"
#include "walk_cursor.h"
#include "walk_exclusions.h"

namespace pellum {

class CSurveySink {
 public:
  virtual ~CSurveySink() = default;
  // One item found (the source itself among them); the step is the sink's
  // to take apart.
  virtual void Take(WalkStep& step) = 0;
};

// Surveys `source`: the calling thread's items go to `first`, those of a
// second thread to `second`. Without `second`, or when no thread can be
// started, the calling thread lists every folder itself. An exception on
// either thread ends the survey and is thrown here.
void SurveySource(const WString& source, const CWalkExclusions* exclusions, CSurveySink& first,
                  CSurveySink* second = nullptr);

}  // namespace pellum
