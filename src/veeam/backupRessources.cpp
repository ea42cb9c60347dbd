#include "veeam/backupRessources.h"

#include "veeam/pagedRead.h"

namespace veeam {

const decode::Table<BackupRessource>& BackupRessource::fields() {
  using R = BackupRessource;
  static const auto table = decode::table<R>(
      decode::field("companyUid", &R::CompanyUid), decode::field("backupResourceUid", &R::BackupResourceUid),
      decode::field("storageQuota", &R::StorageQuota), decode::field("usedStorageQuota", &R::UsedStorageQuota),
      decode::field("archiveTierUsage", &R::ArchiveTierUsage),
      decode::field("capacityTierUsage", &R::CapacityTierUsage),
      decode::field("perfomanceTierUsage", &R::PerfomanceTierUsage),
      decode::field("serverBackups", &R::ServerBackups), decode::field("workstationBackups", &R::WorkstationBackups),
      decode::field("vmBackups", &R::VMBackups));
  return table;
}

std::int64_t BackupRessources::CloudUsageCalc(const std::string& CompanyID) const {
  for (const auto& resource : Data) {
    if (resource.CompanyUid == CompanyID) return resource.UsedStorageQuota;
  }
  return 0;
}

decode::Decoded<BackupRessources> unmarshalRessources(const std::string& body) {
  return decode::fromBody<BackupRessources>(body);
}

namespace {
constexpr const char* kBackupResourcesPath = "organizations/companies/sites/backupResources/usage";
constexpr ReadMessages kBackupResourcesMessages{
    "Error when unmarshaling BackupRessources : {}",
    "BackupRessources: Total number of backup ressources is {}, but only {} are returned by API"};
constexpr int kNotFound = 404;
}  // namespace

BackupRessources GetVBRBackupRessources() { return pagedRead<BackupRessources>(kBackupResourcesPath, unmarshalRessources, kBackupResourcesMessages); }

std::optional<BackupRessources> GetVBRBackupRessourcesUnlessNotFound() {
  auto [resources, end] = gatherPages<BackupRessources>(kBackupResourcesPath, unmarshalRessources, kBackupResourcesMessages, kNotFound);
  if (end.firstPageStatus == kNotFound) return std::nullopt;
  return std::move(resources);
}

}  // namespace veeam
