// An organisation that stops answering stops the pass: once the writes of
// kStalledBatchesToStop batches in a row (a collection call is one batch) all
// ran out of time, nothing more is sent and the run ends, instead of holding
// every remaining write to its time limit.
#pragma once

#include <vector>

#include "usage.h"

namespace tallybridge {

inline constexpr int kStalledBatchesToStop = 3;

// Used by the thread that runs the passes, one batch after the other.
class StallWatch {
 public:
  // The outcomes of a batch that came back; an empty batch changes nothing.
  void observe(const std::vector<PushOutcome>& batch);
  bool stalled() const { return inARow_ >= kStalledBatchesToStop; }

 private:
  int inARow_ = 0;
};

// The run's watch, shared by its two passes.
StallWatch& orgStall();

}  // namespace tallybridge
