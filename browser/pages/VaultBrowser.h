#pragma once
// Internet Explorer as the password vault page uses it: started through the
// no-trace browsing engine (which ends the windows it started when it goes)
// and closed after the browser pages' warning.
#include "security/vault/IVaultBrowser.h"

// The maker that the vault page's host hands in.
VaultBrowserFactory InternetExplorerVaultBrowser();
