#include "veeam/getRequest.h"

#include <thread>

#include "platform/duration.h"
#include "platform/http.h"
#include "platform/log.h"

namespace veeam {

std::string URL;
std::string TokenBearer;
std::string ClientVersion;
int retries = 0;

void addClientVersion(std::vector<platform::http::Header>& headers) {
  if (!ClientVersion.empty()) headers.push_back({"x-client-version", ClientVersion});
}

Timing& timing() {
  static Timing values;
  return values;
}

namespace {

std::string limitText() { return platform::formatDuration(timing().requestLimit); }
std::string waitText() { return platform::formatDuration(timing().retryWait); }

// Counts the retry, waits, then repeats exactly the same relative address.
std::string retry(const std::string& relative) {
  ++retries;
  std::this_thread::sleep_for(timing().retryWait);
  return getRequest(relative);
}

}  // namespace

std::string getRequest(const std::string& path, const std::optional<platform::url::Values>& params) {
  namespace log = platform::log;
  namespace http = platform::http;

  if (retries > maxRetries) log::fatalf("Max retries reached: {}", maxRetries);

  const std::string relative = params ? path + "?" + platform::url::encode(*params) : path;
  const std::string full = URL + relative;

  http::Request request;
  request.method = "GET";
  request.url = full;
  request.timeout = timing().requestLimit;
  request.headers = {{"Accept", "application/json"},
                     {"Content-Type", "application/json"},
                     {"Authorization", "Bearer " + TokenBearer}};
  addClientVersion(request.headers);

  http::Response response = http::send(request);
  switch (response.failure) {
    case http::Failure::InvalidRequest:
      log::errorf("Error when creating GET request with url :'{}'\nerror returned : {}", full, response.errorText);
      return {};
    case http::Failure::TimeoutAwaitingHeaders:
      log::errorf("GET request to '{}' timeout ({}), retrying in {}...", relative, limitText(), waitText());
      return retry(relative);
    case http::Failure::Transport:
      log::fatalf("Error when sending GET request to '{}' with error : {}", full, response.errorText);
    case http::Failure::None:
    case http::Failure::BodyRead:
      break;
  }

  if (response.status == 202) {
    log::warnf("Empty response (status:{}) receive from '{}', retrying in {}...", response.status, relative,
               waitText());
    return retry(relative);
  }
  if (response.status == 520) {
    log::errorf("Error status code '{}' recieve from '{}', retrying in {}...", response.status, relative, waitText());
    return retry(relative);
  }
  if (response.status >= 400) {
    log::errorf("Error status code '{}' recieve from '{}':\n{}", response.status, relative, response.body);
    return {};
  }
  if (response.failure == http::Failure::BodyRead) {
    log::errorf("Error reading Body from {} error : {}", relative, response.errorText);
  }
  return std::move(response.body);
}

}  // namespace veeam
