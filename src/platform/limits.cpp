#include "platform/limits.h"

namespace platform {

Limits& limits() {
  static Limits values;
  return values;
}

}  // namespace platform
