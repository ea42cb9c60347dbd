#include "requestSalesforceTenants.h"

#include "heldValues.h"
#include "pushSalesforce.h"
#include "salesforceCatalogue.h"
#include "vars.h"

namespace tallybridge {

namespace {

VeeamTenant tenantFromRecord(const crmlink::SObject& record) {
  VeeamTenant tenant;
  tenant.SalesforceName = textField(record, "Name");
  tenant.SalesforceID = textField(record, "Id");
  tenant.VeeamName = textField(record, "Nom_dans_Veeam__c");
  tenant.Console = textField(record, "Console_Source__c");
  tenant.Quantity = parseInterfaceToInt(record, "Quantite__c");
  tenant.ManagedByCustomer = booleanField(record, "Managed_by_Customer__c");
  tenant.Edition = textField(record, "Edition_Veeam__c");
  tenant.VACPoints = parseInterfaceToInt(record, "Points_Veeam__c");
  tenant.M365.Exchange = booleanField(record, "Microsoft_Exchange_Online__c");
  tenant.M365.Sharepoint = booleanField(record, "Microsoft_Sharepoint_Online__c");
  tenant.M365.Teams = booleanField(record, "Microsoft_Teams_Online__c");
  // The statement selects every field an update writes, so that an unchanged
  // record can be told without writing it.
  if (SkipUnchanged) tenant.SalesforceValues = heldValues(record, kTenantUpdateFields);
  return tenant;
}

}  // namespace

TenantList requestSalesforceTenants() {
  TenantList tenants;
  readCatalogue(kTenantStatement, [&tenants](const crmlink::SObject& record) {
    tenants[externalIdField(record, "ExternalId__c")] = tenantFromRecord(record);
  });
  return tenants;
}

}  // namespace tallybridge
