/*
 * Shows My Documents of the computer or of the device as a tree of folders with sizes and times,
 * and turns a ticked folder into a folder pair of the sync run. Scan reads the disk into plain
 * structures without touching a row; Fill then builds the rows and adds the pairs of the folders
 * found ticked. The tick is kept on disk as the archive attribute of the shown folder, so it
 * survives a rebuild. A ticked row owns its CProfile through the item data, so a pair has to leave
 * the run before its profile or its row goes. Attach comes before the first scan, because the
 * paths are built from the names it stores.
 */
#include "sync/pages/CMyDocumentsListCtrl.h"

#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/security/DataEncryptionPassword.h"
#include "core/files/FileUtils.h"
#include "core/threads/ProgressWorker.h"
#include "platform/framework/windows/WaitCursor.h"
#include "security/encryption/CDiskSize.h"
#include "storage/engine/CryptEngine.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "sync/engine/CProfile.h"
#include "sync/engine/FindDataSize.h"
#include "sync/engine/run/CSyncProfile.h"
#include "sync/pages/CFolderMainDlg.h"
#include "sync/pages/CFolderSyncDlg.h"
#include "security/encryption/IEncryptedFolderView.h"
#include "sync/pages/SyncPagesRes.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/skin/PlumeBitmapUtils.h"
#include "ui/skin/PlumeFontTable.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cwchar>
#include <memory>

namespace {

constexpr UINT kTreeStyle = 0x306D41E9;
constexpr UINT kRowPictures = 334;
constexpr int kListFont = 5;
constexpr std::uint32_t kSyncKindMyDocuments = 4;
constexpr UINT kWarningPicture = 330;
constexpr UINT kErrorPicture = 331;
constexpr UINT kInfoPicture = 332;
constexpr UINT kStringWarning = 95;
constexpr UINT kStringError = 102;
constexpr UINT kStringDeleteQuestion = 97;
constexpr UINT kStringCannotDelete = 46;
constexpr UINT kStringDeleting = 573;
constexpr UINT kStringNoUncompressSpace = 310;
constexpr UINT kStringNotSelected = 290;
constexpr UINT kStringAreaRefused = 2820;
constexpr UINT kEncryptedDataPage = 151;
const wchar_t kDeviceName[] = L"My Documents";

// The order is the column index the rows are written with: 0 the folder name, 1 the size, 2 the
// time, 3 the date. Captions are string ids, so Relabel can fetch them again in another language.
const struct {
    UINT caption;
    UINT format;
    int width;
} kColumns[] = {{83, 0x504144, 185}, {84, 0x104246, 85}, {85, 0x104246, 45}, {86, 0x104146, 100}};

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

bool IsDots(const wchar_t* name)
{
    return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

// Stops at three characters so that a drive root keeps its slash: "C:\Docs\" becomes "C:\Docs",
// while "C:\" stays as it is.
std::wstring WithoutTrailingSlashes(std::wstring path)
{
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    return path;
}

// A file of that name counts as absent, as does a path whose attributes cannot be read.
bool IsFolderPresent(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Falls back to the shared documents folder when the user's own cannot be had, and returns an
// empty string when both calls fail. The create flag asks the shell to make a folder that does not
// exist yet.
std::wstring PersonalFolder()
{
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, path)))
        return WithoutTrailingSlashes(path);
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS | CSIDL_FLAG_CREATE, nullptr, 0, path)))
        return WithoutTrailingSlashes(path);
    return L"";
}

} // namespace

// Runs the routine on a worker thread while the modal dialog keeps the UI alive. False means that
// the thread did not start and the routine never ran; true says nothing about its outcome, which
// the routine has to leave in its parameter.
bool RunUnderProgress(UINT titleString, unsigned (*routine)(void*), void* parameter)
{
    IoProgressDlg progress(nullptr);
    progress.SetTitle(Text(titleString).c_str());
    progress.SetWaitForWindow();
    ProgressWorker worker(100);
    std::unique_ptr<win32::Thread> thread = worker.Start(routine, parameter, &progress);
    if (!thread)
        return false;
    progress.RunModal(thread->Get(), FALSE);
    // The dialog and the caller's parameter live on the stack, so the thread must have ended
    // before this returns, even if the dialog closes first.
    thread->Wait();
    return true;
}

FW_BEGIN_MESSAGE_MAP(CMyDocumentsListCtrl, CTreeListCtrl)
    FW_REFLECT_NOTIFY(TLN_CHECKCHANGED, OnCheckChangedNotify)
    FW_REFLECT_NOTIFY(TLN_DELETEITEM, OnDeleteItemNotify)
    FW_ON(WM_RBUTTONDOWN, OnRButtonDownHandler)
    FW_ON(WM_LBUTTONDBLCLK, OnLButtonDblClkHandler)
    FW_COMMAND(ID_MYDOCS_MENU_OPEN, OnOpen)
    FW_COMMAND(ID_MYDOCS_MENU_DELETE, OnDelete)
    FW_ON(WM_CLOSE, OnCloseMessage)
FW_END_MESSAGE_MAP()

CMyDocumentsListCtrl::CMyDocumentsListCtrl()
{
    m_storage.SetErrorBox([](const std::wstring& text) {
        ShowAppMessageBox(Text(kStringError).c_str(), text.c_str(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
    });
    // These English captions stand until Relabel replaces them with the strings of the current
    // language.
    m_menu = ::CreatePopupMenu();
    ::AppendMenuW(m_menu, MF_STRING, ID_MYDOCS_MENU_OPEN, L"Open");
    ::AppendMenuW(m_menu, MF_SEPARATOR, 0, nullptr);
    ::AppendMenuW(m_menu, MF_STRING, ID_MYDOCS_MENU_DELETE, L"Delete");
}

CMyDocumentsListCtrl::~CMyDocumentsListCtrl()
{
    // Leaving the run waits for one still returning; then its pairs go.
    if (m_run)
        m_run->RemoveListener(this);
    // The profiles hold a pointer to m_storage, so they go before its archive is closed.
    RemoveAllRows();
    m_storage.CloseArchive();
    if (m_menu)
        ::DestroyMenu(m_menu);
}

std::wstring CMyDocumentsListCtrl::DeviceFolder()
{
    return GetAppEnvVariable(L"QVX_DEVICE_DATA_PATH") + L"\\" + kDeviceName;
}

// Splits the folder at its last backslash: "C:\Users\Ann\Documents" gives the parent
// "C:\Users\Ann" and the name "Documents". The name becomes the text of the root row on the
// computer side. Without a run no folder can be paired, so AddFolderToSync fails for every row.
void CMyDocumentsListCtrl::Attach(CSyncProfile* run)
{
    m_computerFolder = PersonalFolder();
    const std::size_t slash = m_computerFolder.find_last_of(L'\\');
    m_computerParent = slash == std::wstring::npos ? std::wstring() : m_computerFolder.substr(0, slash);
    m_computerName = slash == std::wstring::npos ? m_computerFolder : m_computerFolder.substr(slash + 1);
    m_run = run;
    if (m_run)
        m_run->AddListener(this, kSyncKindMyDocuments);
}

void CMyDocumentsListCtrl::SetupColumns()
{
    // A tick is one folder's own: it never spreads to the folders below.
    SetStyle(kTreeStyle | TLC_NOCHECKPROPAGATION);
    if (HBITMAP strip = LoadSkinBitmap(kRowPictures)) {
        // Magenta is the mask colour, so those pixels of the strip are drawn transparent.
        m_images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
        m_images.AddMasked(strip, RGB(0xFF, 0x00, 0xFF));
        ::DeleteObject(strip);
        SetImageList(&m_images);
    }
    for (const auto& column : kColumns)
        InsertColumn(Text(column.caption).c_str(), column.format, column.width);
    FitLastColumn(TRUE);
    SetFont(GetPlumeFont(kListFont));
    GetHeaderCtrl()->RefreshFont();
}

void CMyDocumentsListCtrl::Relabel()
{
    for (int i = 0; i < GetColumnCount() && i < 4; ++i)
        SetColumnText(i, Text(kColumns[i].caption).c_str());
    // ModifyMenuW replaces the item's flags together with its text. The greyed state set through
    // EnableMenuCommand is therefore read first and passed back, or a change of language would
    // enable Delete again.
    const UINT state = ::GetMenuState(m_menu, ID_MYDOCS_MENU_DELETE, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED);
    ::ModifyMenuW(m_menu, ID_MYDOCS_MENU_DELETE, MF_BYCOMMAND | MF_STRING | state, ID_MYDOCS_MENU_DELETE,
                  Text(223).c_str());
    ::ModifyMenuW(m_menu, ID_MYDOCS_MENU_OPEN, MF_BYCOMMAND | MF_STRING, ID_MYDOCS_MENU_OPEN, Text(222).c_str());
}

void CMyDocumentsListCtrl::EnableMenuCommand(UINT id, bool enable)
{
    ::EnableMenuItem(m_menu, id, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

// Opens the device storage once and remembers it. With encryption off the result counts as open
// even when OpenEncrypted fails. With encryption on a failure is not remembered as open, so the
// next call tries again.
bool CMyDocumentsListCtrl::OpenStorage()
{
    if (m_storageOpen)
        return true;
    const bool encrypted = EncryptionOn();
    const std::wstring work = GetAppEnvVariable(L"QVX_HOST_TEMP_PATH");
    m_storage.SetTempFolder(work.c_str());
    const HRESULT result = m_storage.OpenEncrypted(encrypted, GetAppEnvVariable(L"g_szDocumentsPath").c_str(),
                                                   g_dataEncryptionPassword, work.c_str());
    // With encryption on, the plain file system would put the files on the
    // device in clear: the area stays out until its container opens.
    m_storageOpen = SUCCEEDED(result) || !encrypted;
    return m_storageOpen;
}

// --- the tree

std::wstring CMyDocumentsListCtrl::RelativePath(CTreeListItem* item) const
{
    // Climbs from the row to the root, putting each name in front: the row "2024" below "Photos"
    // gives "\Photos\2024". The root row itself gives an empty string, so callers can append the
    // result to a base folder without a check.
    std::wstring path;
    for (CTreeListItem* row = item; row != nullptr && row != m_rootRow; row = GetParentItem(row))
        path = L"\\" + std::wstring(GetItemText(row, 0)) + path;
    return path;
}

// The path on the side now shown, to be used with that side's file system. ComputerPath and
// DevicePath give the two ends of a pair, whichever side is shown.
std::wstring CMyDocumentsListCtrl::ShownPath(CTreeListItem* item) const
{
    const std::wstring rootText = m_side == kDevice ? std::wstring(kDeviceName) : m_computerName;
    return m_viewBase + L"\\" + rootText + RelativePath(item);
}

std::wstring CMyDocumentsListCtrl::ComputerPath(CTreeListItem* item) const
{
    return m_computerParent + L"\\" + m_computerName + RelativePath(item);
}

std::wstring CMyDocumentsListCtrl::DevicePath(CTreeListItem* item) const
{
    return DeviceFolder() + RelativePath(item);
}

std::wstring CMyDocumentsListCtrl::EncryptedFolderName(CTreeListItem* item) const
{
    return kDeviceName + RelativePath(item);
}

// The reverse of RelativePath, ignoring case. For "\Photos\2024" the first pass finds the next
// slash at 7 and takes the 6 characters "Photos"; the second finds no further slash and takes
// "2024". An empty path gives the root row, and a name without a row gives null.
CTreeListItem* CMyDocumentsListCtrl::FindRow(const std::wstring& relativePath) const
{
    CTreeListItem* row = m_rootRow;
    std::size_t at = 0;
    while (row != nullptr && at < relativePath.size()) {
        const std::size_t next = relativePath.find(L'\\', at + 1);
        const std::wstring name = relativePath.substr(at + 1, next == std::wstring::npos ? next : next - at - 1);
        CTreeListItem* child = GetChildItem(row);
        while (child != nullptr && ::_wcsicmp(GetItemText(child, 0), name.c_str()) != 0)
            child = GetNextSiblingItem(child);
        row = child;
        at = next == std::wstring::npos ? relativePath.size() : next;
    }
    return row;
}

void CMyDocumentsListCtrl::ShowSide(int side)
{
    Fill(Scan(side));
}

// Works on files and the storage only and leaves the rows alone, so the result can be made apart
// from the window and handed to Fill. A storage that does not open is reported through refused,
// with just the side and the root name filled in.
MyDocumentsScan CMyDocumentsListCtrl::Scan(int side)
{
    MyDocumentsScan scan;
    scan.side = side;
    scan.root.name = side == kDevice ? std::wstring(kDeviceName) : m_computerName;
    if (!OpenStorage()) {
        scan.refused = true;
        return scan;
    }
    IFileSystem& fs = *m_storage.GetFileSystem(side);
    const std::wstring base = side == kDevice ? GetAppEnvVariable(L"QVX_DEVICE_DATA_PATH") : m_computerParent;
    const std::wstring path = base + L"\\" + scan.root.name;
    const DWORD attributes = fs.GetFileAttributes(path.c_str());
    scan.root.ticked = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_ARCHIVE);
    // The children get their times from the directory listing, but the root is not listed by its
    // own scan, so its time is read through a handle. Windows opens a directory this way only with
    // the backup semantics flag.
    const HANDLE folder = fs.CreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_DIRECTORY, nullptr);
    if (folder != INVALID_HANDLE_VALUE) {
        scan.root.hasTime = fs.GetFileTime(folder, nullptr, nullptr, &scan.root.lastWrite) != FALSE;
        fs.CloseFile(folder);
    }
    scan.root.total = ScanFolder(fs, path, scan.root);
    return scan;
}

// Fills in the subfolders and returns the bytes of all files below the path. A folder with 3 MB of
// its own files and a child holding 2 MB returns 5 MB, with 2 MB noted in the child. A folder that
// cannot be listed counts as empty.
std::uint64_t CMyDocumentsListCtrl::ScanFolder(IFileSystem& fs, const std::wstring& path, MyDocumentsFolder& folder)
{
    WIN32_FIND_DATAW data{};
    const HANDLE find = fs.FindFirstFile((path + L"\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    std::uint64_t total = 0;
    // A continue in this loop still moves on to the next entry, since in a do-while it jumps to
    // the condition.
    do {
        // Links and junctions lead elsewhere (later Windows keep "My Music"
        // and others there): they are neither shown nor counted.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            continue;
        MakeFindDataSize64(&data.nFileSizeHigh);
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            total += FindDataSize64(data);
            continue;
        }
        if (IsDots(data.cFileName))
            continue;
        MyDocumentsFolder child;
        child.name = data.cFileName;
        child.ticked = (data.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE) != 0;
        child.hasTime = true;
        child.lastWrite = data.ftLastWriteTime;
        child.total = ScanFolder(fs, path + L"\\" + child.name, child);
        total += child.total;
        folder.children.push_back(std::move(child));
    } while (fs.FindNextFile(find, &data));
    fs.FindClose(find);
    return total;
}

// The side and its base folder are set before any row is added, because AddRows pairs ticked
// folders through ShownPath and the file system of m_side. A refused scan leaves the tree empty
// and shows its message only the first time.
void CMyDocumentsListCtrl::Fill(const MyDocumentsScan& scan)
{
    RemoveAllRows();
    m_side = scan.side;
    m_viewBase = scan.side == kDevice ? GetAppEnvVariable(L"QVX_DEVICE_DATA_PATH") : m_computerParent;
    if (scan.refused) {
        if (!m_refusalShown) {
            m_refusalShown = true;
            ShowAppMessageBox(Text(kStringError).c_str(), Text(kStringAreaRefused).c_str(), MB_BTN_OK, kErrorPicture,
                              0, nullptr, 0);
        }
        return;
    }
    // The root row exists before AddRows runs, since RelativePath stops climbing at m_rootRow.
    m_rootRow = InsertItem(scan.root.name.c_str());
    AddRows(scan.root, nullptr);
    Expand(m_rootRow, TLE_EXPAND);
    Invalidate();
}

// A null parent means the root, whose row Fill has already inserted. Rows go in parent first, so a
// row's path can be built from its ancestors as soon as it is ticked.
void CMyDocumentsListCtrl::AddRows(const MyDocumentsFolder& folder, CTreeListItem* parent)
{
    CTreeListItem* row = parent ? InsertItem(folder.name.c_str(), parent) : m_rootRow;
    SetItemImage(row, 0, 1, 2, 3);
    WriteTimes(row, folder);
    wchar_t size[64];
    // The size is shown in units of 1024 x 1024 bytes with one decimal: 1,572,864 bytes give 1.5.
    std::swprintf(size, 64, L"%.1f", static_cast<double>(folder.total) / (1024.0 * 1024.0));
    SetItemText(row, size, 1);
    // The tick found on disk is shown only if the folder also gets its pair, so a ticked row
    // always has a profile behind it here.
    if (folder.ticked) {
        SetTick(row, true);
        if (!AddFolderToSync(row))
            SetTick(row, false);
    }
    for (const MyDocumentsFolder& child : folder.children)
        AddRows(child, row);
    if (parent)
        SetItemState(row, TLIS_EXPANDEDONCE, 0);
}

// Converts the stored UTC time to local time before splitting it, so date and time agree with the
// user's clock; five past nine reads 09:05. A folder without a usable time keeps both columns
// blank.
void CMyDocumentsListCtrl::WriteTimes(CTreeListItem* item, const MyDocumentsFolder& folder)
{
    FILETIME local{};
    SYSTEMTIME t{};
    if (!folder.hasTime || !::FileTimeToLocalFileTime(&folder.lastWrite, &local) || !::FileTimeToSystemTime(&local, &t))
        return;
    wchar_t time[16];
    std::swprintf(time, 16, L"%.02d:%.02d", t.wHour, t.wMinute);
    SetItemText(item, time, 2);
    SetItemText(item, EnglishDate(t).c_str(), 3);
}

// Changes the box without the effects of a user's click: while the flag is up,
// OnCheckChangedNotify returns at once. It works for notifications sent during SetCheck, not for
// any that come later.
void CMyDocumentsListCtrl::SetTick(CTreeListItem* item, bool tick)
{
    m_settingTick = true;
    SetCheck(item, tick ? TRUE : FALSE);
    m_settingTick = false;
}

void CMyDocumentsListCtrl::RemoveAllRows()
{
    // The pairs go before their profiles, whatever notifications reach us.
    for (CTreeListItem* top = GetRootItem(); top != nullptr; top = GetNextSiblingItem(top))
        RemoveSubtreeFromSync(top);
    // The item data of the rows is already zero by now, so the delete notifications sent for them
    // find no profile to remove.
    m_rootRow = nullptr;
    DeleteAllItems();
}

// --- pairs

bool CMyDocumentsListCtrl::SetArchiveBit(CTreeListItem* item, bool on)
{
    // Works on the folder of the shown side only; the same folder on the other side keeps its own
    // attributes. Returns true without writing when the bit is already as wanted, and false when
    // the attributes cannot be read.
    IFileSystem& fs = *m_storage.GetFileSystem(m_side);
    const std::wstring path = ShownPath(item);
    const DWORD attributes = fs.GetFileAttributes(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    // Only the archive bit carries the tick: read-only, hidden, system and
    // the rest of the folder's look stay as they are.
    const DWORD wanted = on ? attributes | FILE_ATTRIBUTE_ARCHIVE : attributes & ~DWORD(FILE_ATTRIBUTE_ARCHIVE);
    if (wanted == attributes)
        return true;
    return fs.SetFileAttributes(path.c_str(), wanted) != FALSE;
}

// Marks the folder on disk and adds its pair, computer path against device path, to the run. Needs
// a row already in the tree, as both paths come from its ancestors.
bool CMyDocumentsListCtrl::AddFolderToSync(CTreeListItem* item)
{
    if (!m_run)
        return false;
    SetArchiveBit(item, true);
    auto profile = std::make_unique<CProfile>(GetAppEnvVariable(L"g_szDocumentsIniFile"));
    profile->SetTreeItem(item);
    profile->SetFileSystemManager(&m_storage);
    m_run->SetFilterText(L".lnk");
    const int result =
        m_run->AddFolderPair(ComputerPath(item), DevicePath(item), profile.get(), kSyncKindMyDocuments, false);
    if (result != CSyncProfile::kAdded) {
        // The run must drop the profile before the unique_ptr frees it on return.
        m_run->RemovePair(profile.get());
        return false;
    }
    // From here the row owns the profile; RemoveFolderFromSync is where it is deleted.
    SetItemData(item, reinterpret_cast<DWORD_PTR>(profile.release()));
    return true;
}

void CMyDocumentsListCtrl::RemoveFolderFromSync(CTreeListItem* item)
{
    auto* profile = reinterpret_cast<CProfile*>(GetItemData(item));
    if (!profile)
        return;
    // Cleared first, so that a second call for the same row, such as the one from
    // OnDeleteItemNotify, finds nothing and cannot delete the profile twice.
    SetItemData(item, 0);
    if (m_run)
        m_run->RemovePair(profile);
    delete profile;
}

// Covers the given row and everything below it, but not its siblings. The row must not be null. A
// list of pending rows takes the place of recursion, and the order does not matter because each
// pair is removed on its own.
void CMyDocumentsListCtrl::RemoveSubtreeFromSync(CTreeListItem* top)
{
    std::vector<CTreeListItem*> pending{top};
    while (!pending.empty()) {
        CTreeListItem* row = pending.back();
        pending.pop_back();
        RemoveFolderFromSync(row);
        for (CTreeListItem* child = GetChildItem(row); child != nullptr; child = GetNextSiblingItem(child))
            pending.push_back(child);
    }
}

bool CMyDocumentsListCtrl::OnCheckChangedNotify(NMHDR* header, LRESULT& result)
{
    result = 0;
    auto* note = reinterpret_cast<TreeListNotify*>(header);
    CTreeListItem* item = note->item;
    if (m_settingTick || item == nullptr)
        return true;
    // A tick the user sets must end with a pair or be taken back, on disk as well as on screen.
    // Only this one folder is affected, in line with the style set in SetupColumns.
    if (GetCheck(item) == 1) {
        if (!AddFolderToSync(item)) {
            // A folder without its pair must not look selected.
            SetArchiveBit(item, false);
            ShowAppMessageBox(L"", Text(kStringNotSelected).c_str(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
            SetTick(item, false);
        }
        return true;
    }
    SetArchiveBit(item, false);
    RemoveFolderFromSync(item);
    return true;
}

bool CMyDocumentsListCtrl::OnDeleteItemNotify(NMHDR* header, LRESULT& result)
{
    result = 0;
    auto* note = reinterpret_cast<TreeListNotify*>(header);
    if (note->item != nullptr && GetItemData(note->item) != 0)
        RemoveFolderFromSync(note->item);
    return true;
}

void CMyDocumentsListCtrl::OnSyncFinished()
{
    // Runs on the sync thread. The changes are committed before the rebuild is posted, so the new
    // scan reads the finished state. The rebuild itself waits for the run's thread and touches
    // rows, so it belongs on the UI thread.
    m_storage.CommitChanges();
    m_ui.Post([this] { RebuildAfterRun(); });
}

void CMyDocumentsListCtrl::RebuildAfterRun()
{
    // The run has told its end; it leaves the pairs before they change.
    if (m_run)
        m_run->WaitForThread();
    ShowSide(m_side);
}

// --- mouse and commands

void CMyDocumentsListCtrl::OnRButtonDownHandler(UINT flags, POINT point)
{
    // The base class handles the click before the selection is tested. With a compressed storage
    // there is no menu at all, and DeleteSelected refuses that case too.
    CTreeListCtrl::OnRButtonDown(flags, point);
    if (m_storage.IsCompressed() || GetSelectedItem() == nullptr)
        return;
    // The mouse position is relative to the window, while TrackPopupMenu takes screen coordinates.
    // The chosen command comes back to this window and reaches OnOpen or OnDelete through the
    // message map.
    POINT screen = point;
    ::ClientToScreen(m_hwnd, &screen);
    ::TrackPopupMenu(m_menu, TPM_RIGHTBUTTON, screen.x, screen.y, 0, m_hwnd, nullptr);
}

void CMyDocumentsListCtrl::OnLButtonDblClkHandler(UINT flags, POINT point)
{
    OnOpen();
    CTreeListCtrl::OnLButtonDblClk(flags, point);
}

void CMyDocumentsListCtrl::OnOpen()
{
    CTreeListItem* item = GetSelectedItem();
    if (item == nullptr)
        return;
    // Encrypted folders of the device are not handed to the shell. The parents are climbed until
    // the folder container is found, and its encrypted data page selects the same folder, for
    // example "My Documents\Photos". Without such a container nothing opens.
    if (EncryptionOn() && m_side == kDevice && !m_controller) {
        for (HWND window = GetParent(); window != nullptr; window = ::GetParent(window)) {
            auto* container = dynamic_cast<CFolderMainDlg*>(fw::Window::FromHandle(window));
            if (!container)
                continue;
            container->ShowPage(kEncryptedDataPage);
            if (auto* view = dynamic_cast<IEncryptedFolderView*>(container->GetPage(kEncryptedDataPage))) {
                view->RefreshIfDirty();
                // The page names folders from the area's name down.
                view->SelectEncryptedFolder(EncryptedFolderName(item));
            }
            return;
        }
        return;
    }
    ::ShellExecuteW(m_hwnd, L"open", ShownPath(item).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CMyDocumentsListCtrl::OnDelete()
{
    const int answer = ShowAppMessageBox(Text(kStringWarning).c_str(), Text(kStringDeleteQuestion).c_str(),
                                         MB_BTN_YES | MB_BTN_NO, kWarningPicture, 0, nullptr, 0);
    if (!IsMsgBoxYes(answer))
        return;
    SetBusy(true);
    DeleteSelected();
    SetBusy(false);
}

unsigned CMyDocumentsListCtrl::DeleteWorker(void* parameter)
{
    // Files only: the rows belong to the UI thread, which waits in the
    // progress dialog meanwhile.
    auto& job = *static_cast<FolderDeleteJob*>(parameter);
    // An exception must not leave a thread routine, as that would end the program; it is turned
    // into a failed delete instead.
    try {
        job.deleted = DeleteDirectoryTree(job.path.c_str(), nullptr, false);
    } catch (...) {
        job.deleted = false;
    }
    return job.deleted ? 0 : 1;
}

bool CMyDocumentsListCtrl::DeleteSelected()
{
    CTreeListItem* item = GetSelectedItem();
    if (item == nullptr)
        return false;
    const std::wstring path = WithoutTrailingSlashes(ShownPath(item));
    // Only a folder of the device's My Documents is ever deleted, never the
    // computer's and never the area itself.
    if (m_side != kDevice || m_storage.IsCompressed() || !IsInsideFolder(path, DeviceFolder())) {
        ShowAppMessageBox(L"", Text(kStringCannotDelete).c_str(), MB_BTN_OK, kWarningPicture, 0, nullptr, 0);
        return false;
    }
    // The job can live on the stack because RunUnderProgress returns only after the thread has
    // ended. The outcome is read from job.deleted, not from the return value.
    FolderDeleteJob job{path};
    RunUnderProgress(kStringDeleting, &CMyDocumentsListCtrl::DeleteWorker, &job);
    // A folder that is still there, even in part, keeps its row and the
    // pairs of its ticked rows.
    if (!job.deleted) {
        ShowAppMessageBox(L"", Text(kStringCannotDelete).c_str(), MB_BTN_OK, kWarningPicture, 0, nullptr, 0);
        return false;
    }
    // The pairs of the whole subtree go only after the files are gone and while the rows can still
    // be walked; the row is deleted last.
    RemoveSubtreeFromSync(item);
    if (m_run && m_run->GetDiskSize())
        m_run->GetDiskSize()->ClearReserved(CSyncProfile::kReserveKind);
    if (item == m_rootRow)
        m_rootRow = nullptr;
    DeleteItem(item);
    return true;
}

void CMyDocumentsListCtrl::OnCloseMessage()
{
    // Pairs and profiles are released while the window still exists, since the default handling of
    // WM_CLOSE destroys it.
    OnClose();
    Default();
}

void CMyDocumentsListCtrl::OnClose()
{
    RemoveAllRows();
}

// --- compression

bool CMyDocumentsListCtrl::SetCompression(bool compress)
{
    // Switches the device's documents between a plain folder and the compressed archive. With
    // encryption on, the folder is decrypted before it is packed, and encrypted again after it is
    // unpacked. Returns false when a step fails, after a message for the checks and the encryption
    // steps made here.
    fw::WaitCursor wait;
    const std::wstring documents = GetAppEnvVariable(L"g_szDocumentsPath");
    std::uint64_t available = 0;
    DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
    const std::wstring drive = documents.substr(0, 1) + L":\\";
    // The cast comes first so that the product is formed in 64 bits: 8 sectors of 512 bytes and
    // 2,000,000 free clusters make 8,192,000,000 bytes, more than 32 bits hold. If the call fails,
    // available stays 0 and any extraction that needs space is refused.
    if (::GetDiskFreeSpaceW(drive.c_str(), &sectors, &bytes, &freeClusters, &clusters))
        available = std::uint64_t(sectors) * bytes * freeClusters;
    if (!compress && available < m_storage.GetExtractSpaceNeeded(false, sectors ? sectors : 8)) {
        ShowAppMessageBox(L"", Text(kStringNoUncompressSpace).c_str(), MB_BTN_OK, kInfoPicture, 0, nullptr, 0);
        return false;
    }
    const bool encrypted = EncryptionOn();
    if (encrypted && !OpenStorage()) {
        ShowAppMessageBox(Text(kStringError).c_str(), Text(kStringAreaRefused).c_str(), MB_BTN_OK, kErrorPicture, 0,
                          nullptr, 0);
        return false;
    }
    CryptEngine engine([] { return std::make_unique<IoProgressDlg>(); }, nullptr, EncFileExtensionSetting::Get());
    auto tellEngine = [&engine] {
        ShowAppMessageBox(Text(kStringError).c_str(), engine.GetResultText(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
    };
    const bool folderPresent = IsFolderPresent(documents);
    bool decrypted = false;
    if (encrypted && compress && folderPresent) {
        if (!engine.DecryptFolder(documents.c_str(), g_dataEncryptionPassword)) {
            tellEngine();
            return false;
        }
        // Remembers that this call removed the encryption, so that a failed packing below puts it
        // back.
        decrypted = true;
    }
    bool result = false;
    {
        // The block ends the progress dialog before the engine runs again, as the engine creates
        // dialogs of its own.
        IoProgressDlg progress(nullptr);
        result = m_storage.ToggleCompression(compress, documents.c_str(), encrypted ? g_dataEncryptionPassword : L"",
                                             &progress);
    }
    if (!result && decrypted) {
        // The folder stayed on the device: it is not left there in clear.
        if (!engine.EncryptFolder(documents.c_str(), g_dataEncryptionPassword, L""))
            tellEngine();
    } else if (result && encrypted && !compress) {
        // Unpacking leaves the files in clear, so a failed encryption makes the whole change count
        // as failed, even though the unpacking itself succeeded.
        if (!engine.EncryptFolder(documents.c_str(), g_dataEncryptionPassword, L"")) {
            tellEngine();
            result = false;
        }
    }
    // The pairs take the device's new file system.
    if (result && m_rootRow)
        ShowSide(m_side);
    return result;
}
