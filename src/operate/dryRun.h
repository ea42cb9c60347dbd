// The dry run: sign-ins, reads and matching as a run does them, but the pass's
// writes go into a plan instead of Salesforce. At the end the run's outcome lines
// are logged in the conditional, with the orphaned records when they are
// reported, and the plan written to the file named on the command line, or to
// standard output.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "usage.h"
#include "operate/orphans.h"
#include "operate/writePlan.h"

namespace tallybridge {

class DryRun {
 public:
  // Opens the plan's file: a file that cannot be written ends the process before
  // any sign-in.
  static DryRun start(const std::string& planFile);

  // Once start-up has chosen the run's writer: the plan takes its place, with
  // its batch shape, so the pass gathers its batches as the run would.
  void planTheWrites();

  // Logs what each object would get and the calls it would take, reports the
  // orphaned records when asked (they join the plan), and writes the plan.
  void finish(const Counters& tenants, const Counters& storages,
              const std::optional<std::vector<OrphanRecord>>& orphans) const;

 private:
  DryRun(int planFd, std::string planFile) : planFd_(planFd), planFile_(std::move(planFile)) {}
  int planFd_;
  std::string planFile_;
  std::shared_ptr<WritePlan> plan_;
};

}  // namespace tallybridge
