// Reading the licence catalogue: every Veeam_Software__c record of the
// organisation, as VeeamTenant entries keyed by external ID.
#pragma once

#include "usage.h"

namespace tallybridge {

// Reads every page through SalesforceClient; among records with the same
// external ID the last one read wins. A failed query ends the run.
TenantList requestSalesforceTenants();

}  // namespace tallybridge
