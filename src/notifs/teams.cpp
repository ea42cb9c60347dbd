#include "notifs/teams.h"

#include "platform/http.h"
#include "platform/json.h"
#include "platform/limits.h"
#include "platform/plainlog.h"
#include "platform/url.h"

namespace notifs {

std::string shownAddress(const std::string& webhook) {
  return platform::url::schemeAndHost(webhook).value_or("(invalid address)");
}

WebhookAnswer postToWebhook(const nlohmann::ordered_json& document, const std::string& webhook) {
  auto body = platform::json::compact(document);
  if (!body) platform::plainlog::fatalln(body.error().text());

  platform::http::Request request;
  request.method = "POST";
  request.url = webhook;
  request.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  request.body = std::move(body).value();
  request.timeout = platform::limits().teamsPost;
  auto response = platform::http::send(request);

  using platform::http::Failure;
  if (response.failure == Failure::InvalidRequest || response.failure == Failure::Transport ||
      response.failure == Failure::TimeoutAwaitingHeaders) {
    platform::plainlog::fatalln(fmt::format("Post \"{}\": {}", shownAddress(webhook), response.errorText));
  }
  // A body cut short is used as far as it was read.
  if (response.status < 200 || response.status > 299) {
    platform::plainlog::printf("Erreur pour la requete POST vers '{}' code de retour HTTP : {}\n",
                               shownAddress(webhook), response.status);
    platform::plainlog::writeLine(response.body);
  }
  return {response.status, std::move(response.body)};
}

bool postTeamsMessage(const msftTeamsMessage& message, const std::string& webhook) {
  nlohmann::ordered_json document;
  document["title"] = message.Title;
  document["text"] = message.Text;
  return postToWebhook(document, webhook).body == "1";
}

}  // namespace notifs
