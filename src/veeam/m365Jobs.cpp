/*
 * Reads the Microsoft 365 backup jobs with their schedules and finds the job of an organisation.
 * The field tables nest: a job's table refers to its SchedulePolicy, whose table refers to two
 * WindowSettings. GetM365Jobs hands the path, decoder and messages to pagedRead, and GetJob then
 * searches the collection in memory.
 */
#include "veeam/m365Jobs.h"

#include "veeam/pagedRead.h"

namespace veeam {

using decode::field;

const decode::Table<WindowSettings>& WindowSettings::fields() {
  using R = WindowSettings;
  static const auto table =
      decode::table<R>(field("backupWindow", &R::BackupWindow), field("minuteOffset", &R::MinuteOffset));
  return table;
}

const decode::Table<SchedulePolicy>& SchedulePolicy::fields() {
  using R = SchedulePolicy;
  // "backupWindowSettings" and "periodicallyWindowSettings" have the same type, so a key added to
  // the WindowSettings table applies to both.
  static const auto table = decode::table<R>(
      field("schedulePolicyType", &R::SchedulePolicyType), field("periodicallyEvery", &R::PeriodicallyEvery),
      field("dailyType", &R::DailyType), field("scheduleEnabled", &R::ScheduleEnabled),
      field("backupWindowEnabled", &R::BackupWindowEnabled),
      field("backupWindowSettings", &R::BackupWindowSettings),
      field("periodicallyWindowSettings", &R::PeriodicallyWindowSettings),
      field("periodicallyWindowEnabled", &R::PeriodicallyWindowEnabled),
      field("periodicallyOffsetMinutes", &R::PeriodicallyOffsetMinutes), field("dailyTime", &R::DailyTime),
      field("retryEnabled", &R::RetryEnabled), field("retryNumber", &R::RetryNumber),
      field("retryWaitInterval", &R::RetryWaitInterval));
  return table;
}

const decode::Table<M365Job>& M365Job::fields() {
  using R = M365Job;
  static const auto table = decode::table<R>(
      field("instanceUid", &R::InstanceUID), field("name", &R::Name), field("description", &R::Description),
      field("repositoryUid", &R::RepositoryUID), field("repositoryName", &R::RepositoryName),
      field("vb365OrganizationUid", &R::Vb365OrganizationUID),
      field("vspcOrganizationUid", &R::VspcOrganizationUID),
      field("vspcOrganizationName", &R::VspcOrganizationName), field("vb365ServerUid", &R::Vb365ServerUID),
      field("vb365ServerName", &R::Vb365ServerName), field("lastRun", &R::LastRun), field("nextRun", &R::NextRun),
      field("isEnabled", &R::IsEnabled), field("isCopyJobAvailable", &R::IsCopyJobAvailable),
      field("backupType", &R::BackupType), field("lastStatus", &R::LastStatus),
      field("lastStatusDetails", &R::LastStatusDetails), field("selectedItems", &R::SelectedItems),
      field("excludedItems", &R::ExcludedItems), field("schedulePolicy", &R::SchedulePolicy));
  return table;
}

// Matches Vb365OrganizationUID, not VspcOrganizationUID; the two are separate members filled from
// separate keys, so the caller must pass the former.
M365Job M365Jobs::GetJob(const std::string& organizationUUID) const {
  for (const auto& job : Data) {
    // With several jobs for one organisation the order of Data decides: if the second and fourth
    // match, the second is returned and the fourth is never looked at.
    if (job.Vb365OrganizationUID == organizationUUID) return job;
  }
  // The zero record has IsEnabled false, so a caller that reads only that flag cannot tell a
  // missing job from a disabled one; InstanceUID is empty here.
  return M365Job{};
}

decode::Decoded<M365Jobs> unmarshalM365Jobs(const std::string& body) { return decode::fromBody<M365Jobs>(body); }

M365Jobs GetM365Jobs() {
  // The first message takes the error's text. The second takes the announced total, then the
  // number received, in that order, as logCountMismatch passes them.
  return pagedRead<M365Jobs>("infrastructure/vb365Servers/organizations/jobs/backup", unmarshalM365Jobs,
                             {"Error when unmarshaling M365Jobs : {}",
                              "M365Jobs: Total number of jobs is {}, but only {} are returned by API"});
}

}  // namespace veeam
