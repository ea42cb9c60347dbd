// The Teams webhook of the simulator. As a connector-style incoming webhook (the
// default) it answers 200 with the body "1", or another answer set by the test.
// As a workflow webhook it takes Adaptive Cards only: 202 with an empty body to a
// card envelope, 400 to anything else. Posts are recorded by the listener it
// serves on; accepted cards are kept here too.
#pragma once

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

#include "listener.h"

namespace sim {

enum class TeamsMode { Connector, Workflow };

class TeamsService {
 public:
  // Serves the webhook at `path` (which stands for the secret part of a real address).
  TeamsService(Listener& listener, std::string path, TeamsMode mode = TeamsMode::Connector);

  std::string webhookUrl() const;
  const std::string& path() const { return path_; }
  TeamsMode mode() const { return mode_; }
  // Answer given by a connector webhook to every post from now on; a workflow
  // webhook always answers by its own rule (use the listener's faults to change it).
  void answerWith(int status, std::string body);
  // Bodies of the posts received, in order.
  std::vector<std::string> posts() const;
  // The "content" of every card a workflow webhook accepted, in order.
  std::vector<nlohmann::json> cards() const;

  // True when `body` is a message envelope whose first attachment is an Adaptive Card.
  static bool isAdaptiveCardEnvelope(const nlohmann::json& body);

 private:
  Listener& listener_;
  std::string path_;
  TeamsMode mode_;
  mutable std::mutex mutex_;
  int status_ = 200;
  std::string body_ = "1";
  std::vector<nlohmann::json> cards_;
};

}  // namespace sim
