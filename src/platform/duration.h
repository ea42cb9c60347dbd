// The compact duration form (0s, 850ms, 1.5ms, 42s, 1m0s, 1h0m3s, 2m5.25s, -1.5s)
// and rounding to a unit with halves away from zero.
#pragma once

#include <chrono>
#include <string>

namespace platform {

std::string formatDuration(std::chrono::nanoseconds d);
std::chrono::nanoseconds roundDuration(std::chrono::nanoseconds d, std::chrono::nanoseconds unit);

}  // namespace platform
