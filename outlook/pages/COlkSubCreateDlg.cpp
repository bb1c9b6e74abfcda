/*
 * Pairs Outlook profiles of this computer with backups on the device and synchronises the checked
 * pairs. The session's store map is the source of the tree: an entry with a device profile becomes
 * a row, and the tree is cleared and refilled from it. The first loading runs on a worker thread
 * that hands window work to the UI thread through m_queue; at other times m_queue is null and the
 * same code runs directly. A successful run leaves its time in an ini file, from which the
 * last-sync text is read.
 */
#include "outlook/pages/COlkSubCreateDlg.h"

#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/files/FileUtils.h"
#include "core/threads/ProgressWorker.h"
#include "outlook/pages/COlkFiltersDlg.h"
#include "outlook/pages/COlkMainDlg.h"
#include "outlook/pages/COlkProfilePairDlg.h"
#include "outlook/pages/COlkSyncSession.h"
#include "outlook/pages/OlkPagesRes.h"
#include "platform/framework/threads/ThreadQueue.h"
#include "platform/framework/windows/WaitCursor.h"
#include "resources/skin/SkinIds.h"
#include "security/encryption/CDiskSize.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "ui/host/AppUiHost.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/skin/PlumeColorTable.h"

#include <cstdio>
#include <cwchar>

namespace {

constexpr int kReserveKind = 1;
constexpr UINT kQuestionPicture = 330;
constexpr UINT kErrorPicture = 331;
constexpr UINT kInformationPicture = 332;
constexpr UINT kTextLoadingProfiles = 700;
constexpr UINT kTextBackupOf = 476;
constexpr UINT kTextCannotCreateBackup = 477;
constexpr UINT kTextCannotCreateStore = 478;
constexpr UINT kTextInternetOnlyStore = 644;
constexpr UINT kTextNothingSelected = 485;
constexpr UINT kTextCancelled = 486;
constexpr UINT kTextFailed = 487;
constexpr UINT kTextSynchronized = 488;
constexpr int kOutlook2000 = 9;
constexpr wchar_t kPersonalFolders[] = L"Personal Folders";
constexpr wchar_t kSettingsSection[] = L"Settings";
// Fixed English names, so the stored date does not depend on the language of the program or of
// Windows.
constexpr const wchar_t* kMonths[] = {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun",
                                      L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

// Empty when Windows does not give the name; a backup is then named without it.
std::wstring ComputerName()
{
    wchar_t name[260] = {};
    DWORD length = 260;
    return ::GetComputerNameW(name, &length) ? std::wstring(name) : std::wstring();
}

std::wstring ReadOlkIni(const wchar_t* key)
{
    wchar_t value[1024] = {};
    ::GetPrivateProfileStringW(kSettingsSection, key, L"", value, 1024, GetAppEnvVariable(L"g_szOlkIniFile").c_str());
    return value;
}

} // namespace

// Joins what RecordLastSyncTime wrote, for example "05-Mar-2024" and "09:07:03" to "05-Mar-2024
// 09:07:03". If either key is missing the result is empty, so half a time is never shown.
std::wstring GetOutlookLastSyncText()
{
    const std::wstring date = ReadOlkIni(L"Date");
    const std::wstring time = ReadOlkIni(L"Time");
    if (date.empty() || time.empty())
        return std::wstring();
    return date + L" " + time;
}

FW_BEGIN_MESSAGE_MAP(COlkSubCreateDlg, PlumeDialogTab)
    FW_COMMAND(IDC_OLK_ADD_PAIR, OnAddProfilePair)
    FW_COMMAND(IDC_OLK_DEFINE_FILTERS, OnDefineFilters)
    FW_COMMAND(IDC_OLK_SYNC_SELECTED, OnSynchronizeSelected)
    FW_NOTIFY(IDC_OLK_SYNC_TREE, TLN_CHECKCHANGED, OnTreeCheckChanged)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
    FW_ON(WM_CLOSE, OnClose)
FW_END_MESSAGE_MAP()

COlkSubCreateDlg::COlkSubCreateDlg(HWND parent) : PlumeDialogTab(IDD_OLK_CREATE, parent)
{
    m_tree.SetGaugeRefresh([this] { RefreshGauge(); });
    CMultilangSupport::Instance().AddListener(this);
}

COlkSubCreateDlg::~COlkSubCreateDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

COlkSyncSession* COlkSubCreateDlg::Session() const
{
    return m_main ? m_main->GetSession() : nullptr;
}

bool COlkSubCreateDlg::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    SetWindowRect(0, 0, 513, 670, FALSE);
    // The frame starts at y 270, while the two upper buttons run from 265 to 289 and so cross its
    // top edge. Moving the frame means moving them as well.
    const struct {
        UINT id;
        int x, y, cx, cy;
    } places[] = {
        {IDC_OLK_SYNC_TREE, 24, 16, 464, 237},     {IDC_OLK_FRAME, 24, 270, 464, 57},
        {IDC_OLK_ADD_PAIR, 53, 265, 195, 24},      {IDC_OLK_DEFINE_FILTERS, 276, 265, 173, 24},
        {IDC_OLK_SYNC_SELECTED, 170, 315, 173, 24},
    };
    for (const auto& place : places)
        if (HWND control = GetDlgItem(place.id))
            ::MoveWindow(control, place.x, place.y, place.cx, place.cy, FALSE);
    m_group.SubclassDlgItem(IDC_OLK_FRAME, m_hwnd);
    m_addPair.SubclassDlgItem(IDC_OLK_ADD_PAIR, m_hwnd);
    m_addPair.SetFaceBitmaps(IDB_OLK_PAIR_NORMAL, IDB_OLK_PAIR_HOVER, IDB_OLK_PAIR_PRESSED, IDB_OLK_PAIR_DISABLED);
    m_filters.SubclassDlgItem(IDC_OLK_DEFINE_FILTERS, m_hwnd);
    m_sync.SubclassDlgItem(IDC_OLK_SYNC_SELECTED, m_hwnd);
    SetButtonSkin(&m_filters, 2);
    SetButtonSkin(&m_sync, 2);
    // The buttons' row lies over the group box's top edge: they stand above
    // it, and the box paints around them, never through them (its own
    // repaint would otherwise draw the edge across their faces).
    for (HWND button : {m_addPair.Hwnd(), m_filters.Hwnd()})
        ::SetWindowPos(button, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    m_group.ModifyStyle(0, WS_CLIPSIBLINGS);
    m_tree.SubclassDlgItem(IDC_OLK_SYNC_TREE, m_hwnd);
    CreateFramePanel(m_tree.Hwnd());
    const PlumeColorTable& colours = GetPlumeColorTable();
    m_tree.SetHeaderColors(colours.GetColor(59), colours.GetColor(60));
    // Comes after the tree is subclassed, because Relabel also relabels the tree.
    Relabel();
    return false;
}

void COlkSubCreateDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_OLK_ADD_PAIR, 473)
        .SetItemText(IDC_OLK_DEFINE_FILTERS, 474)
        .SetItemText(IDC_OLK_SYNC_SELECTED, 475);
    language.SetTargetWindow(nullptr);
    m_tree.Relabel();
}

// The flag is inverted: true locks synchronising and adding pairs. The filters button stays
// usable.
void COlkSubCreateDlg::EnableCommands(bool profileActivated)
{
    m_sync.EnableWindow(!profileActivated);
    m_addPair.EnableWindow(!profileActivated);
}

void COlkSubCreateDlg::RefreshGauge()
{
    CDiskSize* gauge = m_main ? m_main->GetDiskSize() : nullptr;
    if (!gauge)
        return;
    gauge->ClearReserved(kReserveKind);
    gauge->Refresh();
}

void COlkSubCreateDlg::ShowBox(UINT text, UINT picture, const std::wstring& suffix)
{
    const std::wstring message = Text(text) + suffix;
    ShowAppMessageBox(nullptr, message.c_str(), MB_BTN_OK, picture, 0, nullptr, 0);
}

// Does the slow first loading once. m_treeReady is kept apart from m_loaded because a failed
// session leads to another attempt, and the tree's setup must not be repeated then.
void COlkSubCreateDlg::EnsureLoaded()
{
    if (m_loaded || !m_main)
        return;
    m_main->OpenSession();
    if (!m_treeReady) {
        m_tree.SetAutoCheckParents(FALSE);
        m_tree.Setup();
        m_treeReady = true;
    }
    if (Session())
        LoadPairsWithProgress();
    // A session that did not open was told; the page stays empty and
    // usable, and the next showing tries again.
    m_loaded = Session() != nullptr;
}

// Runs LoadPairsWorker behind a modal progress dialog. The inner block ends the dialog, the worker
// and the queue before the page stops being busy.
void COlkSubCreateDlg::LoadPairsWithProgress()
{
    m_main->SetBusy(true);
    {
        fw::ThreadQueue queue;
        // Lets the worker reach this thread. It points to a local object, so it is valid only
        // inside this block.
        m_queue = &queue;
        ProgressWorker worker(100);
        IoProgressDlg dialog(nullptr);
        dialog.SetTitle(Text(kTextLoadingProfiles).c_str());
        dialog.SetWaitForWindow();
        if (std::unique_ptr<win32::Thread> thread = worker.Start(&COlkSubCreateDlg::LoadPairsWorker, this, &dialog)) {
            dialog.RunModal(thread->Get(), FALSE);
            // The worker may still be using the queue when the dialog closes; waiting here keeps
            // the queue alive until the thread has ended.
            thread->Wait();
        }
        // From now on CreatePair runs its window work directly. A pointer left here would lead to
        // a destroyed queue.
        m_queue = nullptr;
    }
    m_main->SetBusy(false);
}

unsigned COlkSubCreateDlg::LoadPairsWorker(void* self)
{
    auto* page = static_cast<COlkSubCreateDlg*>(self);
    try {
        // MAPI has to be initialised on each thread that uses it, so the worker needs its own
        // scope for as long as it touches profiles.
        MapiThreadScope mapi;
        // The tree belongs to the UI thread. Waiting with get() keeps the worker from ending
        // before the rows are in, and brings an exception from FillTree into the catch below,
        // which must not let it leave the thread function.
        if (page->EnsureDefaultPair())
            page->m_queue->Call([page] { page->FillTree(); }).get();
    } catch (...) {
        return 1;
    }
    return 0;
}

// Returns true when the map already holds a pair and the caller has to fill the tree. Otherwise it
// tries to create the automatic pair and returns false, because CreatePair adds that row itself
// and a fill would show it twice.
bool COlkSubCreateDlg::EnsureDefaultPair()
{
    COlkSyncSession* session = Session();
    if (!session)
        return false;
    // An entry whose device side is null is a computer profile without a partner and does not
    // count as a pair.
    for (const auto& entry : session->GetStoreMap())
        if (entry.second)
            return true;
    if (IQJOlkProfile* computer = COlkProfilePairDlg::AutoSelectComputerProfile(session))
        CreatePair(computer, nullptr);
    return false;
}

void COlkSubCreateDlg::FillTree()
{
    COlkSyncSession* session = Session();
    if (!session)
        return;
    for (const auto& [computer, device] : session->GetStoreMap())
        if (device)
            AddPairToTree(computer, device);
}

void COlkSubCreateDlg::OnShowWindow(bool show, UINT)
{
    Default();
    // Before the first loading a showing adds nothing here; EnsureLoaded brings in the rows. Later
    // showings clear first, so that rows are not doubled.
    if (!show) {
        m_tree.HideRuleCombo();
        ClearTree();
    } else if (m_loaded) {
        ClearTree();
        FillTree();
    }
}

void COlkSubCreateDlg::OnClose()
{
    ShowWindow(SW_HIDE);
    Default();
}

void COlkSubCreateDlg::OnAddProfilePair()
{
    if (!Session())
        return;
    COlkProfilePairDlg dialog;
    dialog.SetMainPage(m_main);
    // A null device profile is a valid answer and makes CreatePair create a new backup; a null
    // computer profile is not.
    if (dialog.DoModal() == IDOK && dialog.GetComputerProfile())
        CreatePair(dialog.GetComputerProfile(), dialog.GetDeviceProfile());
}

void COlkSubCreateDlg::OnDefineFilters()
{
    COlkSyncSession* session = Session();
    if (!session)
        return;
    COlkFiltersDlg dialog;
    dialog.SetFilters(session->GetFilters());
    if (dialog.DoModal() == IDOK)
        session->SetFilters(dialog.GetFilters());
}

void COlkSubCreateDlg::OnSynchronizeSelected()
{
    if (!m_main)
        return;
    m_main->SetBusy(true);
    SyncSelectedPairs();
    m_main->SetBusy(false);
}

// PrepareDeviceStores and FindPartnerStore both open backups through here, so the temporary
// folder, password and file extension setting are the same for both.
bool COlkSubCreateDlg::OpenDeviceStorage(IQJOlkProfile* profile)
{
    const std::wstring temp = GetAppEnvVariable(L"QVX_HOST_TEMP_PATH");
    return profile->OpenStorage(temp.c_str(), g_dataEncryptionPassword, false, EncFileExtensionSetting::Get(), L".enc");
}

// Creates the backup if none is given, prepares its stores, and only then saves and pairs. Called
// from the UI thread by the pair dialog's answer, and from the worker by the automatic choice.
void COlkSubCreateDlg::CreatePair(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile)
{
    COlkSyncSession* session = Session();
    if (!session || !computerProfile)
        return;
    IQJOlkSyncManager* manager = session->GetManager();
    // Remembered before deviceProfile is overwritten, since the later steps treat a new backup
    // differently from an existing one.
    const bool created = deviceProfile == nullptr;
    if (created) {
        // The computer's name is part of the backup's name, so equally named profiles of two
        // computers can be told apart on the device.
        const std::wstring name =
            Text(kTextBackupOf) + L" (" + ComputerName() + L")" + computerProfile->GetName();
        deviceProfile = manager->CreatePrivateProfile(name.c_str());
        if (!deviceProfile) {
            ShowBox(kTextCannotCreateBackup, kErrorPicture);
            return;
        }
    }
    // The windows' part runs on the UI thread, also when the first
    // loading's worker creates the pair.
    auto onUiThread = [this](std::function<void()> work) {
        if (m_queue)
            m_queue->Call(std::move(work)).get();
        else
            work();
    };
    std::unique_ptr<fw::WaitCursor> wait;
    // The wait cursor is created and destroyed on the UI thread, hence the pointer: a plain local
    // object would live on the worker's thread during the first loading.
    onUiThread([&wait] { wait = std::make_unique<fw::WaitCursor>(); });
    if (PrepareDeviceStores(computerProfile, deviceProfile)) {
        // An existing device profile is already in the list; adding it again would duplicate it.
        // The new one is added before the save, so that it is saved too.
        if (created)
            session->GetDeviceProfiles()->Add(deviceProfile);
        session->SaveDeviceProfiles();
        manager->PairProfiles(computerProfile, deviceProfile);
        // The tree is refilled from this map, so without the rebuild the new pair would be gone at
        // the next showing.
        session->BuildStoreMap();
        onUiThread([&] { AddPairToTree(computerProfile, deviceProfile); });
    } else if (created) {
        // A new backup that could not be prepared was never added to the list, so it is released
        // here. An existing profile is not this method's to release.
        deviceProfile->Release();
    }
    onUiThread([&wait] { wait.reset(); });
}

// Opens the backup's storage and gives an empty backup its first store. True means the pair can be
// made, even when no store was created.
bool COlkSubCreateDlg::PrepareDeviceStores(IQJOlkProfile* computerProfile, IQJOlkProfile* deviceProfile)
{
    const int stores = deviceProfile->GetStoreCount();
    if (!OpenDeviceStorage(deviceProfile))
        return false;
    if (stores != 0)
        return true;
    // Takes the first store of the computer profile named "Personal Folders", in any letter case.
    // Without one there is nothing to create in advance, and the pairing still goes ahead.
    IQJOlkMsgStoreInfo* personal = nullptr;
    for (int i = 0; i < computerProfile->GetStoreCount() && !personal; ++i)
        if (IQJOlkMsgStoreInfo* store = computerProfile->GetStore(i))
            if (::_wcsicmp(store->GetName(), kPersonalFolders) == 0)
                personal = store;
    if (!personal)
        return true;
    if (deviceProfile->CreateStore(personal->GetName()))
        return true;
    int version = 0;
    IQJOlkSyncManager* manager = Session()->GetManager();
    // The version only selects the message. When it cannot be read, the general text is shown.
    const bool internetOnly = manager->GetOutlookVersion(&version) == 0 && version == kOutlook2000;
    ShowBox(internetOnly ? kTextInternetOnlyStore : kTextCannotCreateStore, kErrorPicture);
    return false;
}

// Looks for a store of the same name, ignoring case, in the other profile. Null means a missing
// argument, storage that did not open, or no match; with create set, a missing store is made
// instead, and a failure to do so is reported here.
IQJOlkMsgStoreInfo* COlkSubCreateDlg::FindPartnerStore(IQJOlkMsgStoreInfo* store, IQJOlkProfile* other, bool create)
{
    if (!store || !other)
        return nullptr;
    other->GetStoreCount();
    if (!OpenDeviceStorage(other))
        return nullptr;
    for (int i = 0; i < other->GetStoreCount(); ++i)
        if (IQJOlkMsgStoreInfo* candidate = other->GetStore(i))
            if (::_wcsicmp(candidate->GetName(), store->GetName()) == 0)
                return candidate;
    if (!create)
        return nullptr;
    if (IQJOlkMsgStoreInfo* made = other->CreateStore(store->GetName()))
        return made;
    ShowBox(kTextCannotCreateStore, kErrorPicture);
    return nullptr;
}

// Synchronises the checked pairs in tree order and stops at the first that fails. The result tells
// whether a run took place, not whether it succeeded: it is true even if the first pair failed.
bool COlkSubCreateDlg::SyncSelectedPairs()
{
    COlkSyncSession* session = Session();
    // Counts top-level rows only, since those are the pairs; checks on the rows below them do not
    // make a selection.
    int selected = 0;
    for (CTreeListItem* row = m_tree.GetRootItem(); row; row = m_tree.GetNextSiblingItem(row))
        if (m_tree.GetCheck(row) != 0)
            ++selected;
    if (!session || selected == 0) {
        ShowBox(kTextNothingSelected, kQuestionPicture);
        return false;
    }
    int synced = 0;
    {
        fw::WaitCursor wait;
        for (CTreeListItem* row = m_tree.GetRootItem(); row; row = m_tree.GetNextSiblingItem(row)) {
            if (m_tree.GetCheck(row) == 0)
                continue;
            auto* computer = reinterpret_cast<IQJOlkProfile*>(m_tree.GetItemData(row));
            IQJOlkProfile* device = session->FindDeviceProfile(computer);
            // The row's rules go in before its sync starts, so that the run uses them.
            ApplyPairRules(row);
            const int result = session->SyncProfilePair(computer, device);
            if (result == 0) {
                ++synced;
                continue;
            }
            const std::wstring suffix = std::wstring(L" [") + m_tree.GetItemText(row, 0) + L"].";
            if (result == kOlkCancelled)
                ShowBox(kTextCancelled, kQuestionPicture, suffix);
            else
                ShowBox(kTextFailed, kErrorPicture, suffix);
            // Pairs after the failed one are left out, while finished ones still count. With three
            // checked and the second failing, synced is 1: the failure is shown, then the message
            // for one pair, and the time is recorded.
            break;
        }
    }
    // In sync-all mode the success message is left out; cancel and failure messages still appear.
    if (!AppUiHost().IsSyncAllMode() && synced != 0) {
        wchar_t text[256] = {};
        std::swprintf(text, std::size(text), Text(kTextSynchronized).c_str(), synced);
        ShowAppMessageBox(nullptr, text, MB_BTN_OK, kInformationPicture, 0, nullptr, 0);
    }
    ClearTree();
    RefreshGauge();
    FillTree();
    // Only a run that synchronised something is the last sync.
    if (synced != 0)
        RecordLastSyncTime();
    return true;
}

void COlkSubCreateDlg::RecordLastSyncTime()
{
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    wchar_t date[32] = {};
    wchar_t time[32] = {};
    // Adding 11 modulo 12 turns the month into an index from 0: January gives 12 % 12 = 0,
    // December 23 % 12 = 11. The precision pads with zeros, so day 5 becomes "05".
    std::swprintf(date, std::size(date), L"%.02d-%ls-%.04d", now.wDay, kMonths[(now.wMonth + 11) % 12], now.wYear);
    std::swprintf(time, std::size(time), L"%.02d:%.02d:%.02d", now.wHour, now.wMinute, now.wSecond);
    const std::wstring file = GetAppEnvVariable(L"g_szOlkIniFile");
    // The folders must exist before the ini file can be written into them.
    CreateDirectoryTree(file.c_str(), true);
    WriteIniString(kSettingsSection, L"Date", date, file.c_str());
    WriteIniString(kSettingsSection, L"Time", time, file.c_str());
}
