// Local wall-clock time written with a strftime pattern, for the log prefixes.
#pragma once

#include <ctime>
#include <string>

namespace platform {

std::string formatLocalTime(std::time_t when, const char* pattern);

}  // namespace platform
