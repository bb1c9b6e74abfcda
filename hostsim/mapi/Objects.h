// Factories of the stand-in's interface objects; each returns one reference.
// Called under the stand-in's lock.
#pragma once

#include "hostsim/mapi/MapiCore.h"

namespace hostsim::mapi {

IProfAdmin* NewProfAdmin();
IMsgServiceAdmin* NewServiceAdmin(const std::wstring& profile);
IProviderAdmin* NewProviderAdmin(const std::wstring& profile, const MAPIUID& service);
IMAPISession* NewSession(const std::wstring& profile);

// The calling thread has MAPIInitialize calls not yet matched by
// MAPIUninitialize (the count is kept per thread).
bool IsInitialized();

}  // namespace hostsim::mapi
