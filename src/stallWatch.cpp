#include "stallWatch.h"

#include <algorithm>

namespace tallybridge {

void StallWatch::observe(const std::vector<PushOutcome>& batch) {
  if (batch.empty()) return;
  const bool allTimedOut =
      std::all_of(batch.begin(), batch.end(), [](PushOutcome outcome) { return outcome == TimedOut; });
  inARow_ = allTimedOut ? inARow_ + 1 : 0;
}

StallWatch& orgStall() {
  static StallWatch watch;
  return watch;
}

}  // namespace tallybridge
