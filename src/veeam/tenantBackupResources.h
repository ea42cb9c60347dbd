// Cloud backup storage per tenant, as 9.x consoles serve company storage: the
// TenantBackupResource record, its collection, the paged read of
// "infrastructure/sites/tenants/backupResources/usage", and its rows as the
// company storage records the company resource gives.
#pragma once

#include <cstdint>
#include <string>

#include "veeam/backupRessources.h"
#include "veeam/envelope.h"

namespace veeam {

inline constexpr const char* kTenantBackupResourcesPath = "infrastructure/sites/tenants/backupResources/usage";

struct TenantBackupResource {
  std::string CompanyUid;  // empty: a tenant of no company
  std::string TenantUid;
  std::string BackupResourceUid;
  std::int64_t StorageQuota = 0;
  std::int64_t UsedStorageQuota = 0;
  std::int64_t ArchiveTierUsage = 0;
  std::int64_t CapacityTierUsage = 0;
  std::int64_t PerformanceTierUsage = 0;
  std::int64_t ServerBackups = 0;
  std::int64_t WorkstationBackups = 0;
  std::int64_t VMBackups = 0;
  static const decode::Table<TenantBackupResource>& fields();
  bool operator==(const TenantBackupResource&) const = default;
};

struct TenantBackupResources : Envelope<TenantBackupResource> {};

decode::Decoded<TenantBackupResources> unmarshalTenantBackupResources(const std::string& body);
TenantBackupResources GetTenantBackupResources();

// One company storage record per row of a tenant that belongs to a company, in
// the console's order; a tenant of no company gives none.
BackupRessources CompanyStorageOfTenants(TenantBackupResources tenants);

}  // namespace veeam
