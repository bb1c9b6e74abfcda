/*
 * Reads and writes profiles, their sections and their session records straight in the registry and
 * caches none of them, so a call sees what other processes have changed. Deletion has two stages:
 * DeleteProfile removes an idle profile at once but only marks one with live sessions, and
 * SettlePending finishes the job when those are gone. SettlePending runs inside IsVisible,
 * IsPending, CreateProfile and EndSession, so even a question about a profile may remove it.
 * Properties pass through Encode on the way to a section's key and through Decode on the way back.
 */
#include "hostsim/mapi/ProfileStore.h"

#include "platform/win32/RegKey.h"

#include <objbase.h>

#include <cwchar>

namespace hostsim::mapi::store {

namespace {

const wchar_t kStateKey[] = L"Software\\Vrokmar\\Zentavo\\HostSim\\Mapi";
const wchar_t kPendingKey[] = L"Software\\Vrokmar\\Zentavo\\HostSim\\Mapi\\Pending";
const wchar_t kSessionsKey[] = L"Software\\Vrokmar\\Zentavo\\HostSim\\Mapi\\Sessions\\";

std::wstring ProfileKey(const std::wstring& profile)
{
    return std::wstring(MAPI_PROFILES_KEY_W) + L"\\" + profile;
}

// Keeps a name inside its own key: an empty one would address the Profiles key itself, and a
// backslash would reach a deeper key. The longest name accepted has 63 characters.
bool ValidName(const std::wstring& profile)
{
    return !profile.empty() && profile.size() < 64 && profile.find(L'\\') == std::wstring::npos;
}

bool PathExists(const std::wstring& path)
{
    win32::RegKey key;
    return key.Open(HKEY_CURRENT_USER, path, KEY_QUERY_VALUE);
}

// A session's owner: its process id and the time that process started, so
// that a later process given the same id (Wine reuses them at once) is not
// taken for the owner.
struct SessionOwner {
    // The struct goes into the registry as it lies in memory, 12 bytes, so its layout is the
    // record format that other processes read.
    DWORD pid = 0;
    FILETIME started{};
};

FILETIME ProcessStart(HANDLE process)
{
    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(process, &created, &exited, &kernel, &user);
    return created;
}

// A process handle is signalled once the process has ended, so a zero wait that times out means it
// still runs. An id that can't be opened counts as dead. With knowsStart false the id alone
// decides.
bool ProcessAlive(const SessionOwner& owner, bool knowsStart)
{
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner.pid);
    if (!process)
        return false;
    bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    if (alive && knowsStart) {
        const FILETIME started = ProcessStart(process);
        alive = CompareFileTime(&owner.started, &started) == 0;
    }
    CloseHandle(process);
    return alive;
}

// Counts the live sessions of a profile, dropping the records of dead processes.
int LiveSessions(const std::wstring& profile)
{
    win32::RegKey key;
    if (!key.Open(HKEY_CURRENT_USER, kSessionsKey + profile, KEY_QUERY_VALUE | KEY_SET_VALUE))
        return 0;
    // Names are gathered here and deleted after the loop, since deleting a value during the
    // enumeration shifts the indexes and would make the loop skip records.
    std::vector<std::wstring> dead;
    int live = 0;
    for (DWORD index = 0;; ++index) {
        wchar_t name[64];
        DWORD nameSize = 64;
        SessionOwner owner;
        DWORD size = sizeof(owner);
        LONG result = RegEnumValueW(key.Get(), index, name, &nameSize, nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(&owner), &size);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS)
            continue;
        // A record shorter than SessionOwner has no full start time, so it is judged by its
        // process id alone.
        if (ProcessAlive(owner, size == sizeof(owner)))
            ++live;
        else
            dead.push_back(name);
    }
    for (const std::wstring& name : dead)
        RegDeleteValueW(key.Get(), name.c_str());
    return live;
}

bool HasPendingMark(const std::wstring& profile)
{
    win32::RegKey key;
    return key.Open(HKEY_CURRENT_USER, kPendingKey, KEY_QUERY_VALUE)
           && RegQueryValueExW(key.Get(), profile.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void SetPendingMark(const std::wstring& profile, bool on)
{
    win32::RegKey key;
    if (!key.Create(HKEY_CURRENT_USER, kPendingKey, KEY_SET_VALUE))
        return;
    if (on) {
        DWORD one = 1;
        RegSetValueExW(key.Get(), profile.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
    } else {
        RegDeleteValueW(key.Get(), profile.c_str());
    }
}

// Callers first make sure that LiveSessions is zero, as nothing here looks at sessions. Besides
// the profile's key, the pending mark and the session key go too, so a new profile of the same
// name starts without them.
void RemoveProfileNow(const std::wstring& profile)
{
    win32::RegKey profiles;
    if (profiles.Open(HKEY_CURRENT_USER, MAPI_PROFILES_KEY_W, KEY_ALL_ACCESS)) {
        RegDeleteTreeW(profiles.Get(), profile.c_str());
        RegDeleteKeyW(profiles.Get(), profile.c_str());
        // Registry key names ignore case, so the default may be spelled differently and still mean
        // this profile. Left in place, it would name a profile that no longer exists.
        if (_wcsicmp(DefaultProfile().c_str(), profile.c_str()) == 0)
            RegDeleteValueW(profiles.Get(), MAPI_DEFAULT_PROFILE_VALUE_W);
        RegFlushKey(profiles.Get());
    }
    SetPendingMark(profile, false);
    win32::RegKey state;
    if (state.Open(HKEY_CURRENT_USER, std::wstring(kStateKey) + L"\\Sessions", KEY_ALL_ACCESS))
        RegDeleteKeyW(state.Get(), profile.c_str());
}

// A pending profile whose sessions are all gone is removed now.
bool SettlePending(const std::wstring& profile)
{
    // The result is true while the profile must stay hidden, and false when it was not marked or
    // the mark has now been dealt with.
    if (!HasPendingMark(profile))
        return false;
    // The key can be gone while its mark remains. The mark is cleared so that a new profile of
    // that name is not hidden or removed because of it.
    if (!PathExists(ProfileKey(profile))) {
        SetPendingMark(profile, false);
        return false;
    }
    if (LiveSessions(profile) > 0)
        return true;
    RemoveProfileNow(profile);
    return false;
}

// Strings are stored with their terminator, so "ab" takes 6 bytes as PT_UNICODE and 3 as
// PT_STRING8. A type without a case of its own is stored as prop.bytes holds it.
std::vector<BYTE> Encode(const Prop& prop)
{
    std::vector<BYTE> data;
    auto append = [&data](const void* bytes, size_t size) {
        const BYTE* begin = static_cast<const BYTE*>(bytes);
        data.insert(data.end(), begin, begin + size);
    };
    switch (PROP_TYPE(prop.tag)) {
    case PT_LONG:
        append(&prop.number, 4);
        break;
    case PT_BOOLEAN: {
        unsigned short value = prop.number ? 1 : 0;
        append(&value, 2);
        break;
    }
    case PT_STRING8: {
        std::string narrow = Narrow(prop.text);
        append(narrow.c_str(), narrow.size() + 1);
        break;
    }
    case PT_UNICODE:
        append(prop.text.c_str(), (prop.text.size() + 1) * sizeof(wchar_t));
        break;
    default:
        data = prop.bytes;
        break;
    }
    return data;
}

// Undoes Encode but is more lenient: a string may lack its terminator, text after the first
// terminator is cut off, and an odd last byte of a wide string is ignored. False, for an
// unsupported type or a number under four bytes, makes ReadSections leave the value out.
bool Decode(ULONG tag, const std::vector<BYTE>& data, Prop& prop)
{
    prop = Prop{};
    prop.tag = tag;
    switch (PROP_TYPE(tag)) {
    case PT_LONG:
        if (data.size() < 4)
            return false;
        memcpy(&prop.number, data.data(), 4);
        return true;
    case PT_BOOLEAN:
        prop.number = (data.size() >= 1 && data[0]) ? 1 : 0;
        return true;
    case PT_STRING8: {
        std::string narrow(data.begin(), data.end());
        narrow.resize(strnlen(narrow.c_str(), narrow.size()));
        prop.text = Widen(narrow.c_str());
        return true;
    }
    case PT_UNICODE: {
        std::wstring wide(data.size() / sizeof(wchar_t), L'\0');
        memcpy(wide.data(), data.data(), wide.size() * sizeof(wchar_t));
        wide.resize(wcsnlen(wide.c_str(), wide.size()));
        prop.text = wide;
        return true;
    }
    case PT_BINARY:
        prop.bytes = data;
        return true;
    default:
        return false;
    }
}

// digits must be even, since each step reads a pair. The exact length also lets ReadSections tell
// section keys (32 digits) and property values (8 digits) from other entries.
bool ParseHex(const std::wstring& text, size_t digits, std::vector<BYTE>& out)
{
    if (text.size() != digits)
        return false;
    out.clear();
    for (size_t i = 0; i < digits; i += 2) {
        wchar_t pair[3] = {text[i], text[i + 1], 0};
        wchar_t* end = nullptr;
        unsigned long value = wcstoul(pair, &end, 16);
        // wcstoul alone would accept a sign or a leading space, so "+5" would pass as 5; both
        // characters must therefore be hex digits themselves.
        if (!iswxdigit(pair[0]) || !iswxdigit(pair[1]) || end != pair + 2)
            return false;
        out.push_back(static_cast<BYTE>(value));
    }
    return true;
}

}  // namespace

std::wstring UidHex(const MAPIUID& uid)
{
    wchar_t text[33] = {};
    for (int i = 0; i < 16; ++i)
        swprintf(text + i * 2, 3, L"%02x", uid.ab[i]);
    return text;
}

MAPIUID NewUid()
{
    GUID guid{};
    CoCreateGuid(&guid);
    MAPIUID uid{};
    static_assert(sizeof(uid) == sizeof(guid));
    memcpy(&uid, &guid, sizeof(uid));
    return uid;
}

std::wstring PropValueName(ULONG tag)
{
    wchar_t name[9] = {};
    swprintf(name, 9, L"%04x%04x", PROP_TYPE(tag), PROP_ID(tag));
    return name;
}

bool KeyExists(const std::wstring& profile)
{
    return ValidName(profile) && PathExists(ProfileKey(profile));
}

bool IsPending(const std::wstring& profile)
{
    return ValidName(profile) && SettlePending(profile);
}

bool IsVisible(const std::wstring& profile)
{
    // SettlePending may delete the key, so existence is tested after it.
    return ValidName(profile) && !SettlePending(profile) && PathExists(ProfileKey(profile));
}

std::vector<std::wstring> VisibleProfiles()
{
    // Names are collected before any is tested, because IsVisible may remove a pending profile and
    // so shift the indexes of the enumeration.
    std::vector<std::wstring> names;
    {
        win32::RegKey profiles;
        if (!profiles.Open(HKEY_CURRENT_USER, MAPI_PROFILES_KEY_W, KEY_ENUMERATE_SUB_KEYS))
            return names;
        for (DWORD index = 0;; ++index) {
            wchar_t name[256];
            DWORD size = 256;
            if (RegEnumKeyExW(profiles.Get(), index, name, &size, nullptr, nullptr, nullptr, nullptr)
                != ERROR_SUCCESS)
                break;
            names.push_back(name);
        }
    }
    std::vector<std::wstring> visible;
    for (const std::wstring& name : names)
        if (IsVisible(name))
            visible.push_back(name);
    return visible;
}

std::wstring DefaultProfile()
{
    wchar_t buffer[256] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, MAPI_PROFILES_KEY_W, MAPI_DEFAULT_PROFILE_VALUE_W, RRF_RT_REG_SZ, nullptr,
                     buffer, &size)
        != ERROR_SUCCESS)
        return {};
    return buffer;
}

bool SetDefaultProfile(const std::wstring& profile)
{
    win32::RegKey profiles;
    if (!profiles.Create(HKEY_CURRENT_USER, MAPI_PROFILES_KEY_W, KEY_SET_VALUE))
        return false;
    if (profile.empty())
        return RegDeleteValueW(profiles.Get(), MAPI_DEFAULT_PROFILE_VALUE_W) == ERROR_SUCCESS;
    return RegSetValueExW(profiles.Get(), MAPI_DEFAULT_PROFILE_VALUE_W, 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(profile.c_str()),
                          static_cast<DWORD>((profile.size() + 1) * sizeof(wchar_t)))
           == ERROR_SUCCESS;
}

HRESULT CreateProfile(const std::wstring& profile)
{
    if (!ValidName(profile))
        return MAPI_E_INVALID_PARAMETER;
    // Frees the name if it belongs to a pending profile whose sessions have all ended. With live
    // sessions the key is still there, and the name counts as taken below.
    SettlePending(profile);
    if (PathExists(ProfileKey(profile)))
        return MAPI_E_NO_ACCESS;
    win32::RegKey key;
    if (!key.Create(HKEY_CURRENT_USER, ProfileKey(profile), KEY_ALL_ACCESS))
        return MAPI_E_NO_ACCESS;
    RegFlushKey(key.Get());
    return S_OK;
}

HRESULT DeleteProfile(const std::wstring& profile)
{
    // A profile already marked is not visible, so a second deletion gives MAPI_E_NOT_FOUND.
    if (!IsVisible(profile))
        return MAPI_E_NOT_FOUND;
    if (LiveSessions(profile) > 0) {
        SetPendingMark(profile, true);
        return S_OK;
    }
    RemoveProfileNow(profile);
    return S_OK;
}

std::vector<Section> ReadSections(const std::wstring& profile)
{
    std::vector<Section> sections;
    win32::RegKey key;
    if (!key.Open(HKEY_CURRENT_USER, ProfileKey(profile), KEY_ENUMERATE_SUB_KEYS))
        return sections;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD size = 256;
        if (RegEnumKeyExW(key.Get(), index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        Section section;
        section.key = name;
        std::vector<BYTE> uid;
        if (!ParseHex(section.key, 32, uid))
            continue;
        memcpy(section.uid.ab, uid.data(), 16);
        win32::RegKey sub;
        if (!sub.Open(key.Get(), section.key, KEY_QUERY_VALUE))
            continue;
        for (DWORD value = 0;; ++value) {
            wchar_t valueName[64];
            DWORD nameSize = 64;
            DWORD dataSize = 0;
            // Fetches the name and the data's size only; the data is read below into a buffer of
            // that size. A name over 63 characters fails here and is skipped.
            LONG result = RegEnumValueW(sub.Get(), value, valueName, &nameSize, nullptr, nullptr, nullptr, &dataSize);
            if (result == ERROR_NO_MORE_ITEMS)
                break;
            std::vector<BYTE> tagBytes;
            if (result != ERROR_SUCCESS || !ParseHex(valueName, 8, tagBytes))
                continue;
            // The name has the type first, while the tag has the id in its high half: "001e661f"
            // gives the bytes 00 1e 66 1f and the tag 0x661F001E.
            ULONG tag = (ULONG(tagBytes[2]) << 24) | (ULONG(tagBytes[3]) << 16) | (ULONG(tagBytes[0]) << 8)
                        | tagBytes[1];
            std::vector<BYTE> data(dataSize);
            DWORD read = dataSize;
            if (RegQueryValueExW(sub.Get(), valueName, nullptr, nullptr, data.data(), &read) != ERROR_SUCCESS)
                continue;
            data.resize(read);
            Prop prop;
            if (Decode(tag, data, prop))
                SetProp(section.props, prop);
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

// Adds or replaces the given properties; values of properties not in section.props stay, so
// leaving one out does not delete it.
bool WriteSection(const std::wstring& profile, const Section& section)
{
    win32::RegKey key;
    if (!key.Create(HKEY_CURRENT_USER, ProfileKey(profile) + L"\\" + section.key, KEY_ALL_ACCESS))
        return false;
    for (const Prop& prop : section.props) {
        // The string may have been stored in the other width before. That value is deleted, or
        // ReadSections would meet the property twice: writing 001f661f removes 001e661f.
        if (IsStringType(PROP_TYPE(prop.tag))) {
            ULONG other = PROP_TAG(PROP_TYPE(prop.tag) == PT_UNICODE ? PT_STRING8 : PT_UNICODE, PROP_ID(prop.tag));
            RegDeleteValueW(key.Get(), PropValueName(other).c_str());
        }
        std::vector<BYTE> data = Encode(prop);
        if (RegSetValueExW(key.Get(), PropValueName(prop.tag).c_str(), 0, REG_BINARY, data.data(),
                           static_cast<DWORD>(data.size()))
            != ERROR_SUCCESS)
            return false;
    }
    RegFlushKey(key.Get());
    return true;
}

bool DeleteSection(const std::wstring& profile, const std::wstring& key)
{
    win32::RegKey parent;
    if (!parent.Open(HKEY_CURRENT_USER, ProfileKey(profile), KEY_ALL_ACCESS))
        return false;
    RegDeleteTreeW(parent.Get(), key.c_str());
    return RegDeleteKeyW(parent.Get(), key.c_str()) == ERROR_SUCCESS;
}

ULONG AddSession(const std::wstring& profile)
{
    // Counts within this process only; the process id in the record's name keeps processes apart.
    // The third session of process 412 is "412.3".
    static ULONG next = 0;
    ULONG token = ++next;
    win32::RegKey key;
    if (key.Create(HKEY_CURRENT_USER, kSessionsKey + profile, KEY_SET_VALUE)) {
        SessionOwner owner;
        owner.pid = GetCurrentProcessId();
        owner.started = ProcessStart(GetCurrentProcess());
        std::wstring name = std::to_wstring(owner.pid) + L"." + std::to_wstring(token);
        RegSetValueExW(key.Get(), name.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(&owner), sizeof(owner));
    }
    return token;
}

void EndSession(const std::wstring& profile, ULONG token)
{
    {
        // The name is rebuilt from the current process id, so a session must be ended by the
        // process that added it. The block ends the key's life before SettlePending, which may
        // delete that key.
        win32::RegKey key;
        if (key.Open(HKEY_CURRENT_USER, kSessionsKey + profile, KEY_SET_VALUE)) {
            std::wstring name = std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(token);
            RegDeleteValueW(key.Get(), name.c_str());
        }
    }
    SettlePending(profile);
}

}  // namespace hostsim::mapi::store
