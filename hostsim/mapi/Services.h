// The message services the stand-in knows (its own MapiSvc.inf) and the
// rows of the service, provider, store and profile tables, built from the
// profile sections in the registry. Called under the stand-in's lock.
#pragma once

#include "hostsim/mapi/ProfileStore.h"

namespace hostsim::mapi {

// MAPI_E_NOT_FOUND for a service name the stand-in does not know.
HRESULT CreateService(const std::wstring& profile, const std::wstring& service, const std::wstring& display,
                      MAPIUID* uid);
// Keeps the properties in the service's section; a personal folders service
// creates or opens its file (PR_PST_PATH_W, else PR_PST_PATH) and is then
// usable as a store.
HRESULT ConfigureService(const std::wstring& profile, const MAPIUID& uid, const Row& props);
HRESULT DeleteService(const std::wstring& profile, const MAPIUID& uid);
bool ServiceExists(const std::wstring& profile, const MAPIUID& uid);

std::vector<Row> ProfileRows();
// Oldest first, the newest last.
std::vector<Row> ServiceRows(const std::wstring& profile);
// All providers of the profile, or those of one service.
std::vector<Row> ProviderRows(const std::wstring& profile, const MAPIUID* service);
// One row per configured store provider. The default store is the one the
// profile remembers (SetDefaultStore); until one was chosen, the first.
std::vector<Row> StoreRows(const std::wstring& profile);
// Makes the store of that entry identifier the profile's default, in its
// provider's section (STATUS_DEFAULT_STORE of PR_RESOURCE_FLAGS), so that
// every later session finds it: MAPI_E_NOT_FOUND for no such store.
HRESULT SetDefaultStore(const std::wstring& profile, const void* entry, ULONG size);

}  // namespace hostsim::mapi
