#include "pushSalesforce.h"

#include "crmlink/force.h"
#include "crmlink/sobject.h"
#include "platform/log.h"
#include "vars.h"

namespace tallybridge {

namespace log = platform::log;

namespace {

bool knownToSalesforce(const std::string& salesforceID, const std::string& salesforceName) {
  return !salesforceID.empty() && !salesforceName.empty();
}

// Fields written on both paths; an update leaves the account and who manages the
// licence as they stand in Salesforce.
void setTenantFields(crmlink::SObject& record, const VeeamTenant& tenant, const std::string& externalID) {
  record.Set("ExternalID__c", externalID);
  record.Set("Nom_dans_Veeam__c", tenant.VeeamName);
  record.Set("Console_Source__c", tenant.Console);
  record.Set("Quantite__c", tenant.Quantity);
  record.Set("Edition_Veeam__c", tenant.Edition);
  record.Set("Points_Veeam__c", tenant.VACPoints);
  record.Set("Microsoft_Exchange_Online__c", tenant.M365.Exchange);
  record.Set("Microsoft_Sharepoint_Online__c", tenant.M365.Sharepoint);
  record.Set("Microsoft_Teams_Online__c", tenant.M365.Teams);
}

void setStorageFields(crmlink::SObject& record, const VeeamStorage& storage, const std::string& externalID) {
  record.Set("ExternalID__c", externalID);
  record.Set("Nom_dans_Veeam__c", storage.VeeamName);
  record.Set("Console_Source__c", storage.Console);
  record.Set("Octets_utilise_s__c", storage.StorageUsage);
}

}  // namespace

PushOutcome PushSalesforceVeeamSoftware(VeeamTenant tenant, const std::string& externalID) {
  auto record = SalesforceClient->SObject("Veeam_Software__c");
  setTenantFields(record, tenant, externalID);
  if (knownToSalesforce(tenant.SalesforceID, tenant.SalesforceName)) {
    record.Set("Id", tenant.SalesforceID);
    if (record.Update() != nullptr) return Updated;
    log::errorf("failed updating to salesforce 'VeeamSoftware' external item with id '{}' and internal id '{}'",
                externalID, tenant.SalesforceID);
    return Failed;
  }
  record.Set("Compte__c", kAccountId);
  record.Set("Managed_by_Customer__c", tenant.ManagedByCustomer);
  if (record.Create() != nullptr) return Created;
  log::errorf("failed creating to salesforce 'VeeamSoftware' external item with id '{}'", externalID);
  return Failed;
}

PushOutcome PushSalesforceVeeamStorage(VeeamStorage storage, const std::string& externalID) {
  auto record = SalesforceClient->SObject("Asset_Cloud_Backup_Storage__c");
  setStorageFields(record, storage, externalID);
  if (knownToSalesforce(storage.SalesforceID, storage.SalesforceName)) {
    record.Set("Id", storage.SalesforceID);
    if (record.Update() != nullptr) return Updated;
    log::errorf("failed updating to salesforce 'VeeamStorage' external item with id '{}' and internal id '{}'",
                externalID, storage.SalesforceID);
    return Failed;
  }
  record.Set("Compte__c", kAccountId);
  if (record.Create() != nullptr) return Created;
  log::errorf("failed creating to salesforce 'VeeamStorage' external item with id '{}'", externalID);
  return Failed;
}

}  // namespace tallybridge
