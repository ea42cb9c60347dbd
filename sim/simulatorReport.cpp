/*
 * Presents what the simulator received and holds in two forms: a JSON report for programs and a
 * plain text for people. simulatorReport copies the listeners' recorded requests, takes the
 * earliest as its time origin, and groups them under the labels requestKind gives, with counts and
 * timings. simulatorSummary prints the stored records as aligned tables, then each Teams post
 * reduced to readable text.
 */
#include "simulatorReport.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <vector>

namespace sim {

// Strips what varies between requests of one sort, so that they are counted under one label: a
// PATCH to ".../sobjects/Veeam_Software__c/<id>" becomes "PATCH sobjects/Veeam_Software__c". A
// listener that is neither console nor salesforce is labelled as a webhook.
std::string requestKind(const std::string& listener, const RecordedRequest& request) {
  std::string path = request.path;
  if (listener == "console") {
    static const std::regex repositories("^/api/v3/infrastructure/vb365Servers/[^/]+/backupRepositories$");
    if (std::regex_match(path, repositories)) return request.method + " infrastructure/vb365Servers/{id}/backupRepositories";
    if (path.rfind("/api/v3/", 0) == 0) path = path.substr(8);
    return request.method + " " + path;
  }
  if (listener == "salesforce") {
    if (path.find("/services/Soap/") == 0) return request.method + " login";
    if (path.find("/query") != std::string::npos) return request.method + " query";
    // Named with its object, so that tenant and storage writes can be told apart;
    // a collection call with the object of its first record.
    if (path.find("/composite/sobjects") != std::string::npos) {
      // Parsing without exceptions gives a discarded value for a bad body. That is not an object,
      // so the label ends in "?".
      const auto body = nlohmann::json::parse(request.body, nullptr, false);
      std::string object = "?";
      if (body.is_object() && body.contains("records") && body["records"].is_array() && !body["records"].empty()) {
        const auto& first = body["records"][0];
        if (first.is_object() && first.contains("attributes") && first["attributes"].is_object()) {
          object = first["attributes"].value("type", object);
        }
      }
      return request.method + " composite/sobjects/" + object;
    }
    // Looked for after the composite test, because a composite path can contain "/sobjects/" as
    // well. The 10 below is the length of that text; when no slash follows the object name, the
    // rest of the path is taken whole.
    const auto sobjects = path.find("/sobjects/");
    if (sobjects != std::string::npos) {
      const std::string object = path.substr(sobjects + 10);
      return request.method + " sobjects/" + object.substr(0, object.find('/'));
    }
    return request.method + " " + path;
  }
  return request.method + " webhook";
}

nlohmann::ordered_json simulatorReport(Simulator& simulator) {
  const std::vector<Listener*> listeners = {&simulator.consoleListener(), &simulator.salesforceListener(),
                                            &simulator.teamsListener()};
  std::vector<std::vector<RecordedRequest>> received;
  // One origin for all listeners makes their timelines comparable. It stays empty only when no
  // request was received, and then sinceOrigin is never called.
  std::optional<std::chrono::steady_clock::time_point> origin;
  for (Listener* listener : listeners) {
    received.push_back(listener->requests());
    for (const auto& request : received.back()) {
      if (!origin || request.received < *origin) origin = request.received;
    }
  }
  // Milliseconds since the first request any peer received.
  const auto sinceOrigin = [&](std::chrono::steady_clock::time_point at) {
    return std::chrono::duration<double, std::milli>(at - *origin).count();
  };

  nlohmann::ordered_json report;
  for (std::size_t i = 0; i < listeners.size(); ++i) {
    Listener* listener = listeners[i];
    nlohmann::ordered_json peer;
    peer["connections"] = listener->connectionsOpened();
    nlohmann::ordered_json kinds = nlohmann::ordered_json::object();
    nlohmann::ordered_json timeline = nlohmann::ordered_json::object();
    nlohmann::ordered_json collectionRecords = nlohmann::ordered_json::object();
    for (const auto& request : received[i]) {
      const auto kind = requestKind(listener->name(), request);
      kinds[kind] = kinds.value(kind, 0) + 1;
      if (kind.find(" composite/sobjects/") != std::string::npos) {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        // A body that does not parse or has no records array adds 0, so its label still appears in
        // collectionRecords.
        const auto carried = body.is_object() && body.contains("records") && body["records"].is_array()
                                 ? static_cast<long long>(body["records"].size())
                                 : 0LL;
        collectionRecords[kind] = collectionRecords.value(kind, 0LL) + carried;
      }
      const double first = sinceOrigin(request.received);
      const double last = sinceOrigin(request.answered);
      auto& span = timeline[kind];
      // The first request of a kind opens the span and later ones widen it, while handlingMs adds
      // up. Requests at 0 to 10 ms and 5 to 15 ms give a span of 15 ms but a handlingMs of 20, so
      // overlapping requests can push it past the span.
      if (span.is_null()) span = {{"firstReceivedMs", first}, {"lastAnsweredMs", last}, {"handlingMs", 0.0}};
      span["firstReceivedMs"] = std::min(span["firstReceivedMs"].get<double>(), first);
      span["lastAnsweredMs"] = std::max(span["lastAnsweredMs"].get<double>(), last);
      // Injected latency included; what is beyond it is the simulator's own time.
      span["handlingMs"] = span["handlingMs"].get<double>() + (last - first);
    }
    peer["requests"] = kinds;
    peer["timeline"] = timeline;
    if (!collectionRecords.empty()) peer["collectionRecords"] = collectionRecords;
    report[listener->name()] = peer;
  }
  // Added after the loop, which assigns each listener's entry whole and would overwrite these
  // keys.
  report["salesforce"]["maxWritesInFlight"] = simulator.salesforce().maxWritesInFlight();
  report["salesforce"]["records"] = {
      {"Veeam_Software__c", simulator.salesforce().records().count("Veeam_Software__c")},
      {"Asset_Cloud_Backup_Storage__c", simulator.salesforce().records().count("Asset_Cloud_Backup_Storage__c")}};
  report["teams"]["posts"] = simulator.teams().posts();
  return report;
}

}  // namespace sim

namespace sim {

namespace {

// A missing field and a null one both show as blank. Strings appear without quotes, other values
// as their JSON text, such as 17.5 or true.
std::string cell(const nlohmann::json& record, const std::string& field) {
  if (!record.contains(field) || record[field].is_null()) return "";
  return record[field].is_string() ? record[field].get<std::string>() : record[field].dump();
}

// Measures every cell before writing, so the padding count cannot go below the two-space gap.
// Under an 18-character id, the heading "Id" is followed by 18 - 2 + 2 = 18 spaces.
void table(std::string& out, const std::vector<nlohmann::json>& records, const std::vector<std::string>& fields) {
  std::vector<std::size_t> widths;
  for (const auto& field : fields) widths.push_back(field.size());
  for (const auto& record : records) {
    for (std::size_t i = 0; i < fields.size(); ++i) widths[i] = std::max(widths[i], cell(record, fields[i]).size());
  }
  auto row = [&](auto valueOf) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string value = valueOf(i);
      out += value + std::string(widths[i] - value.size() + 2, ' ');
    }
    out += "\n";
  };
  row([&](std::size_t i) { return fields[i]; });
  for (const auto& record : records) row([&](std::size_t i) { return cell(record, fields[i]); });
}

// A card as a person sees it in the channel: the title, then one "label : value" per fact.
std::string adaptiveCardText(const nlohmann::json& card) {
  std::string out;
  // Elements of other types add nothing to the text, and a missing key reads as empty.
  for (const auto& element : card.value("body", nlohmann::json::array())) {
    if (element.value("type", "") == "TextBlock") out += "# " + element.value("text", "") + "\n";
    if (element.value("type", "") == "FactSet") {
      for (const auto& fact : element.value("facts", nlohmann::json::array())) {
        out += fact.value("title", "") + " : " + fact.value("value", "") + "\n";
      }
    }
  }
  return out;
}

}  // namespace

std::string simulatorSummary(Simulator& simulator) {
  std::string out;
  const auto& records = simulator.salesforce().records();
  const auto tenants = records.all("Veeam_Software__c");
  out += "Veeam_Software__c: " + std::to_string(tenants.size()) + " records\n";
  // The names must match the stored keys exactly, case included, since cell leaves blank what it
  // does not find.
  table(out, tenants,
        {"Id", "Name", "ExternalId__c", "Nom_dans_Veeam__c", "Console_Source__c", "Quantite__c", "Edition_Veeam__c",
         "Points_Veeam__c", "Managed_by_Customer__c", "Microsoft_Exchange_Online__c",
         "Microsoft_Sharepoint_Online__c", "Microsoft_Teams_Online__c"});
  const auto storages = records.all("Asset_Cloud_Backup_Storage__c");
  out += "\nAsset_Cloud_Backup_Storage__c: " + std::to_string(storages.size()) + " records\n";
  table(out, storages, {"Id", "Name", "ExternalID__c", "Nom_dans_Veeam__c", "Console_Source__c", "Octets_utilise_s__c"});
  const auto posts = simulator.teams().posts();
  out += "\nTeams: " + std::to_string(posts.size()) + " summaries received\n";
  for (const auto& post : posts) {
    const auto message = nlohmann::json::parse(post, nullptr, false);
    // A post that is not a JSON object is shown as it was received, so nothing is lost from the
    // summary.
    if (message.is_discarded() || !message.is_object()) {
      out += post + "\n\n";
      continue;
    }
    // Tested before the attachments are indexed, because [] on a const JSON value requires the key
    // to exist.
    if (sim::TeamsService::isAdaptiveCardEnvelope(message)) {
      out += adaptiveCardText(message["attachments"][0]["content"]) + "\n";
      continue;
    }
    // The card's markup, read as a person would see it in the channel.
    std::string text = message.value("text", std::string());
    // Turns "<b>Total</b></br>3" into "Total" and "3" on two lines. The second pattern takes out
    // bold and italic tags only; other markup stays visible.
    text = std::regex_replace(text, std::regex("</br>"), "\n");
    text = std::regex_replace(text, std::regex("</?[bi]>"), "");
    out += "# " + message.value("title", std::string()) + "\n" + text + "\n\n";
  }
  return out;
}

}  // namespace sim
