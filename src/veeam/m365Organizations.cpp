/*
 * Reads the Microsoft 365 organisations and answers which services each has protected.
 * GetM365Organizations gives pagedRead the path, the decoder and the log messages, and the field
 * tables tie JSON keys to members. The three Is...Protected tests share one helper that searches
 * the ProtectedServices list of a record already read, so they send no request.
 */
#include "veeam/m365Organizations.h"

#include <algorithm>

#include "veeam/pagedRead.h"

namespace veeam {

using decode::field;

const decode::Table<M365OrganizationEmbedded>& M365OrganizationEmbedded::fields() {
  using R = M365OrganizationEmbedded;
  static const auto table = decode::table<R>(field("organizationDetails", &R::OrganizationDetails),
                                             field("vb365Server", &R::Vb365Server));
  return table;
}

const decode::Table<M365Organization>& M365Organization::fields() {
  using R = M365Organization;
  // "_embedded" carries an underscore that the member Embedded lacks; its content has a table of
  // its own, M365OrganizationEmbedded::fields().
  static const auto table = decode::table<R>(
      field("instanceUid", &R::InstanceUID), field("name", &R::Name), field("type", &R::Type),
      field("region", &R::Region), field("cloudAuthenticatedMethod", &R::CloudAuthenticatedMethod),
      field("protectedServices", &R::ProtectedServices), field("vb365ServerUid", &R::Vb365ServerUID),
      field("vb365ServerName", &R::Vb365ServerName), field("locationUid", &R::LocationUID),
      field("locationName", &R::LocationName), field("isBackedUp", &R::IsBackedUp),
      field("firstBackupTime", &R::FirstBackupTime), field("lastBackupTime", &R::LastBackupTime),
      field("registeredBy", &R::RegisteredBy), field("registrationDate", &R::RegistrationDate),
      field("isRemoving", &R::IsRemoving), field("_embedded", &R::Embedded));
  return table;
}

namespace {
// The std::string elements are compared with service by content, case-sensitively. An empty list,
// or a name spelled differently, gives false.
bool protects(const M365Organization& organization, const char* service) {
  const auto& services = organization.ProtectedServices;
  return std::find(services.begin(), services.end(), service) != services.end();
}
}  // namespace

bool M365Organization::IsExchangeProtected() const { return protects(*this, "ExchangeOnline"); }
// SharePoint and OneDrive share a single service name, so this test cannot tell one from the
// other. A list holding only "ExchangeOnline" gives false here and true in IsExchangeProtected.
bool M365Organization::IsSharepointProtected() const {
  return protects(*this, "SharePointOnlineAndOneDriveForBusiness");
}
bool M365Organization::IsTeamsProtected() const { return protects(*this, "MicrosoftTeams"); }

decode::Decoded<M365Organizations> unmarshalM365Organizations(const std::string& body) {
  return decode::fromBody<M365Organizations>(body);
}

M365Organizations GetM365Organizations() {
  // The decoder is passed as a function, and the count message expects the announced total before
  // the number received.
  return pagedRead<M365Organizations>(
      "infrastructure/vb365Servers/organizations", unmarshalM365Organizations,
      {"Error when unmarshaling M365Organizations : {}",
       "M365Organizations: Total number of organizations is {}, but only {} are returned by API"});
}

}  // namespace veeam
