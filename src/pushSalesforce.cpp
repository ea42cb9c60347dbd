#include "pushSalesforce.h"

#include "crmlink/force.h"
#include "crmlink/sobject.h"
#include "platform/log.h"
#include "vars.h"

namespace tallybridge {

namespace log = platform::log;

namespace {

// Update when the catalogue knows the record (both Id and Name set), else create
// under the fixed account. An update leaves the account, and whatever else
// setCreateOnly writes, as they stand in Salesforce.
template <class Record, class SetFields, class SetCreateOnly>
PushOutcome push(const char* objectType, const char* label, const Record& record, const std::string& externalID,
                 const SetFields& setFields, const SetCreateOnly& setCreateOnly) {
  auto object = SalesforceClient->SObject(objectType);
  object.Set("ExternalID__c", externalID);
  object.Set("Nom_dans_Veeam__c", record.VeeamName);
  object.Set("Console_Source__c", record.Console);
  setFields(object);
  if (!record.SalesforceID.empty() && !record.SalesforceName.empty()) {
    object.Set("Id", record.SalesforceID);
    if (object.Update() != nullptr) return Updated;
    log::errorf("failed updating to salesforce '{}' external item with id '{}' and internal id '{}'", label,
                externalID, record.SalesforceID);
    return Failed;
  }
  object.Set("Compte__c", kAccountId);
  setCreateOnly(object);
  if (object.Create() != nullptr) return Created;
  log::errorf("failed creating to salesforce '{}' external item with id '{}'", label, externalID);
  return Failed;
}

}  // namespace

PushOutcome PushSalesforceVeeamSoftware(VeeamTenant tenant, const std::string& externalID) {
  return push(
      "Veeam_Software__c", "VeeamSoftware", tenant, externalID,
      [&](crmlink::SObject& object) {
        object.Set("Quantite__c", tenant.Quantity);
        object.Set("Edition_Veeam__c", tenant.Edition);
        object.Set("Points_Veeam__c", tenant.VACPoints);
        object.Set("Microsoft_Exchange_Online__c", tenant.M365.Exchange);
        object.Set("Microsoft_Sharepoint_Online__c", tenant.M365.Sharepoint);
        object.Set("Microsoft_Teams_Online__c", tenant.M365.Teams);
      },
      [&](crmlink::SObject& object) { object.Set("Managed_by_Customer__c", tenant.ManagedByCustomer); });
}

PushOutcome PushSalesforceVeeamStorage(VeeamStorage storage, const std::string& externalID) {
  return push(
      "Asset_Cloud_Backup_Storage__c", "VeeamStorage", storage, externalID,
      [&](crmlink::SObject& object) { object.Set("Octets_utilise_s__c", storage.StorageUsage); },
      [](crmlink::SObject&) {});
}

}  // namespace tallybridge
