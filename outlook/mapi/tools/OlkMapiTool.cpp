// zolkmapi-tool: the device profiles of privpstg.ppi through the profile
// explorer, for the check scripts, which compare the files with ones built
// from the format tables.
//   profiles-copy <from folder> <to folder> <dump> <password or -> [hold]
//       loads the profiles of <from folder>, writes them as text to <dump>
//       (UTF-8) and saves them in <to folder>; with "hold" the target file
//       is held open, without sharing deletion, while it is saved. Prints
//       "load N save N" (save -2 when the load failed). Both explorers go
//       before the tool ends, so that with a password both files lie
//       encrypted.
//   tree <profile>
//       the computer profile's stores ("store", name, service, default or
//       not) and their folders below each store's root, depth first ("folder",
//       path, kind number, container class), UTF-8 to standard output.
//   create-for <profile> <source folder path> <target store name>
//       makes the source folder's path in the target store (its class
//       copied) and prints the path made.
// Exit 0 on success, 1 on failure, 2 for bad arguments.
#include "core/security/DeviceSecurity.h"
#include "core/files/HtmlEscape.h"
#include "outlook/mapi/MPrivateProfile.h"
#include "outlook/mapi/MPrivateProfileExplorer.h"
#include "outlook/mapi/MProfile.h"
#include "outlook/mapi/MapiLoader.h"
#include "outlook/state/MAccountPOP3.h"
#include "outlook/state/MDeviceStorage.h"
#include "outlook/state/tools/ToolFiles.h"
#include "platform/win32/File.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::wstring Hex(const MEntryID* id)
{
    if (!id || id->GetSize() == 0)
        return L"-";
    std::wstring out;
    for (int i = 0; i < id->GetSize(); ++i) {
        wchar_t digits[4];
        std::swprintf(digits, 4, L"%02x", id->GetData()[i]);
        out += digits;
    }
    return out;
}

// A profile a line, a store a line (name, file name, service, entry
// identifier, Unicode or not), an account a line (name, POP3 server).
std::wstring Dump(IQJOlkProfileList* list)
{
    std::wstring out;
    for (int i = 0; i < list->GetCount(); ++i) {
        auto* profile = static_cast<MPrivateProfile*>(list->GetAt(i));
        out += L"profile\t" + std::wstring(profile->GetName()) + L"\n";
        for (int s = 0; s < profile->GetStoreCount(); ++s) {
            auto* store = static_cast<MPrivateMsgStoreInfo*>(profile->GetStore(s));
            const std::wstring& file = store->GetStoreFile();
            out += L"store\t" + std::wstring(store->GetName()) + L"\t" + file.substr(file.find_last_of(L'\\') + 1) +
                   L"\t" + store->GetServiceName() + L"\t" + Hex(store->GetEntryID()) + L"\t" +
                   (store->IsUnicodePst() ? L"unicode" : L"ansi") + L"\n";
        }
        IQJOlkAccountList* accounts = profile->GetAccounts();
        for (int a = 0; accounts && a < accounts->GetCount(); ++a) {
            auto* account = static_cast<IQJOlkAccountPop3*>(accounts->GetAt(a));
            out += L"account\t" + account->GetName() + L"\t" + account->GetPop3Server() + L"\n";
        }
    }
    return out;
}

int ProfilesCopy(int argc, wchar_t** argv)
{
    const bool hold = argc == 7 && std::wcscmp(argv[6], L"hold") == 0;
    if (argc == 7 && !hold)
        return 2;
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    DeviceStorageOptions options;
    options.temporaryFolder = temp;
    options.password = std::wcscmp(argv[5], L"-") == 0 ? nullptr : argv[5];
    MDeviceStorage storage;
    if (!storage.Init(options))
        return 1;
    int loaded = -1;
    int saved = -2;
    bool dumped = false;
    {
        MPrivateProfileExplorer from(argv[2], &storage, 11);
        MPrivateProfileExplorer to(argv[3], &storage, 11);
        win32::File held;
        if (hold && !held.Create(to.ProfilesPath(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING))
            return 1;
        IQJOlkProfileList* list = nullptr;
        loaded = from.LoadProfiles(&list);
        if (loaded == 0 && list) {
            dumped = WriteAll(argv[4], Dump(list));
            saved = to.SaveProfiles(list);
        }
        if (list)
            list->Release();
    }
    std::printf("load %d save %d\n", loaded, saved);
    return loaded == 0 && saved == 0 && dumped ? 0 : 1;
}

void PrintUtf8(const std::wstring& text)
{
    const std::string bytes = WideToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void DumpFolders(IQJOlkFolder* folder)
{
    for (int i = 0; i < folder->GetChildCount(); ++i) {
        IQJOlkFolder* child = folder->GetChild(i);
        PrintUtf8(L"folder\t" + std::wstring(child->GetPath()) + L"\t" + std::to_wstring(child->GetKind()) + L"\t" +
                  child->GetContainerClass() + L"\n");
        DumpFolders(child);
    }
}

// MProfile's destructor is protected: profiles go through Release, MAPI
// with them.
class ComputerProfile {
public:
    explicit ComputerProfile(const wchar_t* name)
    {
        Mapi32Proxy* mapi = GetMapi32Proxy();
        m_initialized = mapi->HasAllEntryPoints() && SUCCEEDED(mapi->MAPIInitialize(nullptr));
        if (m_initialized)
            m_profile = new MProfile(name, false, kOlkComputerSide, 11);
    }
    ComputerProfile(const ComputerProfile&) = delete;
    ComputerProfile& operator=(const ComputerProfile&) = delete;
    ~ComputerProfile()
    {
        if (m_profile)
            m_profile->Release();
        if (m_initialized)
            GetMapi32Proxy()->MAPIUninitialize();
    }
    MProfile* operator->() const { return m_profile; }
    explicit operator bool() const { return m_profile != nullptr; }

private:
    bool m_initialized = false;
    MProfile* m_profile = nullptr;
};

int Tree(wchar_t** argv)
{
    ComputerProfile profile(argv[2]);
    if (!profile || profile->GetStoreCount() == 0)
        return 1;
    for (int i = 0; i < profile->GetStoreCount(); ++i) {
        auto* store = static_cast<MMsgStoreInfo*>(profile->GetStore(i));
        PrintUtf8(L"store\t" + std::wstring(store->GetName()) + L"\t" + store->GetServiceName() + L"\t" +
                  (store->IsDefaultStore() ? L"default" : L"-") + L"\n");
        if (IQJOlkFolder* root = store->GetRootFolder())
            DumpFolders(root);
    }
    return 0;
}

int CreateFor(wchar_t** argv)
{
    ComputerProfile profile(argv[2]);
    if (!profile)
        return 1;
    MFolder* source = profile->FindFolder(argv[3], nullptr);
    for (int i = 0; source && i < profile->GetStoreCount(); ++i) {
        auto* store = static_cast<MMsgStoreInfo*>(profile->GetStore(i));
        if (std::wcscmp(store->GetName(), argv[4]) != 0)
            continue;
        MFolder* made = store->CreateFolderFor(source);
        if (!made)
            return 1;
        PrintUtf8(std::wstring(made->GetPath()) + L"\n");
        return 0;
    }
    return 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    DeviceSecurity::Instance().SetDataDriveLetter(L'E');
    if ((argc == 6 || argc == 7) && std::wcscmp(argv[1], L"profiles-copy") == 0)
        return ProfilesCopy(argc, argv);
    if (argc == 3 && std::wcscmp(argv[1], L"tree") == 0)
        return Tree(argv);
    if (argc == 5 && std::wcscmp(argv[1], L"create-for") == 0)
        return CreateFor(argv);
    std::fwprintf(stderr, L"usage: see the head of OlkMapiTool.cpp\n");
    return 2;
}
