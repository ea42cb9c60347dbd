// Reading the licence catalogue: every Veeam_Software__c record of the
// organisation, as VeeamTenant entries keyed by external ID.
#pragma once

#include "usage.h"

namespace tallybridge {

// The query of the whole catalogue; the preflight check reads its first page.
inline constexpr const char* kTenantStatement =
    "SELECT Name, Id, ExternalID__c, Console_Source__c, Quantite__c, Edition_Veeam__c, Points_Veeam__c, "
    "Microsoft_Exchange_Online__c, Microsoft_Sharepoint_Online__c, Microsoft_Teams_Online__c, "
    "Managed_by_Customer__c, Nom_dans_Veeam__c FROM Veeam_Software__c";

// Reads every page through SalesforceClient; among records with the same
// external ID the last one read wins. A failed query ends the run.
TenantList requestSalesforceTenants();

}  // namespace tallybridge
