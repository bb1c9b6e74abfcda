// Profiles as MAPI keeps them in the registry: a key per profile under
// HKCU\...\Windows Messaging Subsystem\Profiles, a subkey per profile
// section named by its UID in hexadecimal, a value per property named by
// its tag as type then id in lower-case hexadecimal ("001e661f"), held as
// REG_BINARY. Anything else the program writes under a profile's key stays
// untouched and goes with the profile.
//
// Sessions and profiles waiting for deletion are recorded under
// HKCU\Software\Vrokmar\Zentavo\HostSim\Mapi, so that every process using
// the stand-in sees them; a session of a process that died no longer counts.
// Callers hold the stand-in's lock.
#pragma once

#include "hostsim/mapi/MapiCore.h"

namespace hostsim::mapi::store {

struct Section {
    std::wstring key;  // the subkey's name
    MAPIUID uid{};
    Row props;
};

std::wstring UidHex(const MAPIUID& uid);
MAPIUID NewUid();
std::wstring PropValueName(ULONG tag);

// The profile's key exists (visible or pending).
bool KeyExists(const std::wstring& profile);
// Exists and is not waiting for its last session to end.
bool IsVisible(const std::wstring& profile);
// Deleted while in use: hidden until its last session ends.
bool IsPending(const std::wstring& profile);
std::vector<std::wstring> VisibleProfiles();
std::wstring DefaultProfile();
bool SetDefaultProfile(const std::wstring& profile);

// MAPI_E_NO_ACCESS for a name taken (also by a pending profile).
HRESULT CreateProfile(const std::wstring& profile);
// MAPI_E_NOT_FOUND for no such visible profile; a profile in use is hidden
// and removed when its last session ends.
HRESULT DeleteProfile(const std::wstring& profile);

std::vector<Section> ReadSections(const std::wstring& profile);
bool WriteSection(const std::wstring& profile, const Section& section);
bool DeleteSection(const std::wstring& profile, const std::wstring& key);

// Records a session of this process; EndSession removes the record and
// finishes a pending deletion when it was the last.
ULONG AddSession(const std::wstring& profile);
void EndSession(const std::wstring& profile, ULONG token);

}  // namespace hostsim::mapi::store
