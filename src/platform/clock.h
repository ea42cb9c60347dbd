// A moment read from both clocks: the wall clock for dates shown to people, the
// steady clock for elapsed times that changes of the wall clock must not touch.
#pragma once

#include <chrono>

namespace platform {

struct Instant {
  std::chrono::system_clock::time_point wall;
  std::chrono::steady_clock::time_point steady;

  static Instant now() { return {std::chrono::system_clock::now(), std::chrono::steady_clock::now()}; }
  // Elapsed time from `earlier` to this moment, on the steady clock.
  std::chrono::nanoseconds since(const Instant& earlier) const { return steady - earlier.steady; }
};

}  // namespace platform
