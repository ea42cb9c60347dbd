#include "operate/dryRun.h"

#include <fmt/format.h>

#include "crmlink/recordWriter.h"
#include "platform/log.h"
#include "vars.h"

namespace tallybridge {

namespace log = platform::log;

DryRun DryRun::start(const std::string& planFile) {
  auto output = PlanOutput::open(planFile);
  if (!output) log::fatalf("--dry-run: cannot write the plan to {}: {}", planFile, output.error().text());
  return DryRun(std::move(output).value());
}

void DryRun::planTheWrites() {
  plan_ = std::make_shared<WritePlan>(SalesforceWriter->batchShape());
  SalesforceWriter = plan_;
}

bool DryRun::finish(const Counters& tenants, const Counters& storages) const {
  for (const auto& [object, counters] : {std::pair{"Veeam_Software__c", tenants},
                                         std::pair{"Asset_Cloud_Backup_Storage__c", storages}}) {
    // Unchanged records are counted only when the run skips them.
    const std::string unchanged = SkipUnchanged ? fmt::format(", unchanged {}", counters.unchanged) : "";
    log::infof("dry run: {}: would create {}, would update {}{}, skipped {}", object, counters.created,
               counters.updated, unchanged, counters.skipped);
  }
  if (auto error = output_.write(plan_->jsonLines())) {
    log::errorf("--dry-run: cannot write the plan to {}: {}", output_.shownName(), error.text());
    return false;
  }
  log::infof("dry run: nothing was written to Salesforce and nothing posted to Teams; the plan is in {}",
             output_.shownName());
  return true;
}

}  // namespace tallybridge
