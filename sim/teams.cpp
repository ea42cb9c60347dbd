#include "teams.h"

namespace sim {

TeamsService::TeamsService(Listener& listener, std::string path) : listener_(listener), path_(std::move(path)) {
  listener_.routes().Post(path_, [this](const httplib::Request&, httplib::Response& response) {
    std::lock_guard lock(mutex_);
    response.status = status_;
    response.set_content(body_, "text/plain; charset=utf-8");
  });
}

std::string TeamsService::webhookUrl() const { return listener_.url() + path_; }

void TeamsService::answerWith(int status, std::string body) {
  std::lock_guard lock(mutex_);
  status_ = status;
  body_ = std::move(body);
}

std::vector<std::string> TeamsService::posts() const {
  std::vector<std::string> bodies;
  for (const auto& request : listener_.requests()) {
    if (request.method == "POST" && request.path == path_) bodies.push_back(request.body);
  }
  return bodies;
}

}  // namespace sim
