// The deterministic console generator: realistic-looking companies, licence
// usage, backup resources and Microsoft 365 organisations from a seed.
#include <fmt/format.h>

#include <algorithm>
#include <random>

#include "console.h"

namespace sim {
namespace {

using Json = nlohmann::ordered_json;

// The single source of randomness for a run. The standard fixes the output sequence of mt19937_64,
// so a seed gives the same values on every platform. Each draw moves the shared state on: next()
// takes two engine outputs and number() one, so adding, removing or reordering a draw changes
// every value drawn after it.
class Uids {
 public:
  explicit Uids(std::uint64_t seed) : random_(seed) {}
  std::string next() { return uuidV4(random_); }
  // Gives 0 to below - 1; `below` must not be 0, because it is the divisor.
  std::uint64_t number(std::uint64_t below) { return random_() % below; }

 private:
  std::mt19937_64 random_;
};

// usageDetail() picks an entry with number(3), so that bound must follow the length of this array.
const char* const kEditions[] = {"Rental", "Enterprise Plus", "Standard"};

// usedPoints covers reported and new machines alike: 10 reported and 2 added at weight 5.0 give 60
// points.
Json workload(const char* type, std::int64_t reported, std::int64_t added, double weight) {
  return Json{{"workloadType", type},
              {"description", type},
              {"initialCount", 0},
              {"reportedCount", reported},
              {"newCount", added},
              {"weight", weight},
              {"usedPoints", static_cast<double>(reported + added) * weight},
              {"workloadsByPlatform", Json::array()}};
}

// One company's entry in the licence report. The counts are drawn first and the licence is built
// before the returned object, so the licence's draws come before tenantUid and supportId.
Json usageDetail(const std::string& name, const std::string& uid, Uids& uids) {
  const auto servers = static_cast<std::int64_t>(uids.number(20));
  const auto workstations = static_cast<std::int64_t>(uids.number(50));
  const auto added = static_cast<std::int64_t>(uids.number(3));
  // The factors 5.0 and 1.0 must match the weights passed to workload() below. The extra 0.5 makes
  // the total fractional and half a point more than its workloads: 10 servers, 2 added and 30
  // workstations give 60 + 30 + 0.5 = 90.5.
  const double points = static_cast<double>(servers + added) * 5.0 + static_cast<double>(workstations) * 1.0 + 0.5;
  // Elements of a braced list are evaluated from left to right, so the draws inside it happen in a
  // fixed order, which repeatable data depends on.
  Json license{{"licenseId", uids.next()},
               {"productType", "VSPC"},
               {"licenseEdition", kEditions[uids.number(3)]},
               {"usedPoints", points},
               {"workloadUsage", Json::array({workload("VAC_Server_Agent", servers, added, 5.0),
                                              workload("VAC_Workstation_Agent", workstations, 0, 1.0)})}};
  return Json{{"organizationName", name},
              {"organizationUid", uid},
              {"tenantUid", uids.next()},
              {"supportId", fmt::format("{:08}", uids.number(100000000))},
              {"notCollectedClientServers", Json::array()},
              {"clonedClientServers", Json::array()},
              {"unsupportedClientServers", Json::array()},
              {"usageByLicenseAndProduct", Json::array({license})}};
}

Json backupResource(const std::string& company, Uids& uids) {
  // A whole number of TiB from 1 to 10. The usage is drawn below the quota, so a resource is never
  // full.
  const auto quota = static_cast<std::int64_t>(1 + uids.number(10)) * 1099511627776LL;
  const auto used = static_cast<std::int64_t>(uids.number(static_cast<std::uint64_t>(quota)));
  // The performance tier takes what the integer division leaves over, so the tiers add up to the
  // used storage exactly: 10 bytes used split into 2 for capacity and 8 for performance, with 0 in
  // the archive.
  return Json{{"companyUid", company},
              {"backupResourceUid", uids.next()},
              {"storageQuota", quota},
              {"usedStorageQuota", used},
              {"archiveTierUsage", 0},
              {"capacityTierUsage", used / 4},
              {"performanceTierUsage", used - used / 4},
              {"serverBackups", uids.number(20)},
              {"workstationBackups", uids.number(50)},
              {"vmBackups", uids.number(30)}};
}

Json repository(const std::string& uid, const std::string& name, Uids& uids) {
  // 10 TiB. Usage is drawn below half of it, so more than half stays free, and free and used space
  // add up to the capacity.
  const std::int64_t capacity = 10995116277760LL;
  const auto used = static_cast<std::int64_t>(uids.number(static_cast<std::uint64_t>(capacity / 2)));
  return Json{{"instanceUid", uid},
              {"name", name},
              {"description", "Object storage backed repository"},
              {"proxyUid", uids.next()},
              {"proxyPoolUid", nullptr},
              {"path", "D:\\VB365\\" + name},
              {"isArchiveRepository", false},
              {"isAvailableForBackupJob", true},
              {"isAvailableForCopyJob", false},
              {"isObjectStorageRepository", true},
              {"objectStorageRepositoryUid", uids.next()},
              {"objectStorageRepositoryCachePath", "D:\\VB365\\Cache"},
              {"objectStorageRepositoryEncryptionEnabled", false},
              {"encryptionKeyId", nullptr},
              {"isOutOfSync", false},
              {"capacityBytes", capacity},
              {"freeSpaceBytes", capacity - used},
              {"usedSpaceBytes", used},
              {"dailyRetentionPeriod", nullptr},
              {"monthlyRetentionPeriod", nullptr},
              {"dailyTime", "00:00:00"},
              {"monthlyTime", nullptr},
              {"retentionType", "SnapshotBased"},
              {"retentionPeriodType", "Yearly"},
              {"yearlyRetentionPeriod", "Years3"},
              {"retentionFrequencyType", "Daily"},
              {"dailyType", "Everyday"},
              {"monthlyDayNumber", nullptr},
              {"monthlyDayOfWeek", nullptr}};
}

}  // namespace

// Takes 122 random bits from two engine outputs and sets the other six. The literal 4 is the
// version digit, so bits 12 to 15 of `high` go unused. OR-ing 0x8000 onto 14 bits of `low` sets
// the variant, so the fourth group begins with 8, 9, a or b.
std::string uuidV4(std::mt19937_64& random) {
  const std::uint64_t high = random();
  const std::uint64_t low = random();
  return fmt::format("{:08x}-{:04x}-4{:03x}-{:04x}-{:012x}", high >> 32, (high >> 16) & 0xffff, high & 0xfff,
                     0x8000 | ((low >> 48) & 0x3fff), low & 0xffffffffffffULL);
}

// Builds companies first, then servers with their repositories, then organisations with their jobs
// and protected objects, because each step refers to identifiers drawn by an earlier one. All of
// that shares one random stream; only the tenant rows at the end use a second one.
GeneratedConsole generateConsole(int customers, std::uint64_t seed) {
  GeneratedConsole out;
  ConsoleData& data = out.data;
  Uids uids(seed);
  // A negative count is treated as zero, which still yields a report, one organisation and one
  // tenant row.
  customers = std::max(customers, 0);

  // Companies: in the report's usage details, every fifth in an appendix instead.
  Json details = Json::array();
  // Customers 5, 10, 15 and so on go here, so a reader that skips the appendices misses them. With
  // fewer than five customers the appendix is still present, with empty usage details.
  Json appendixDetails = Json::array();
  std::vector<std::string> companyUids;
  for (int i = 0; i < customers; ++i) {
    const std::string uid = uids.next();
    const std::string name = fmt::format("Customer {:04}", i + 1);
    companyUids.push_back(uid);
    // The company's identifier is the external id, the same value the report gives as
    // organizationUid and the backup resources as companyUid.
    out.customers.push_back({uid, name, "VAC"});
    (i % 5 == 4 ? appendixDetails : details).push_back(usageDetail(name, uid, uids));
    data.backupResources.push_back(backupResource(uid, uids));
    // Customers 7, 14, 21 and so on get a second row with the same companyUid but its own
    // backupResourceUid, so their storage has to be summed over rows. Seven customers make eight
    // rows.
    if (i % 7 == 6) data.backupResources.push_back(backupResource(uid, uids));
  }
  // One report holds all companies. Its summary totals are constant zeros, so usage is found only
  // in the usage details here and in the appendix.
  Json report{{"reportStatus", "ApprovalRequired"},
              {"reportParemeters",
               Json{{"reportId", 42},
                    {"organizationName", "Simulated Provider"},
                    {"organizationUid", uids.next()},
                    {"licenseCompanyName", "Simulated Provider"},
                    {"generationDate", "2024-07-01"},
                    {"reportInterval", Json{{"startOfInterval", "2024-06-01"}, {"endOfInterval", "2024-06-30"}}}}},
              {"reportSummary", Json{{"totalPoints", 0.0}, {"productsUsage", Json::array()}}},
              {"organizationsUsage", Json::array()},
              {"notCollectedCloudServers", Json::array()},
              {"clonedCloudServers", Json::array()},
              {"unsupportedCloudServers", Json::array()},
              {"usageDetails", details},
              {"appendices", Json::array({Json{{"licenseCompanyName", "Simulated Reseller"},
                                               {"appendixSummary", Json{{"totalPoints", 0.0},
                                                                        {"productsUsage", Json::array()}}},
                                               {"organizationsUsage", Json::array()},
                                               {"notCollectedCloudServers", Json::array()},
                                               {"clonedCloudServers", Json::array()},
                                               {"unsupportedCloudServers", Json::array()},
                                               {"usageDetails", appendixDetails}}})}};
  data.licenseReports.push_back(std::move(report));

  // Microsoft 365: one organisation per three companies, up to three servers.
  const int organizations = std::max(1, customers / 3);
  // At least one organisation means at least one server, so `o % servers` below cannot divide by
  // zero, and no server is left without an organisation. 10 customers give 3 organisations on 3
  // servers; 2 customers give 1 on 1.
  const int servers = std::min(3, organizations);
  std::vector<std::string> serverUids;
  // Keeps the repository identifiers by server index, so that jobs and protected objects can point
  // at repositories that exist.
  std::vector<std::vector<std::string>> serverRepositories(servers);
  for (int s = 0; s < servers; ++s) {
    serverUids.push_back(uids.next());
    auto& list = data.repositories[serverUids.back()];
    list = Json::array();
    for (int r = 0; r < 2; ++r) {
      const std::string uid = uids.next();
      serverRepositories[s].push_back(uid);
      // The jobs and protected objects format this name again from the same two indexes, so a
      // change to the pattern must be made in all three places.
      list.push_back(repository(uid, fmt::format("M365 Repo {:02}-{}", s + 1, r + 1), uids));
    }
  }
  const char* const services[] = {"ExchangeOnline", "SharePointOnlineAndOneDriveForBusiness", "MicrosoftTeams"};
  for (int o = 0; o < organizations; ++o) {
    // Organisations go round the servers in turn, and `o % 2` below picks the repository. With
    // three servers, six organisations fill all six repositories; the one at index 4 lands on the
    // second server's first repository, "M365 Repo 02-1".
    const int s = o % servers;
    const std::string uid = uids.next();
    const std::string name = fmt::format("tenant{:04}.onmicrosoft.com", o + 1);
    // There are never more organisations than companies when any company exists, so each
    // organisation gets a company of its own. With no companies a fresh identifier is drawn, which
    // matches no company in the data.
    const std::string company = companyUids.empty() ? uids.next() : companyUids[o % companyUids.size()];
    // Keyed by the organisation's own identifier, not the company's, so a company with an
    // organisation appears twice in the list: once as "VAC" and once as "M365".
    out.customers.push_back({uid, name, "M365"});

    Json protectedServices = Json::array();
    // Gives one, two or three services in rotation; the index stays within the three entries of
    // `services`.
    for (int k = 0; k <= o % 3; ++k) protectedServices.push_back(services[k]);
    // The two backup times differ in form, with seven and three fractional digits and opposite
    // offsets, so they cannot be compared as text: the last one is 2024-07-18 01:38 in UTC.
    data.organizations.push_back(Json{{"name", name},
                                      {"type", "Microsoft365"},
                                      {"isBackedUp", true},
                                      {"instanceUid", uid},
                                      {"region", "Default"},
                                      {"cloudAuthenticatedMethod", "Modern"},
                                      {"protectedServices", protectedServices},
                                      {"vb365ServerUid", serverUids[s]},
                                      {"vb365ServerName", fmt::format("vb365-{:02}.provider.local", s + 1)},
                                      {"locationUid", nullptr},
                                      {"locationName", nullptr},
                                      {"firstBackupTime", "2023-03-14T02:00:11.3230000+01:00"},
                                      {"lastBackupTime", "2024-07-17T20:38:19.487-05:00"},
                                      {"registeredBy", nullptr},
                                      {"registrationDate", nullptr},
                                      {"isRemoving", false},
                                      {"isJobSchedulingEnabled", true},
                                      {"_embedded", Json{{"organizationDetails", nullptr}, {"vb365Server", nullptr}}}});

    const std::string& repositoryUid = serverRepositories[s][o % 2];
    // The job ties the records together: vb365OrganizationUid is the organisation's instanceUid,
    // vspcOrganizationUid the company's identifier, and repositoryUid a repository of the same
    // server.
    data.jobs.push_back(Json{
        {"name", name + " - daily"},
        {"repositoryUid", repositoryUid},
        {"instanceUid", uids.next()},
        {"description", "Created by VSPC"},
        {"repositoryName", fmt::format("M365 Repo {:02}-{}", s + 1, o % 2 + 1)},
        {"vb365OrganizationUid", uid},
        {"vspcOrganizationUid", company},
        {"vspcOrganizationName", name},
        {"vb365ServerUid", serverUids[s]},
        {"vb365ServerName", fmt::format("vb365-{:02}.provider.local", s + 1)},
        {"lastRun", "2024-07-17T22:00:04.1270000+02:00"},
        {"nextRun", nullptr},
        {"isEnabled", true},
        {"isCopyJobAvailable", false},
        {"backupType", "EntireOrganization"},
        {"lastStatus", "Success"},
        {"lastStatusDetails", ""},
        {"lastErrorLogRecords", Json::array()},
        {"selectedItems", Json::array()},
        {"excludedItems", Json::array()},
        {"schedulePolicy", Json{{"schedulePolicyType", "Daily"},
                                {"periodicallyEvery", "Unknown"},
                                {"dailyType", "Everyday"},
                                {"scheduleEnabled", true},
                                {"backupWindowEnabled", false},
                                {"backupWindowSettings", Json{{"backupWindow", Json::array({true, true})},
                                                              {"minuteOffset", 0}}},
                                {"periodicallyWindowSettings", Json{{"backupWindow", Json::array({true, true})},
                                                                    {"minuteOffset", 0}}},
                                {"periodicallyWindowEnabled", false},
                                {"periodicallyOffsetMinutes", 0},
                                {"dailyTime", "22:00:00"},
                                {"retryEnabled", true},
                                {"retryNumber", 3},
                                {"retryWaitInterval", 10}}}});

    // Users with restore points consume a licence; one more without any does not.
    const int users = 1 + o % 4;
    // Runs one step past `users`. At index 5 there are 2 users and so 3 objects, the third without
    // restore points.
    for (int u = 0; u <= users; ++u) {
      // Only counted users draw a restore point count, from 1 to 200. The extra one has count 0
      // and a null date but carries consumesLicense true like the rest, so the restore points
      // alone tell it apart.
      const bool counted = u < users;
      data.protectedObjects.push_back(Json{
          {"id", uids.next()},
          {"name", fmt::format("User {:02} of {}", u + 1, name)},
          {"repositoryUid", repositoryUid},
          {"repositoryName", fmt::format("M365 Repo {:02}-{}", s + 1, o % 2 + 1)},
          {"archiveRepositoryUid", nullptr},
          {"archiveRepositoryName", nullptr},
          {"protectedDataType", "User"},
          {"restorePointsCount", counted ? 1 + static_cast<std::int64_t>(uids.number(200)) : 0},
          {"archiveRestorePointsCount", 0},
          {"latestRestorePointDate", counted ? Json("2024-07-17T22:14:51.7430000+02:00") : Json(nullptr)},
          {"vb365ServerUid", serverUids[s]},
          {"vb365ServerName", fmt::format("vb365-{:02}.provider.local", s + 1)},
          {"organizationUid", company},
          {"organizationName", name},
          {"vb365OrganizationUid", uid},
          {"vb365OrganizationName", name},
          {"siteUid", nullptr},
          {"siteName", nullptr},
          {"locationUid", nullptr},
          {"locationName", nullptr},
          {"consumesLicense", true},
          {"isEducationalUser", false},
          {"fileRestorePortalUrl", nullptr},
          {"isFileRestorePortalEnabled", false}});
    }
  }

  // The same storage per tenant, drawn apart so that the data above stays as it was.
  Uids tenantUids(seed ^ 0x9a9a9a9aULL);
  // Every resource row becomes a tenant of its own, keeping its backupResourceUid and figures; a
  // company with two resources therefore has two tenants.
  for (const auto& resource : data.backupResources) {
    Json row{{"companyUid", resource.at("companyUid")}, {"tenantUid", tenantUids.next()}};
    for (const auto& [key, value] : resource.items()) {
      // companyUid already stands at the front of the row; the remaining keys follow in their
      // original order.
      if (key != "companyUid") row[key] = value;
    }
    data.tenantBackupResources.push_back(std::move(row));
  }
  // Added even when there are no customers. It has 250 GiB of quota and 5 GiB used, and its
  // company and tier figures are null, so a reader must accept null there as well as numbers.
  data.tenantBackupResources.push_back(Json{{"companyUid", nullptr},
                                            {"tenantUid", tenantUids.next()},
                                            {"backupResourceUid", tenantUids.next()},
                                            {"storageQuota", 268435456000LL},
                                            {"usedStorageQuota", 5368709120LL},
                                            {"archiveTierUsage", nullptr},
                                            {"capacityTierUsage", nullptr},
                                            {"performanceTierUsage", nullptr},
                                            {"serverBackups", 1},
                                            {"workstationBackups", 0},
                                            {"vmBackups", 0}});
  return out;
}

}  // namespace sim
