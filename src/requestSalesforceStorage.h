// Reading the storage catalogue: every Asset_Cloud_Backup_Storage__c record of
// the organisation, as VeeamStorage entries keyed by external ID.
#pragma once

#include "usage.h"

namespace tallybridge {

// Reads every page through SalesforceClient; among records with the same
// external ID the last one read wins. A failed query ends the run.
StorageList requestSalesforceStorages();

}  // namespace tallybridge
