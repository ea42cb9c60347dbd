#include "requestSalesforceStorage.h"

#include "heldValues.h"
#include "pushSalesforce.h"
#include "salesforceCatalogue.h"
#include "vars.h"

namespace tallybridge {

namespace {

VeeamStorage storageFromRecord(const crmlink::SObject& record) {
  VeeamStorage storage;
  storage.SalesforceName = textField(record, "Name");
  storage.SalesforceID = textField(record, "Id");
  storage.VeeamName = textField(record, "Nom_dans_Veeam__c");
  storage.Console = textField(record, "Console_Source__c");
  storage.StorageUsage = parseInterfaceToInt(record, "Octets_utilise_s__c");
  // The statement selects every field an update writes, so that an unchanged
  // record can be told without writing it.
  if (SkipUnchanged) storage.SalesforceValues = heldValues(record, kStorageUpdateFields);
  return storage;
}

}  // namespace

StorageList requestSalesforceStorages() {
  StorageList storages;
  readCatalogue(kStorageStatement, [&storages](const crmlink::SObject& record) {
    storages[externalIdField(record, "ExternalID__c")] = storageFromRecord(record);
  });
  return storages;
}

}  // namespace tallybridge
