// Several consoles on one host, as the template unit runs them: one settings
// file and one metrics file per instance, the runs at the same time, two
// consoles writing to one organisation without their records colliding.
#include <fstream>
#include <set>
#include <sstream>

#include "fixture.h"
#include "sim/scratchFolder.h"

namespace e2e {
namespace {

using sim::contentOf;

using ::testing::HasSubstr;
using nlohmann::json;

class Instances : public EndToEnd {
 protected:
  sim::SimulatorOptions simulatorOptions() override {
    auto options = EndToEnd::simulatorOptions();
    west_ = sim::generateConsole(6, 21);
    options.consoleData = west_.data;
    return options;
  }
  static void writeSettings(const std::filesystem::path& path, const std::map<std::string, std::string>& settings) {
    std::ofstream file(path);
    for (const auto& [name, value] : settings) file << name << "='" << value << "'\n";
  }
  sim::GeneratedConsole west_;
};

TEST_F(Instances, TwoConsolesRunSideBySideIntoOneOrganisationEachWithItsOwnFiles) {
  // The second console, with customers of its own.
  sim::GeneratedConsole eastConsole = sim::generateConsole(4, 22);
  sim::SimulatorOptions eastOptions;
  eastOptions.folder = (folder_ / "east-sim").string();
  eastOptions.consoleData = eastConsole.data;
  sim::Simulator east(eastOptions);

  // Each peer is trusted through one bundle of both throw-away CAs.
  const auto bundle = folder_ / "ca-bundle.pem";
  std::ofstream(bundle) << contentOf(simulator().tls().caFile()) << contentOf(east.tls().caFile());

  auto westSettings = simulator().clientEnvironment();
  westSettings["SSL_CERT_FILE"] = bundle.string();
  westSettings["METRICS_FILE"] = (folder_ / "west.prom").string();
  auto eastSettings = westSettings;  // the same organisation and webhook
  for (const char* name : {"VEEAMVAC_API_URL", "VEEAMVAC_API_USER", "VEEAMVAC_API_PASSWORD"}) {
    eastSettings[name] = east.clientEnvironment().at(name);
  }
  eastSettings["METRICS_FILE"] = (folder_ / "east.prom").string();
  writeSettings(folder_ / "west.env", westSettings);
  writeSettings(folder_ / "east.env", eastSettings);

  // What the unit gives each instance: its own state folder and its name.
  std::map<std::string, std::unique_ptr<StartedProgram>> started;
  for (const char* instance : {"west", "east"}) {
    const auto stateFolder = folder_ / instance;
    std::filesystem::create_directories(stateFolder);
    const std::map<std::string, std::string> environment = {
        {"PATH", "/usr/bin:/bin"}, {"TZ", "UTC"}, {"TALLYBRIDGE_INSTANCE", instance}};
    started[instance] = std::make_unique<StartedProgram>(
        TALLYBRIDGE_BINARY, environment, stateFolder.string(),
        std::vector<std::string>{"--env-file", (folder_ / (std::string(instance) + ".env")).string()});
  }
  for (auto& [instance, program] : started) {
    const ProcessResult result = program->finish();
    EXPECT_EQ(result.exitStatus, 0) << instance << "\n" << result.out << result.err;
  }

  // Every customer of both consoles has its own licence record, once.
  std::set<std::string> expected;
  for (const auto* console : {&west_, &eastConsole}) {
    for (const auto& customer : console->customers) EXPECT_TRUE(expected.insert(customer.externalId).second);
  }
  std::multiset<std::string> held;
  for (const auto& record : simulator().salesforce().records().all("Veeam_Software__c")) {
    held.insert(record.value("ExternalID__c", record.value("ExternalId__c", "")));
  }
  EXPECT_EQ(held, std::multiset<std::string>(expected.begin(), expected.end()));
  EXPECT_EQ(simulator().teams().posts().size(), 2u);

  // Each instance's metrics in its own file, under its own label, counting its own records.
  for (const auto& [instance, console] :
       {std::pair{std::string("west"), &west_}, std::pair{std::string("east"), &eastConsole}}) {
    const std::string text = contentOf(folder_ / (instance + ".prom"));
    const std::string label = "{instance=\"" + instance + "\"";
    EXPECT_THAT(text, HasSubstr("tallybridge_last_run_success" + label + "} 1\n")) << text;
    EXPECT_THAT(text, HasSubstr("tallybridge_records" + label + ",object=\"Veeam_Software__c\",outcome=\"created\"} " +
                                std::to_string(console->customers.size()) + "\n"))
        << text;
  }
}

}  // namespace
}  // namespace e2e
