#include "operate/dryRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "crmlink/apiCalls.h"
#include "crmlink/recordWriter.h"
#include "operate/runOutcome.h"
#include "platform/fdwrite.h"
#include "platform/log.h"
#include "vars.h"

namespace tallybridge {

namespace log = platform::log;

DryRun DryRun::start(const std::string& planFile) {
  int fd = STDOUT_FILENO;
  if (!planFile.empty()) {
    fd = ::open(planFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) log::fatalf("--dry-run: cannot write the plan to {}: {}", planFile, std::strerror(errno));
  }
  return DryRun(fd, planFile);
}

void DryRun::planTheWrites() {
  plan_ = std::make_shared<WritePlan>(SalesforceWriter->batchShape());
  SalesforceWriter = plan_;
}

void DryRun::finish(const Counters& tenants, const Counters& storages,
                    const std::optional<std::vector<OrphanRecord>>& orphans) const {
  crmlink::ApiCallCounts calls = crmlink::apiCalls().counts();
  calls.writes = plan_->writeCalls();
  logOutcome(tenants, storages, calls, Tense::Planned);
  if (orphans) {
    reportOrphans(*orphans);
    for (const OrphanRecord& orphan : *orphans) plan_->addUntouched(orphanPlanRow(orphan));
  }
  platform::writeAll(planFd_, plan_->jsonLines());
  if (planFd_ != STDOUT_FILENO) ::close(planFd_);
  log::infof("dry run: nothing was written to Salesforce and nothing posted to Teams; the plan is in {}",
             planFile_.empty() ? "standard output" : planFile_);
}

}  // namespace tallybridge
