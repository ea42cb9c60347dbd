#include "veeam/m365protectedWorkloads.h"

#include <fmt/format.h>

#include "veeam/pagedRead.h"

namespace veeam {

using decode::field;

const decode::Table<M365ProtectedWorkload>& M365ProtectedWorkload::fields() {
  using R = M365ProtectedWorkload;
  static const auto table = decode::table<R>(
      field("id", &R::ID), field("name", &R::Name), field("repositoryUid", &R::RepositoryUID),
      field("repositoryName", &R::RepositoryName), field("archiveRepositoryUid", &R::ArchiveRepositoryUID),
      field("archiveRepositoryName", &R::ArchiveRepositoryName), field("protectedDataType", &R::ProtectedDataType),
      field("restorePointsCount", &R::RestorePointsCount),
      field("archiveRestorePointsCount", &R::ArchiveRestorePointsCount),
      field("latestRestorePointDate", &R::LatestRestorePointDate), field("vb365ServerUid", &R::Vb365ServerUID),
      field("vb365ServerName", &R::Vb365ServerName), field("organizationUid", &R::OrganizationUID),
      field("organizationName", &R::OrganizationName), field("vb365OrganizationUid", &R::Vb365OrganizationUID),
      field("vb365OrganizationName", &R::Vb365OrganizationName), field("siteUid", &R::SiteUID),
      field("siteName", &R::SiteName), field("locationUid", &R::LocationUID),
      field("locationName", &R::LocationName), field("consumesLicense", &R::ConsumesLicense),
      field("fileRestorePortalUrl", &R::FileRestorePortalURL),
      field("isFileRestorePortalEnabled", &R::IsFileRestorePortalEnabled));
  return table;
}

decode::Decoded<M365ProtectedWorkloads> unmarshalM365ProtectedWorkloads(const std::string& body) {
  auto decoded = decode::fromBody<M365ProtectedWorkloads>(body);
  if (decoded.error) decoded.error = platform::Error::fromText(fmt::format("{}:\n{}", decoded.error.text(), body));
  return decoded;
}

M365ProtectedWorkloads GetM365ProtectedWorkloads() {
  return pagedRead<M365ProtectedWorkloads>("protectedWorkloads/vb365ProtectedObjects",
                                           unmarshalM365ProtectedWorkloads,
                                           {"Error when unmarshaling M365Workloads : {}", nullptr});
}

M365ConsumeLicenseByOrgUUID CountConsumedLicenses(const M365ProtectedWorkloads& workloads) {
  M365ConsumeLicenseByOrgUUID counts;
  for (const auto& workload : workloads.Data) {
    if (workload.ConsumesLicense && workload.RestorePointsCount > 0) ++counts[workload.Vb365OrganizationUID];
  }
  return counts;
}

M365ConsumeLicenseByOrgUUID GetM365ConsumeLicenseCountByOrgUUID() {
  return CountConsumedLicenses(GetM365ProtectedWorkloads());
}

}  // namespace veeam
