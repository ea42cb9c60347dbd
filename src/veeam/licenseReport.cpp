#include "veeam/licenseReport.h"

#include <limits>

#include "veeam/pagedRead.h"

namespace veeam {

using decode::field;

const decode::Table<ReportInterval>& ReportInterval::fields() {
  using R = ReportInterval;
  static const auto table = decode::table<R>(field("startOfInterval", &R::StartOfInterval),
                                             field("endOfInterval", &R::EndOfInterval));
  return table;
}

const decode::Table<ReportParemeters>& ReportParemeters::fields() {
  using R = ReportParemeters;
  static const auto table = decode::table<R>(
      field("reportId", &R::ReportID), field("organizationName", &R::OrganizationName),
      field("organizationUid", &R::OrganizationUid), field("licenseCompanyName", &R::LicenseCompanyName),
      field("generationDate", &R::GenerationDate), field("reportInterval", &R::ReportInterval));
  return table;
}

const decode::Table<WorkloadUsage>& WorkloadUsage::fields() {
  using R = WorkloadUsage;
  static const auto table = decode::table<R>(
      field("workloadType", &R::WorkloadType), field("initialCount", &R::InitialCount),
      field("reportedCount", &R::ReportedCount), field("newCount", &R::NewCount), field("weight", &R::Weight),
      field("usedPoints", &R::UsedPoints));
  return table;
}

const decode::Table<ProductsUsage>& ProductsUsage::fields() {
  using R = ProductsUsage;
  static const auto table =
      decode::table<R>(field("productType", &R::ProductType), field("totalPoints", &R::TotalPoints),
                       field("licenseEdition", &R::LicenseEdition), field("workloadUsage", &R::WorkloadUsage));
  return table;
}

const decode::Table<Summary>& Summary::fields() {
  using R = Summary;
  static const auto table =
      decode::table<R>(field("totalPoints", &R::TotalPoints), field("productsUsage", &R::ProductsUsage));
  return table;
}

const decode::Table<OrganizationsUsage>& OrganizationsUsage::fields() {
  using R = OrganizationsUsage;
  static const auto table = decode::table<R>(
      field("organizationType", &R::OrganizationType), field("organizationName", &R::OrganizationName),
      field("organizationUid", &R::OrganizationUid), field("tenantUid", &R::TenantUid),
      field("usedPoints", &R::UsedPoints));
  return table;
}

const decode::Table<UsageByLicenseAndProduct>& UsageByLicenseAndProduct::fields() {
  using R = UsageByLicenseAndProduct;
  static const auto table = decode::table<R>(
      field("licenseId", &R::LicenseID), field("productType", &R::ProductType),
      field("licenseEdition", &R::LicenseEdition), field("usedPoints", &R::UsedPoints),
      field("workloadUsage", &R::WorkloadUsage));
  return table;
}

const decode::Table<UsageDetail>& UsageDetail::fields() {
  using R = UsageDetail;
  static const auto table = decode::table<R>(
      field("organizationName", &R::OrganizationName), field("organizationUid", &R::OrganizationUid),
      field("tenantUid", &R::TenantUid), field("supportId", &R::SupportID),
      field("notCollectedClientServers", &R::NotCollectedClientServers),
      field("clonedClientServers", &R::ClonedClientServers),
      field("usageByLicenseAndProduct", &R::UsageByLicenseAndProduct));
  return table;
}

const decode::Table<Appendix>& Appendix::fields() {
  using R = Appendix;
  static const auto table = decode::table<R>(
      field("licenseCompanyName", &R::LicenseCompanyName), field("appendixSummary", &R::AppendixSummary),
      field("organizationsUsage", &R::OrganizationsUsage),
      field("notCollectedCloudServers", &R::NotCollectedCloudServers),
      field("clonedCloudServers", &R::ClonedCloudServers), field("usageDetails", &R::UsageDetails));
  return table;
}

const decode::Table<DatumLicense>& DatumLicense::fields() {
  using R = DatumLicense;
  static const auto table = decode::table<R>(
      field("reportStatus", &R::ReportStatus), field("reportParemeters", &R::ReportParemeters),
      field("reportSummary", &R::ReportSummary), field("organizationsUsage", &R::OrganizationsUsage),
      field("notCollectedCloudServers", &R::NotCollectedCloudServers), field("usageDetails", &R::UsageDetails),
      field("appendices", &R::Appendices));
  return table;
}

namespace {

// Truncates toward zero. A figure outside the 64-bit range, or not a number, gives
// the smallest integer rather than an undefined conversion.
std::int64_t truncated(double value) {
  constexpr double limit = 9223372036854775808.0;  // 2^63
  if (!(value >= -limit && value < limit)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace

std::int64_t QuantityCalc(const std::vector<UsageByLicenseAndProduct>& usageByLicense) {
  std::int64_t quantity = 0;
  for (const auto& license : usageByLicense) {
    for (const auto& workload : license.WorkloadUsage) {
      quantity += truncated(workload.ReportedCount + workload.NewCount);
    }
  }
  return quantity;
}

std::int64_t PointsCalc(const std::vector<UsageByLicenseAndProduct>& usageByLicense) {
  std::int64_t points = 0;
  for (const auto& license : usageByLicense) points += truncated(license.UsedPoints);
  return points;
}

std::string ParseLicenseEdition(const std::vector<UsageByLicenseAndProduct>& usageByLicense) {
  return usageByLicense.empty() ? std::string() : usageByLicense.front().LicenseEdition;
}

decode::Decoded<LicenseReports> unmarshalLicenseReports(const std::string& body) {
  return decode::fromBody<LicenseReports>(body);
}

LicenseReports GetVBRLicenseReports() {
  return singleRead<LicenseReports>(
      "licensing/reports/latest", unmarshalLicenseReports,
      {"Error when unmarshaling LicenseUsageReports : {}",
       "LicenseUsageReports: Total number of reports is {}, but only {} are returned by API"});
}

}  // namespace veeam
