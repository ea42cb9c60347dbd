#include "platform/processEnd.h"

#include <unistd.h>

#include <atomic>

namespace platform::processEnd {

namespace {

std::atomic<Hook> installed{nullptr};
std::atomic<bool> taken{false};
thread_local bool endingHere = false;
thread_local bool hookStarted = false;

[[noreturn]] void waitForTheEnd() {
  for (;;) ::pause();
}

}  // namespace

void install(Hook hook) { installed.store(hook); }

void enter() {
  if (endingHere || installed.load() == nullptr) return;
  if (taken.exchange(true)) waitForTheEnd();
  endingHere = true;
}

void runHook(std::string_view firstFatal) {
  const Hook hook = installed.load();
  if (hook == nullptr || !endingHere || hookStarted) return;
  hookStarted = true;
  hook(firstFatal);
}

}  // namespace platform::processEnd
