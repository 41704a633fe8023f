// The stop predicate a run hands to the work below it (the stream codec,
// the walks): asked between pieces of work, true means stop. An empty one
// never stops.
#pragma once

#include <functional>

namespace pellum {

using StopCheck = std::function<bool()>;

}  // namespace pellum
