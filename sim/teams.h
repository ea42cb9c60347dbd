// The Teams webhook of the simulator. As a connector-style incoming webhook it
// answers 200 with the body "1"; another answer can be set. Posts are recorded by
// the listener it serves on.
#pragma once

#include <mutex>
#include <string>

#include "listener.h"

namespace sim {

class TeamsService {
 public:
  // Serves the webhook at `path` (which stands for the secret part of a real address).
  TeamsService(Listener& listener, std::string path);

  std::string webhookUrl() const;
  const std::string& path() const { return path_; }
  // Answer given to every post from now on.
  void answerWith(int status, std::string body);
  // Bodies of the posts received, in order.
  std::vector<std::string> posts() const;

 private:
  Listener& listener_;
  std::string path_;
  mutable std::mutex mutex_;
  int status_ = 200;
  std::string body_ = "1";
};

}  // namespace sim
