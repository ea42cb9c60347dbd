#include "platform/plainlog.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/fdwrite.h"
#include "platform/localtime.h"

namespace platform::plainlog {

namespace {

std::mutex outputLock;

void emit(std::string_view message) {
  std::string line = formatLocalTime(std::time(nullptr), "%Y/%m/%d %H:%M:%S ");
  line += message;
  if (line.back() != '\n') line += '\n';
  writeAll(STDERR_FILENO, line);
}

}  // namespace

void writeLine(std::string_view message) {
  std::lock_guard<std::mutex> guard(outputLock);
  emit(message);
}

void fatalLine(std::string_view message) {
  // Held until the process is gone: the fatal line is the last one written.
  outputLock.lock();
  emit(message);
  std::_Exit(1);
}

}  // namespace platform::plainlog
