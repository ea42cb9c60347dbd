// Where a run reads company storage: the company resource of consoles up to 8.x,
// or the tenant resource of 9.x consoles (REST API 3.6 and later), chosen by the
// version the client asks for, or by the company resource answering 404.
#pragma once

#include <string_view>

#include "veeam/backupRessources.h"

namespace veeam {

enum class StorageResource { Companies, Tenants };

// Tenants when `clientVersion` names REST API 3.6 or later; Companies when it is
// empty, older, or not a version.
StorageResource storageResourceFor(std::string_view clientVersion);
const char* storageResourcePath(StorageResource resource);

// The info line of a run that finds the company resource answering 404.
void logTenantStorageFallback();

// The company storage records of the run, from the resource ClientVersion
// chooses; when that is the company resource and its first page answers 404,
// from the tenant resource. Empty when the read's first page failed.
BackupRessources GetCompanyStorage();

}  // namespace veeam
