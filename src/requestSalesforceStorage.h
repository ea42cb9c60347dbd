// Reading the storage catalogue: every Asset_Cloud_Backup_Storage__c record of
// the organisation, as VeeamStorage entries keyed by external ID.
#pragma once

#include "usage.h"

namespace tallybridge {

// The query of the whole catalogue; the preflight check reads its first page.
inline constexpr const char* kStorageStatement =
    "SELECT Name, Id, ExternalID__c, Console_Source__c, Octets_utilise_s__c, Nom_dans_Veeam__c "
    "FROM Asset_Cloud_Backup_Storage__c";

// Reads every page through SalesforceClient; among records with the same
// external ID the last one read wins. A failed query ends the run.
StorageList requestSalesforceStorages();

}  // namespace tallybridge
