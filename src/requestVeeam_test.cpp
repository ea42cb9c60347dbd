#include "requestVeeam.h"

#include <gtest/gtest.h>

#include "veeam/backupRessources.h"
#include "veeam/m365BackupRepositories.h"
#include "veeam/m365Jobs.h"

namespace tallybridge {
namespace {

veeam::M365Job job(std::string instance, std::string name, std::string organization) {
  veeam::M365Job record;
  record.InstanceUID = std::move(instance);
  record.Name = std::move(name);
  record.Vb365OrganizationUID = std::move(organization);
  return record;
}

veeam::M365BackupRepository repository(std::string instance, std::string name, std::int64_t used) {
  veeam::M365BackupRepository record;
  record.InstanceUID = std::move(instance);
  record.Name = std::move(name);
  record.UsedSpaceBytes = used;
  return record;
}

veeam::BackupRessource resource(std::string company, std::int64_t used) {
  veeam::BackupRessource record;
  record.CompanyUid = std::move(company);
  record.UsedStorageQuota = used;
  return record;
}

// The indexes that assembly builds must answer exactly as the scans in list order.
TEST(FirstMatchIndex, AgreesWithTheRecordScansForRepeatedAndMissingKeys) {
  veeam::M365Jobs jobs;
  jobs.Data = {job("j1", "first", "org"), job("j2", "second", "org"), job("j3", "other", "ORG")};
  const FirstMatchIndex<veeam::M365Job> jobIndex(jobs.Data, &veeam::M365Job::Vb365OrganizationUID);
  for (const std::string key : {"org", "ORG", "missing", ""}) {
    EXPECT_EQ(jobIndex.find(key).InstanceUID, jobs.GetJob(key).InstanceUID) << key;
  }
  EXPECT_EQ(jobIndex.find("org").Name, "first");

  veeam::M365BackupRepositories repositories;
  repositories.Data = {repository("r", "one", 1), repository("r", "two", 2)};
  const FirstMatchIndex<veeam::M365BackupRepository> repositoryIndex(repositories.Data,
                                                                     &veeam::M365BackupRepository::InstanceUID);
  EXPECT_EQ(repositoryIndex.find("r").UsedSpaceBytes, repositories.GetBackupRepository("r").UsedSpaceBytes);
  EXPECT_EQ(repositoryIndex.find("r").Name, "one");
  EXPECT_EQ(repositoryIndex.findPointer("x"), nullptr);
  EXPECT_EQ(repositories.GetBackupRepository("x").Name, "");

  veeam::BackupRessources resources;
  resources.Data = {resource("c", 10), resource("c", 20)};
  const FirstMatchIndex<veeam::BackupRessource> resourceIndex(resources.Data, &veeam::BackupRessource::CompanyUid);
  EXPECT_EQ(resourceIndex.find("c").UsedStorageQuota, resources.CloudUsageCalc("c"));
  EXPECT_EQ(resources.CloudUsageCalc("c"), 10);
  EXPECT_EQ(resources.CloudUsageCalc("none"), 0);
}

}  // namespace
}  // namespace tallybridge
