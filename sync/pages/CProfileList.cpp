/*
 * Shows folder pairs as rows whose item data points to a CProfile on the heap, and mirrors the
 * ticks into the pairs of the run object. A row starts from an .ini file or from a filled
 * FolderEntry. ToggleCompression first brings its device side into the plain or archived form,
 * then AddPair opens the encrypted container where one is needed and registers the pair. When
 * joining fails, Untick withdraws the pair and clears the tick. SetRunObject has to come before
 * rows are loaded, because profiles get the user section it reads and no pair can join without a
 * run.
 */
#include "sync/pages/CProfileList.h"

#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/files/FileUtils.h"
#include "core/security/DataEncryptionPassword.h"
#include "platform/framework/windows/WaitCursor.h"
#include "storage/engine/CryptEngine.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "sync/engine/CProfile.h"
#include "sync/engine/run/CSyncProfile.h"
#include "sync/pages/CAddFolderDlg.h"
#include "sync/pages/FolderEntry.h"
#include "sync/pages/ProfileItem.h"
#include "ui/host/AppUiHost.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/skin/PlumeBitmapUtils.h"
#include "ui/skin/PlumeFontTable.h"

#include <cwchar>
#include <initializer_list>
#include <memory>

namespace {

constexpr UINT kListStyle = 0x306D41E8;
constexpr UINT kColumnFormat = 0x104144;
constexpr UINT kRowIcons = 334;
constexpr int kListFont = 5;
constexpr UINT kErrorPicture = 331;
constexpr UINT kInfoPicture = 332;
constexpr UINT kStringNoPath = 588;
constexpr UINT kStringNotSelected = 290;
constexpr UINT kStringNoUncompressSpace = 310;
constexpr UINT kStringNoContainer = 2803;
constexpr UINT kStringError = 102;
constexpr UINT kStringProfilesSkipped = 2830;
constexpr UINT kStringUnreadableFolder = 2831;

// Caption string and width of the columns in display order: name, time, date, computer folder.
// WriteRowTexts fills the cells by the same indexes and RelabelColumns stops at 4, so a column
// added or moved here has to be changed there too.
const struct {
    UINT caption;
    int width;
} kColumns[] = {{370, 111}, {85, 57}, {86, 74}, {371, 219}};

void Tell(UINT stringId, UINT picture)
{
    const std::wstring text = CMultilangSupport::Instance().GetString(stringId);
    ShowAppMessageBox(L"", text.c_str(), MB_BTN_OK, picture, 0, nullptr, 0);
}

// The language text with each "%ls" replaced by the next argument.
std::wstring Fill(UINT stringId, std::initializer_list<std::wstring> arguments)
{
    std::wstring text = CMultilangSupport::Instance().GetString(stringId);
    std::size_t at = 0;
    for (const std::wstring& argument : arguments) {
        // The search resumes behind the inserted text, so a "%ls" inside an argument is not taken
        // for a placeholder. With the text "%ls: %ls" and the arguments "D:\A" and "5", the first
        // goes in at 0, the search goes on from 4, finds the second at 6 and gives "D:\A: 5".
        // Surplus arguments are dropped and surplus placeholders stay as they are.
        at = text.find(L"%ls", at);
        if (at == std::wstring::npos)
            break;
        text.replace(at, 3, argument);
        at += argument.size();
    }
    return text;
}

bool FileExists(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // A folder that happens to be named like the archive does not count as one.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

// The run object was given the address of each profile, so the pair leaves it before the profile
// is deleted. The item data is cleared afterwards so that the row, which still exists, does not
// keep a dangling pointer.
CProfileList::~CProfileList()
{
    for (CTreeListItem* item = GetRootItem(); item != nullptr; item = GetNextSiblingItem(item)) {
        CProfile* profile = ProfileFromItem(item);
        if (m_run && profile)
            m_run->RemovePair(profile);
        delete profile;
        SetItemData(item, 0);
    }
}

void CProfileList::SetRunObject(CSyncProfile* run)
{
    m_run = run;
    // Read once and kept: AddProfileRow and AddNewProfile hand this copy to the profiles they
    // create, so rows made before this call would carry an empty section.
    m_userSection = GetAppEnvVariable(L"QVX_UNIQUE_USER_ID");
}

void CProfileList::Setup()
{
    SetStyle(kListStyle);
    if (HBITMAP strip = LoadSkinBitmap(kRowIcons)) {
        m_images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
        // Magenta pixels of the strip become transparent.
        m_images.AddMasked(strip, RGB(0xFF, 0x00, 0xFF));
        ::DeleteObject(strip);
        SetImageList(&m_images);
    }
    const CMultilangSupport& language = CMultilangSupport::Instance();
    for (const auto& column : kColumns)
        InsertColumn(language.GetString(column.caption).c_str(), kColumnFormat, column.width);
    SetFont(GetPlumeFont(kListFont));
    GetHeaderCtrl()->RefreshFont();
}

void CProfileList::RelabelColumns()
{
    const CMultilangSupport& language = CMultilangSupport::Instance();
    // The second bound keeps the index inside kColumns, and the first makes the call harmless
    // before Setup has inserted any columns.
    for (int i = 0; i < GetColumnCount() && i < 4; ++i)
        SetColumnText(i, language.GetString(kColumns[i].caption).c_str());
}

// The name alone marks the desktop pair, in any letter case. Such a pair takes its computer folder
// from UserDesktopFolder and shows the word instead of a path.
bool CProfileList::IsDesktop(const std::wstring& name)
{
    return ::_wcsicmp(name.c_str(), L"Desktop") == 0;
}

std::wstring CProfileList::PathText(CProfile& profile) const
{
    return IsDesktop(profile.GetName()) ? std::wstring(L"Desktop") : profile.GetPath();
}

void CProfileList::WriteRowTexts(CTreeListItem* item, CProfile& profile)
{
    SetItemText(item, profile.GetName().c_str(), 0);
    SetItemText(item, profile.GetTime().c_str(), 1);
    SetItemText(item, profile.GetDate().c_str(), 2);
    SetItemText(item, PathText(profile).c_str(), 3);
}

// SetCheck may report the change back through OnCheckChanged. The flag makes that handler return
// at once, so a tick set by the list neither rewrites the profile nor adds or removes a pair. This
// works only while the report arrives inside the SetCheck call.
void CProfileList::SetTick(CTreeListItem* item, bool tick)
{
    m_settingTick = true;
    SetCheck(item, tick ? TRUE : FALSE);
    m_settingTick = false;
}

// Returns a CSyncProfile result or kEncryptionRefused; only kAdded means that the pair is in the
// run. The callers have to undo the tick for any other value, as nothing is rolled back here.
int CProfileList::AddPair(CProfile& profile)
{
    if (!m_run)
        return CSyncProfile::kCannotInit;
    // With encryption on, a plain pair whose container does not open would
    // put its files on the device in clear: it does not join.
    FolderEntry entry;
    // This entry exists only to carry the archive flag to OpenEncryptedIfNeeded, which lets an
    // archived pair through without opening a container.
    entry.SetCompressed(profile.GetFileSystemManager()->IsCompressed());
    if (!OpenEncryptedIfNeeded(entry, profile))
        return kEncryptionRefused;
    // Filter and rule are set on the run object instead of being passed with the pair, so both
    // must be in place before AddFolderPair and be set afresh for each pair.
    m_run->SetFilterText(profile.GetFilters());
    m_run->SetRule(profile.GetSyncRule());
    return m_run->AddFolderPair(profile.GetPath(), profile.GetFullPath(), &profile, 2, true);
}

void CProfileList::TellAddFailure(int result) const
{
    // A listing that failed names the folder and the Windows error: no
    // space question is involved.
    if (result == CSyncProfile::kListingFailed && m_run) {
        std::wstring cause = std::to_wstring(m_run->GetFailedListingError());
        std::wstring system = AppUiHost().SystemErrorText(m_run->GetFailedListingError());
        // System messages usually end in a line break, which would split the sentence the cause is
        // put into. Error 5 can thus read "5: Access is denied."; without a system text the number
        // stands alone.
        while (!system.empty() && (system.back() == L'\n' || system.back() == L'\r' || system.back() == L' '))
            system.pop_back();
        if (!system.empty())
            cause += L": " + system;
        const std::wstring text = Fill(kStringUnreadableFolder, {m_run->GetFailedListingFolder(), cause});
        ShowAppMessageBox(L"", text.c_str(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
    } else if (result == kEncryptionRefused)
        Tell(kStringNoContainer, kErrorPicture);
    else
        Tell(kStringNotSelected, kErrorPicture);
}

// Takes a pair out of the run and its row back to unticked. When the profile stores the change,
// RefreshRow rewrites the row and stops there, because the stored setting is now off, so it does
// not come back here. When storing fails, the stored setting may still be on and RefreshRow would
// tick the row again, so just the tick is cleared.
void CProfileList::Untick(CTreeListItem* item, CProfile& profile)
{
    if (m_run)
        m_run->RemovePair(&profile);
    if (profile.SetChecked(false))
        RefreshRow(item, false);
    else
        SetTick(item, false);
}

// False for an empty folder name or when nothing matches; true once there was a match, even if
// every match was skipped. Quiet silences only the failures of pairs that cannot join, not the
// message about skipped files.
bool CProfileList::LoadProfiles(const std::wstring& folder, bool quiet)
{
    m_folder = folder;
    if (folder.empty())
        return false;
    WIN32_FIND_DATAW data{};
    const HANDLE find = ::FindFirstFileW((folder + L"\\*.ini").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    std::wstring skipped;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const std::wstring path = folder + L"\\" + data.cFileName;
        // "..ini" would make the pair's copy My Folders itself, "CON.ini" a
        // device: such a file drives no pair.
        if (!CProfile::IsUsableProfileFile(path)) {
            // The leading line break puts each name on a line of its own in the message.
            skipped += L"\n";
            skipped += data.cFileName;
            continue;
        }
        AddProfileRow(path, quiet);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    if (!skipped.empty()) {
        const std::wstring text = Fill(kStringProfilesSkipped, {skipped});
        ShowAppMessageBox(L"", text.c_str(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
    }
    return true;
}

// Builds the row first and joins the run last, since the failure paths need the row and its item
// data. The returned row exists even when the pair could not join.
CTreeListItem* CProfileList::AddProfileRow(const std::wstring& iniPath, bool quiet)
{
    auto* profile = new CProfile(iniPath);
    profile->SetBaseFolder(GetAppEnvVariable(L"g_szFolderSyncPath"));
    profile->SetUserSection(m_userSection);
    if (IsDesktop(profile->GetName())) {
        m_desktop = true;
        // The desktop folder is looked up for the current user each time, whatever path the .ini
        // file holds.
        profile->SetPath(UserDesktopFolder());
    }
    CTreeListItem* item = InsertItem(profile->GetName().c_str());
    WriteRowTexts(item, *profile);
    SetItemData(item, reinterpret_cast<DWORD_PTR>(profile));
    profile->SetTreeItem(item);
    SetTick(item, profile->IsChecked());

    FolderEntry entry;
    entry.SetIdentifier(profile->GetName());
    DetectCompressed(entry);
    // Marking an existing archive as changed makes the toggle below run for it, which opens it.
    // With Photos.zip present, both flags are true and ToggleCompression works with compress set;
    // without it, both are false and it returns true at once.
    entry.SetCompressionChanged(entry.IsCompressed());
    // A pair whose archive did not open is not synchronised this time.
    if (!ToggleCompression(entry, *profile))
        SetTick(item, false);

    // The tick on screen decides here, not the profile. A failed toggle above cleared only the
    // tick, so the stored setting survives and the pair is tried again at the next load.
    if (GetCheck(item) == 1) {
        const int result = AddPair(*profile);
        if (result != CSyncProfile::kAdded) {
            if (!quiet)
                TellAddFailure(result);
            Untick(item, *profile);
        }
    }
    return item;
}

// Unlike AddProfileRow, this takes the rule and the computer folder from the entry, stores the
// pair as ticked and reports a failed join in every case. The identifier becomes the name of the
// .ini file, so it must be usable as a file name.
CTreeListItem* CProfileList::AddNewProfile(FolderEntry& entry)
{
    const std::wstring iniPath =
        GetAppEnvVariable(L"g_szFolderSyncIniPath") + L"\\" + entry.GetIdentifier() + L".ini";
    auto* profile = new CProfile(iniPath);
    profile->SetUserSection(m_userSection);
    profile->SetBaseFolder(GetAppEnvVariable(L"g_szFolderSyncPath"));
    std::wstring computer = entry.GetPath();
    if (IsDesktop(entry.GetIdentifier())) {
        m_desktop = true;
        computer = UserDesktopFolder();
        profile->SetFilters(L".lnk");
    }
    profile->SetSyncRule(entry.GetRule());
    profile->SetPath(computer);
    CTreeListItem* item = InsertItem(profile->GetName().c_str());
    WriteRowTexts(item, *profile);
    profile->SetChecked(true);
    SetItemData(item, reinterpret_cast<DWORD_PTR>(profile));
    profile->SetTreeItem(item);
    SetTick(item, true);
    // A pair whose device side did not become what was asked is not
    // synchronised this time; the toggle told why.
    if (!ToggleCompression(entry, *profile)) {
        // The row stays and the profile remains stored as ticked; only the tick on screen goes,
        // and AddPair is not reached.
        SetTick(item, false);
        return item;
    }
    const int result = AddPair(*profile);
    if (result != CSyncProfile::kAdded) {
        TellAddFailure(result);
        Untick(item, *profile);
    }
    return item;
}

// With tick set, the pair is stored as ticked; otherwise the stored setting decides. A row that
// ends up ticked joins the run again with the profile's present paths, filter and rule.
void CProfileList::RefreshRow(CTreeListItem* item, bool tick)
{
    CProfile* profile = ProfileFromItem(item);
    if (!profile)
        return;
    WriteRowTexts(item, *profile);
    if (tick)
        profile->SetChecked(true);
    SetTick(item, tick || profile->IsChecked());
    if (GetCheck(item) != 1)
        return;
    const int result = AddPair(*profile);
    if (result != CSyncProfile::kAdded) {
        TellAddFailure(result);
        Untick(item, *profile);
    }
}

// Only redraws the texts and the tick and leaves the run's pairs alone, unlike RefreshRow, so it
// can be used while a run is going through them.
void CProfileList::RefreshRowOf(CProfile* profile)
{
    if (CTreeListItem* item = FindRow(profile)) {
        WriteRowTexts(item, *profile);
        SetTick(item, profile->IsChecked());
    }
}

CTreeListItem* CProfileList::FindRow(const CProfile* profile) const
{
    for (CTreeListItem* item = GetRootItem(); item != nullptr; item = GetNextSiblingItem(item))
        if (ProfileFromItem(item) == profile)
            return item;
    return nullptr;
}

// Removes the list's record of the pair; the files in its two folders are not touched. The pair
// leaves the run before the profile is deleted, and the item data is cleared before DeleteItem so
// that nothing reached from there finds the freed profile.
void CProfileList::DeleteProfile(CTreeListItem* item)
{
    CProfile* profile = ProfileFromItem(item);
    if (profile) {
        if (IsDesktop(profile->GetName()))
            m_desktop = false;
        ::DeleteFileW(profile->GetIniPath().c_str());
        if (m_run)
            m_run->RemovePair(profile);
        SetItemData(item, 0);
        delete profile;
    }
    DeleteItem(item);
}

bool CProfileList::OnCheckChanged(CTreeListItem* item, bool ticked)
{
    if (m_settingTick)
        return true;
    CProfile* profile = ProfileFromItem(item);
    if (!profile)
        return false;
    if (ticked) {
        // The setting is stored before the pair joins. If it cannot be stored, no pair is made; if
        // joining fails afterwards, Untick reverses both.
        if (!profile->SetChecked(true)) {
            Tell(kStringNotSelected, kErrorPicture);
            SetTick(item, false);
            return false;
        }
        const int result = AddPair(*profile);
        if (result != CSyncProfile::kAdded) {
            if (result == CSyncProfile::kBadRoots)
                Tell(kStringNoPath, kInfoPicture);
            else
                TellAddFailure(result);
            Untick(item, *profile);
            return false;
        }
        return true;
    }
    if (!profile->SetChecked(false))
        return true;
    if (m_run)
        m_run->RemovePair(profile);
    return true;
}

void CProfileList::DetectCompressed(FolderEntry& entry) const
{
    entry.SetCompressed(FileExists(GetAppEnvVariable(L"g_szFolderSyncPath") + L"\\" + entry.GetIdentifier() + L".zip"));
}

// Does nothing and returns true unless the entry is marked as changed. Otherwise the entry's flag
// is the wanted state: true packs the device folder into its archive or opens the one that exists,
// false unpacks it. False means that the wanted state was not reached, and callers then keep the
// pair out of the run.
bool CProfileList::ToggleCompression(FolderEntry& entry, CProfile& profile)
{
    if (!entry.IsCompressionChanged())
        return true;
    fw::WaitCursor wait;
    const std::wstring& folder = profile.GetFullPath();
    FileSystemManager* manager = profile.GetFileSystemManager();
    // Copied now because the entry's flag is overwritten with the state on disk when the function
    // returns.
    const bool compress = entry.IsCompressed();
    // However the toggle ends, the entry says what the device holds, so
    // that what follows (a rename of the pair) moves what is there.
    struct Settle {
        FolderEntry& entry;
        const std::wstring& folder;
        ~Settle() { entry.SetCompressed(FileExists(folder + L".zip")); }
    } settle{entry, folder};
    if (!compress) {
        ULARGE_INTEGER free{};
        // The first three characters, such as "E:\", are the drive root, so the device path has to
        // start with a drive letter.
        const std::wstring root = folder.substr(0, 3);
        DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
        // The cast makes the product 64 bits wide: 64 sectors of 512 bytes and 200,000 free
        // clusters give 6,553,600,000 bytes, more than 32 bits hold. If the query fails, the free
        // space stays 0 and unpacking is refused unless it needs no space.
        if (::GetDiskFreeSpaceW(root.c_str(), &sectors, &bytes, &freeClusters, &clusters))
            free.QuadPart = std::uint64_t(sectors) * bytes * freeClusters;
        if (free.QuadPart < manager->GetExtractSpaceNeeded(false, 4)) {
            Tell(kStringNoUncompressSpace, kInfoPicture);
            if (CTreeListItem* selected = GetSelectedItem())
                if (CProfile* chosen = ProfileFromItem(selected))
                    Untick(selected, *chosen);
            return false;
        }
    } else if (!FileExists(folder + L".zip")) {
        // A new pair has no device folder yet; its archive is made from an
        // empty one.
        CreateDirectoryTree(folder.c_str(), false);
    }
    // With data encryption on, the files of a plain pair are encrypted one
    // by one and its archive under the zip password: a folder going into
    // its archive is decrypted first, and one coming out of it is encrypted.
    const bool encryption = IsEncryptionOn();
    std::unique_ptr<CryptEngine> engine;
    bool decrypted = false;
    // An empty or newly made folder has nothing to decrypt, so the engine is not started for it.
    if (encryption && compress && CountFilesRecursive(folder.c_str()) > 0) {
        engine = MakeCryptEngine();
        if (!engine->DecryptFolder(folder.c_str(), g_dataEncryptionPassword)) {
            TellCryptFailure(*engine);
            return false;
        }
        // Remembered so that a failed conversion can be followed by encrypting the folder again.
        decrypted = true;
    }
    IoProgressDlg progress(nullptr);
    // The toggle's own messages (a kept host copy, a failure) as on the My
    // Documents page.
    manager->SetErrorBox([](const std::wstring& text) {
        const std::wstring caption = CMultilangSupport::Instance().GetString(kStringError);
        ShowAppMessageBox(caption.c_str(), text.c_str(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
    });
    const bool converted = manager->ToggleCompression(compress, folder.c_str(), g_dataEncryptionPassword, &progress);
    // A folder that stayed plain after its decryption is encrypted again
    // before the failure is told: its files never stay on the device in clear.
    if (encryption && (converted ? !compress : decrypted)) {
        if (!engine)
            engine = MakeCryptEngine();
        if (!engine->EncryptFolder(folder.c_str(), g_dataEncryptionPassword, L""))
            TellCryptFailure(*engine);
    }
    return converted;
}

std::unique_ptr<CryptEngine> CProfileList::MakeCryptEngine()
{
    // The data password was checked against the stored one when it was
    // entered.
    return std::make_unique<CryptEngine>([] { return std::make_unique<IoProgressDlg>(); }, nullptr,
                                         EncFileExtensionSetting::Get());
}

void CProfileList::TellCryptFailure(CryptEngine& engine) const
{
    const std::wstring caption = CMultilangSupport::Instance().GetString(kStringError);
    ShowAppMessageBox(caption.c_str(), engine.GetResultText(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
}

// An archived pair needs no container and passes. For a plain pair the manager is told whether
// encryption is on and gets a folder below the host's temporary path to work with.
bool CProfileList::OpenEncryptedIfNeeded(const FolderEntry& entry, CProfile& profile)
{
    if (entry.IsCompressed())
        return true;
    fw::WaitCursor wait;
    const HRESULT result = profile.GetFileSystemManager()->OpenEncrypted(
        IsEncryptionOn(), profile.GetFullPath().c_str(), g_dataEncryptionPassword,
        (GetAppEnvVariable(L"QVX_HOST_TEMP_PATH") + L"\\Encrypt").c_str());
    return SUCCEEDED(result);
}

bool CProfileList::AnyChecked() const
{
    for (CTreeListItem* item = GetRootItem(); item != nullptr; item = GetNextSiblingItem(item))
        if (GetCheck(item) != 0)
            return true;
    return false;
}
