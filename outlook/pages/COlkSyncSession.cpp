/*
 * Opens the Outlook sync manager on the device's folder, loads the profiles of both sides and
 * keeps track of which device profile backs which computer profile. The constructor runs the steps
 * in order and stops at the first failure, so a later step can rely on the earlier ones. The
 * profile lists are loaded on a worker thread while a modal dialog holds the UI thread. The store
 * map holds bare pointers into those lists, so it is emptied before they are released and has to
 * be rebuilt after each load. Filter changes and sync runs go through the same manager, and a
 * finished or cancelled run ends by saving the device profiles.
 */
#include "outlook/pages/COlkSyncSession.h"

#include "core/settings/AppConfiguration.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/threads/ProgressWorker.h"
#include "outlook/pages/OlkAvailability.h"
#include "outlook/proxy/COlkManagerProxy.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <string>

namespace {

constexpr int kRowDataEncryption = 12;
constexpr int kCancelled = -5;
constexpr UINT kStringLoadingProfiles = 700;
constexpr UINT kStringSaveFailed = 450;
constexpr UINT kQuestionPicture = 330;
constexpr UINT kErrorPicture = 331;
constexpr UINT kStringPairingsDamaged = 3476;

} // namespace

COlkSyncSession::COlkSyncSession(Host host) : m_host(std::move(host))
{
    if (m_host.settings)
        m_encryptOnClose = m_host.settings->ReadSettingInt(kRowDataEncryption, 0) != 0;
    if (CreateOlkManagerProxy(&m_manager) != 0 || !m_manager) {
        m_manager = nullptr;
        m_failedStep = Step::kManager;
        return;
    }
    if (OpenDeviceFolder(GetAppEnvVariable(L"g_szOlkPath").c_str()) != 0) {
        m_failedStep = Step::kDeviceFolder;
        return;
    }
    if (LoadProfiles() != 0) {
        m_failedStep = Step::kProfiles;
        return;
    }
    BuildStoreMap();
    LoadFilters();
}

// Also serves a session that failed to open, as null members are skipped. The lists are released
// while the manager is still open.
COlkSyncSession::~COlkSyncSession()
{
    ReleaseLists();
    if (m_manager) {
        m_manager->Close();
        m_manager->Release();
        m_manager = nullptr;
    }
    m_storeMap.clear();
}

void COlkSyncSession::ReleaseLists()
{
    // The map goes first, since its keys and values point to profiles in the two lists.
    m_storeMap.clear();
    if (m_deviceProfiles) {
        m_deviceProfiles->Release();
        m_deviceProfiles = nullptr;
    }
    if (m_computerProfiles) {
        m_computerProfiles->Release();
        m_computerProfiles = nullptr;
    }
}

// Returns -1 when the path, the folders or the storage setup fail, otherwise the result of
// Initialize. It drops both profile lists, so LoadProfiles and BuildStoreMap have to follow.
int COlkSyncSession::OpenDeviceFolder(const wchar_t* path)
{
    if (!m_manager || !path || !*path)
        return -1;
    std::wstring folder, computerFolder;
    if (!EnsureOutlookDeviceFolders(path, &folder, &computerFolder))
        return -1;
    ReleaseLists();
    const std::wstring temp = GetAppEnvVariable(L"QVX_HOST_TEMP_PATH");
    if (!m_manager->SetDeviceStorage(temp.c_str(), g_dataEncryptionPassword, false, EncFileExtensionSetting::Get(),
                                     L".enc"))
        return -1;
    // The manager is closed before it is initialised, so a repeated call does not start from an
    // open one.
    m_manager->Close();
    return m_manager->Initialize(folder.c_str(), computerFolder.c_str());
}

unsigned COlkSyncSession::LoadProfilesWorker(void* parameter)
{
    auto* self = static_cast<COlkSyncSession*>(parameter);
    MapiThreadScope mapi;
    // The old list is released and nulled before the manager writes a new pointer into the member;
    // otherwise its reference would be lost. The device list below is treated the same way.
    if (self->m_computerProfiles) {
        self->m_computerProfiles->Release();
        self->m_computerProfiles = nullptr;
    }
    int result = self->m_manager->GetProfiles(&self->m_computerProfiles);
    if (result == 0) {
        if (self->m_deviceProfiles) {
            self->m_deviceProfiles->Release();
            self->m_deviceProfiles = nullptr;
        }
        result = self->m_manager->GetPrivateProfiles(&self->m_deviceProfiles);
        // The flag keeps this one outcome apart from the other results, for ProfilesDamaged to
        // report.
        self->m_profilesDamaged = result == kOlkStateDamaged;
    }
    return static_cast<unsigned>(result);
}

// Leaves the store map empty even on success; the caller runs BuildStoreMap next.
int COlkSyncSession::LoadProfiles()
{
    if (!m_manager)
        return -1;
    // The map points into the lists that the load replaces.
    m_storeMap.clear();
    if (m_host.setBusy)
        m_host.setBusy(true);
    // Stays true when the thread cannot be started, so that case returns -1 as well.
    bool failed = true;
    {
        ProgressWorker worker(100);
        IoProgressDlg dialog(nullptr);
        dialog.SetTitle(CMultilangSupport::Instance().GetString(kStringLoadingProfiles).c_str());
        dialog.SetWaitForWindow();
        std::unique_ptr<win32::Thread> thread = worker.Start(&COlkSyncSession::LoadProfilesWorker, this, &dialog);
        if (thread) {
            dialog.RunModal(thread->Get(), FALSE);
            // The worker writes the list members, so it must have ended before the UI thread uses
            // them or the dialog and worker objects go out of scope.
            thread->Wait();
            failed = dialog.HasFailed();
        }
    }
    if (m_host.setBusy)
        m_host.setBusy(false);
    return failed ? -1 : 0;
}

void COlkSyncSession::BuildStoreMap()
{
    m_storeMap.clear();
    if (!m_manager || !m_computerProfiles)
        return;
    // Real pairs go in before the null entries, because emplace does not replace an existing key.
    // With computer profiles A and B and a device profile X backing A, this pass adds A with X and
    // the next one adds B with null. If two device profiles match the same computer profile, the
    // first one stays.
    if (m_deviceProfiles) {
        for (int i = 0; i < m_deviceProfiles->GetCount(); ++i) {
            IQJOlkProfile* device = m_deviceProfiles->GetAt(i);
            if (!device)
                continue;
            if (IQJOlkProfile* computer = m_manager->FindPairedProfile(device, m_computerProfiles))
                m_storeMap.emplace(computer, device);
        }
    }
    for (int i = 0; i < m_computerProfiles->GetCount(); ++i)
        if (IQJOlkProfile* computer = m_computerProfiles->GetAt(i))
            m_storeMap.emplace(computer, nullptr);
}

void COlkSyncSession::LoadFilters()
{
    m_filters = OlkFilterSettings{};
    if (!m_manager)
        return;
    m_filters.maxMessageBytes = m_manager->GetMaxMessageSize();
    m_filters.maxAttachmentBytes = m_manager->GetMaxAttachmentSize();
    FILETIME date{};
    BYTE mode = 1;
    // The date goes through local variables, so a failed query leaves the defaults: no date and
    // mode 1.
    if (m_manager->GetDateFilter(&date, &mode) == 0) {
        m_filters.date = date;
        m_filters.dateMode = mode;
    }
}

IQJOlkProfile* COlkSyncSession::FindDeviceProfile(IQJOlkProfile* computerProfile) const
{
    // Null means either an unknown profile or one without a backup; callers cannot tell the two
    // apart.
    const auto found = m_storeMap.find(computerProfile);
    return found == m_storeMap.end() ? nullptr : found->second;
}

IQJOlkProfile* COlkSyncSession::FindComputerProfile(IQJOlkProfile* deviceProfile) const
{
    // Needed because computer profiles without a backup are stored with a null value: a null
    // argument would match the first of them.
    if (!deviceProfile)
        return nullptr;
    for (const auto& [computer, device] : m_storeMap)
        if (device == deviceProfile)
            return computer;
    return nullptr;
}

void COlkSyncSession::SetFilters(const OlkFilterSettings& filters)
{
    // The filters are kept even without a manager, so GetFilters returns what was set last.
    m_filters = filters;
    if (!m_manager)
        return;
    m_manager->SetMaxMessageSize(filters.maxMessageBytes);
    m_manager->SetMaxAttachmentSize(filters.maxAttachmentBytes);
    m_manager->SetDateFilter(filters.date.dwLowDateTime, filters.date.dwHighDateTime, filters.dateMode);
}

int COlkSyncSession::SaveDeviceProfiles()
{
    if (!m_manager || !m_deviceProfiles)
        return -1;
    return m_manager->SavePrivateProfiles(m_deviceProfiles);
}

int COlkSyncSession::SyncProfilePair(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile)
{
    if (!m_manager || !computerProfile || !deviceProfile)
        return -1;
    int result = m_manager->SyncProfilePair(computerProfile, deviceProfile, nullptr);
    if (result == kOlkStateDamaged) {
        // The run went through with the damaged pairings set aside.
        const std::wstring text = CMultilangSupport::Instance().GetString(kStringPairingsDamaged);
        ShowAppMessageBox(L"", text.c_str(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
        result = 0;
    }
    // Accounts are copied after a finished run alone, and just into an empty list, so existing
    // device accounts are not doubled. The device list receives clones rather than the computer
    // profile's own objects.
    if (result == 0) {
        IQJOlkAccountList* deviceAccounts = deviceProfile->GetAccounts();
        IQJOlkAccountList* computerAccounts = computerProfile->GetAccounts();
        if (deviceAccounts && computerAccounts && deviceAccounts->GetCount() == 0) {
            for (int i = 0; i < computerAccounts->GetCount(); ++i)
                if (IQJOlkAccount* account = computerAccounts->GetAt(i))
                    if (IQJOlkAccount* copy = account->Clone())
                        deviceAccounts->Add(copy);
        }
    }
    // A cancelled run passes on to the save. Result -5 skips the account copies, saves the
    // profiles and is still returned as -5; any other error returns here without saving.
    if (result != 0 && result != kCancelled)
        return result;
    // A failed save is shown to the user but does not change the returned result.
    if (SaveDeviceProfiles() != 0) {
        const std::wstring text = CMultilangSupport::Instance().GetString(kStringSaveFailed);
        ShowAppMessageBox(L"", text.c_str(), MB_BTN_OK, kQuestionPicture, 0, nullptr, 0);
    }
    return result;
}
