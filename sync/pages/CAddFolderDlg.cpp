/*
 * Lets the user create or edit one folder pair and writes the result into a FolderEntry when OK is
 * accepted. The caller sets the mode and the entry first, because OnInitDialog reads them to fill,
 * lock and skin the controls. While the dialog is open the controls themselves hold the state:
 * SelectDirection keeps the direction buttons exclusive, and Validate decides whether OK can be
 * pressed. OnOK then settles the identifier through CheckIdentifier, turns the buttons into a rule
 * code and stores everything. Files on disk supply two answers: an existing .ini marks a name as
 * taken, and an existing .zip marks a pair as compressed.
 */
#include "sync/pages/CAddFolderDlg.h"

#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "resources/skin/SkinIds.h"
#include "sync/pages/SyncPagesRes.h"
#include "ui/host/AppUiHost.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <shlobj.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr UINT kDialogStyle = 0x6F;
constexpr UINT kStringCaption = 376;
constexpr UINT kStringAdd = 31;
constexpr UINT kStringUpdate = 32;
constexpr UINT kStringBrowseTitle = 305;
constexpr UINT kStringBadIdentifier = 2801;
constexpr UINT kErrorPicture = 331;
constexpr UINT kStringBrowse = 34;
constexpr UINT kStringCompression = 366;
constexpr int kBrowseIconOffset = 11;

const wchar_t kDesktop[] = L"Desktop";

// A folder of that name does not count, and a path whose attributes cannot be read counts as
// absent.
bool FileExists(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Returning 1 for a failed validation keeps the browse window open when the name typed into its
// edit box is not valid; 0 would let it close.
int CALLBACK BrowseCallback(HWND, UINT message, LPARAM, LPARAM)
{
    return message == BFFM_VALIDATEFAILEDW ? 1 : 0;
}

} // namespace

// Gives an empty string when the shell cannot supply the folder. OnOK uses it to replace the word
// "Desktop" with a real path.
std::wstring UserDesktopFolder()
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_DESKTOP | CSIDL_FLAG_CREATE, nullptr, 0, path)))
        return L"";
    return path;
}

// A single-line edit also sends EN_CHANGE when code sets its text, so Validate follows the fields
// filled by OnDesktop and OnBrowse as well as typing.
FW_BEGIN_MESSAGE_MAP(CAddFolderDlg, PlumeDialog)
    FW_COMMAND(IDC_ADDFOLDER_TO_COMPUTER, OnToComputer)
    FW_COMMAND(IDC_ADDFOLDER_BOTH_WAYS, OnBothWays)
    FW_COMMAND(IDC_ADDFOLDER_TO_DEVICE, OnToDevice)
    FW_COMMAND_CODE(IDC_ADDFOLDER_PATH, EN_CHANGE, Validate)
    FW_COMMAND_CODE(IDC_ADDFOLDER_ID, EN_CHANGE, Validate)
    FW_COMMAND(IDC_ADDFOLDER_BROWSE, OnBrowse)
    FW_COMMAND(IDC_ADDFOLDER_DESKTOP, OnDesktop)
    FW_COMMAND(IDC_ADDFOLDER_DESKTOP_PICTURE, OnDesktopPicture)
    FW_COMMAND(IDC_ADDFOLDER_COMPRESS_PICTURE, OnCompressPicture)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

CAddFolderDlg::CAddFolderDlg(HWND parent) : PlumeDialog(IDD_ADD_FOLDER, parent)
{
    AddDialogStyle(kDialogStyle);
    CMultilangSupport::Instance().AddListener(this);
}

// Balances the constructor's AddListener, so the language object keeps no pointer to a destroyed
// dialog.
CAddFolderDlg::~CAddFolderDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

// The pointer is kept, not a copy, so OnOK changes the caller's entry in place. The identifier is
// remembered separately because OnOK must tell an unchanged name from a new one. Null means that
// OnOK creates the entry.
void CAddFolderDlg::SetFolderEntry(FolderEntry* entry)
{
    m_entry = entry;
    m_startIdentifier = entry ? entry->GetIdentifier() : std::wstring();
}

// The buffer has one extra character for the terminator. The final resize uses the count really
// copied, since the length asked for beforehand may be larger than the text. An empty or absent
// control gives an empty string.
std::wstring CAddFolderDlg::ItemText(UINT id) const
{
    const HWND item = ::GetDlgItem(m_hwnd, id);
    const int length = ::GetWindowTextLengthW(item);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(item, text.data(), length + 1)));
    return text;
}

bool CAddFolderDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    AppUiHost().PushDialog(m_hwnd);
    m_icons.SetOn(m_hwnd);
    m_ok.SubclassDlgItem(IDOK, m_hwnd);
    m_cancel.SubclassDlgItem(IDCANCEL, m_hwnd);
    SetButtonSkin(&m_ok, 1);
    SetButtonSkin(&m_cancel, 1);

    SetWindowRect(0, 0, 513, 431, TRUE);
    // Places in client pixels, which replace those of the template. The two delete-first boxes
    // share one place because SelectDirection shows at most one of them.
    const struct {
        UINT id;
        int x, y, cx, cy;
    } places[] = {
        {IDC_ADDFOLDER_FRAME, 12, 62, 489, 336},          {IDC_ADDFOLDER_COMPUTER_GROUP, 30, 187, 173, 138},
        {IDC_ADDFOLDER_DEVICE_GROUP, 311, 187, 173, 138}, {IDC_ADDFOLDER_ID, 189, 85, 135, 20},
        {IDC_ADDFOLDER_PATH, 30, 59, 408, 20},            {IDC_ADDFOLDER_PATH_LABEL, 30, 41, 453, 13},
        {IDC_ADDFOLDER_ID_LABEL, 14, 88, 170, 13},        {IDC_ADDFOLDER_DESKTOP_LABEL, 299, 132, 153, 13},
        {IDOK, 104, 387, 146, 24},                        {IDCANCEL, 264, 387, 146, 24},
        {IDC_ADDFOLDER_DESKTOP, 225, 128, 18, 20},        {IDC_ADDFOLDER_COMPRESS, 363, 315, 18, 20},
        {IDC_ADDFOLDER_TO_COMPUTER, 221, 203, 74, 31},    {IDC_ADDFOLDER_BOTH_WAYS, 221, 241, 74, 31},
        {IDC_ADDFOLDER_TO_DEVICE, 221, 278, 74, 31},      {IDC_ADDFOLDER_BROWSE, 444, 54, 39, 31},
        {IDC_ADDFOLDER_DEVICE_PICTURE, 326, 185, 141, 140}, {IDC_ADDFOLDER_COMPUTER_PICTURE, 47, 185, 141, 140},
        {IDC_ADDFOLDER_DESKTOP_PICTURE, 233, 114, 50, 50}, {IDC_ADDFOLDER_COMPRESS_PICTURE, 372, 301, 50, 50},
        {IDC_ADDFOLDER_CLEAR_DEVICE, 30, 351, 453, 20},   {IDC_ADDFOLDER_CLEAR_COMPUTER, 30, 351, 453, 20},
    };
    for (const auto& place : places)
        if (HWND control = GetDlgItem(place.id))
            ::MoveWindow(control, place.x, place.y, place.cx, place.cy, FALSE);
    SkinControls();

    std::wstring shownPath;
    if (m_editMode) {
        // The Desktop choice is fixed once a pair exists: an edited pair can neither become the
        // Desktop pair nor stop being it.
        Enable(IDC_ADDFOLDER_DESKTOP, false);
        // The Desktop pair is recognised by its identifier alone, ignoring case. Its path and name
        // are locked, and the path field shows the word "Desktop" instead of the real folder; OnOK
        // translates it back.
        if (m_entry && ::_wcsicmp(m_entry->GetIdentifier().c_str(), kDesktop) == 0) {
            Check(IDC_ADDFOLDER_DESKTOP, true);
            for (UINT id : {IDC_ADDFOLDER_PATH, IDC_ADDFOLDER_ID, IDC_ADDFOLDER_BROWSE, IDC_ADDFOLDER_DESKTOP_PICTURE})
                Enable(id, false);
            shownPath = kDesktop;
        } else if (m_entry) {
            shownPath = m_entry->GetPath();
        }
    } else {
        // A new pair may be the Desktop pair only while none exists yet.
        Enable(IDC_ADDFOLDER_DESKTOP, !m_desktopExists);
        Enable(IDC_ADDFOLDER_DESKTOP_PICTURE, !m_desktopExists);
    }
    ::ShowWindow(GetDlgItem(IDC_ADDFOLDER_CLEAR_DEVICE), SW_HIDE);
    ::ShowWindow(GetDlgItem(IDC_ADDFOLDER_CLEAR_COMPUTER), SW_HIDE);
    if (m_entry) {
        // The archive on disk, not the flag in the entry, decides whether the pair counts as
        // compressed. The entry is updated here already, before OK, and the state found is kept so
        // that OnOK can detect a change.
        const std::wstring archive =
            GetAppEnvVariable(L"g_szFolderSyncPath") + L"\\" + m_entry->GetIdentifier() + L".zip";
        m_openedCompressed = FileExists(archive);
        m_entry->SetCompressed(m_openedCompressed);
        Check(IDC_ADDFOLDER_COMPRESS, m_openedCompressed);
        ::SetDlgItemTextW(m_hwnd, IDC_ADDFOLDER_ID, m_entry->GetIdentifier().c_str());
        ::SetDlgItemTextW(m_hwnd, IDC_ADDFOLDER_PATH, shownPath.c_str());
        // SelectDirection clears both delete-first boxes, so the tick for rules 3 and 4 must come
        // after it. Rule 3, for example, selects "to computer" and then ticks the computer's box.
        // The texts are already set, so the Validate call inside sees the filled fields.
        switch (m_entry->GetRule()) {
        case 1: SelectDirection(IDC_ADDFOLDER_TO_COMPUTER); break;
        case 2: SelectDirection(IDC_ADDFOLDER_TO_DEVICE); break;
        case 3: SelectDirection(IDC_ADDFOLDER_TO_COMPUTER); Check(IDC_ADDFOLDER_CLEAR_COMPUTER, true); break;
        case 4: SelectDirection(IDC_ADDFOLDER_TO_DEVICE); Check(IDC_ADDFOLDER_CLEAR_DEVICE, true); break;
        default: SelectDirection(IDC_ADDFOLDER_BOTH_WAYS); break;
        }
    } else {
        SelectDirection(IDC_ADDFOLDER_BOTH_WAYS);
        Enable(IDOK, false);
    }
    Relabel();
    return true;
}

// Needs the dialog window and its controls, and attaches the button and picture members to them,
// so OnInitDialog calls it once per window. The local tables are matched to the member arrays by
// index; their order must stay that of the arrays in the header.
void CAddFolderDlg::SkinControls()
{
    const COLORREF background = GetBackgroundColor();
    // Direction buttons: their own faces for states 0 to 3; the default
    // states borrow them in order, the disabled state the normal face.
    const struct {
        UINT id, normal, hover, pressed, checked;
    } directions[] = {
        {IDC_ADDFOLDER_TO_COMPUTER, IDB_TO_COMPUTER_NORMAL, IDB_TO_COMPUTER_HOVER, IDB_TO_COMPUTER_PRESSED,
         IDB_TO_COMPUTER_CHECKED},
        {IDC_ADDFOLDER_BOTH_WAYS, IDB_BOTH_WAYS_NORMAL, IDB_BOTH_WAYS_HOVER, IDB_BOTH_WAYS_PRESSED,
         IDB_BOTH_WAYS_CHECKED},
        {IDC_ADDFOLDER_TO_DEVICE, IDB_TO_DEVICE_NORMAL, IDB_TO_DEVICE_HOVER, IDB_TO_DEVICE_PRESSED,
         IDB_TO_DEVICE_CHECKED},
    };
    for (std::size_t i = 0; i < m_directions.size(); ++i) {
        PlumeButton& button = m_directions[i];
        button.SubclassDlgItem(directions[i].id, m_hwnd);
        const UINT faces[] = {directions[i].normal, directions[i].hover, directions[i].pressed, directions[i].checked};
        for (UINT state = 0; state < 4; ++state) {
            button.SetStateBitmap(state, faces[state]);
            button.SetStateImage(state + 4, state);
        }
        button.SetStateImage(8, 0);
        // A chosen direction shows pressed until another is chosen.
        button.SetToggle(TRUE);
        button.SetBackColor(background);
    }
    m_browse.SubclassDlgItem(IDC_ADDFOLDER_BROWSE, m_hwnd);
    m_browse.SetFaceBitmaps(IDB_BROWSE_NORMAL, IDB_BROWSE_HOVER, IDB_BROWSE_PRESSED, IDB_BROWSE_DISABLED);
    m_browse.SetIconBitmap(IDB_ICON_LOCK);
    m_browse.SetIconOffset(kBrowseIconOffset);
    m_browse.SetBackColor(background);
    const UINT boxes[] = {IDC_ADDFOLDER_DESKTOP, IDC_ADDFOLDER_CLEAR_DEVICE, IDC_ADDFOLDER_CLEAR_COMPUTER,
                          IDC_ADDFOLDER_COMPRESS};
    for (std::size_t i = 0; i < m_boxes.size(); ++i) {
        m_boxes[i].SubclassDlgItem(boxes[i], m_hwnd);
        SetButtonSkin(&m_boxes[i], 4);
        m_boxes[i].SetBackColor(background);
    }
    for (PlumeButton* button : {&m_ok, &m_cancel})
        button->SetBackColor(background);
    const UINT pictures[][2] = {{IDC_ADDFOLDER_DESKTOP_PICTURE, IDB_DESKTOP_PICTURE},
                                {IDC_ADDFOLDER_COMPUTER_PICTURE, IDB_COMPUTER_PICTURE},
                                {IDC_ADDFOLDER_DEVICE_PICTURE, IDB_DEVICE_PICTURE},
                                {IDC_ADDFOLDER_COMPRESS_PICTURE, IDB_COMPRESSION_PICTURE}};
    // The compression picture must stay last: Relabel gives its tooltip to m_pictures[3].
    for (std::size_t i = 0; i < m_pictures.size(); ++i) {
        m_pictures[i].SubclassDlgItem(pictures[i][0], m_hwnd);
        m_pictures[i].SetBitmapId(pictures[i][1]);
    }
    // Siblings that overlap are drawn from the top of the z-order down, the
    // lower over the higher: the computer and device pictures (whose top band
    // is blank) go under the titles of their group boxes, and the Desktop
    // and compression boxes over their pictures.
    for (UINT id : {IDC_ADDFOLDER_COMPUTER_PICTURE, IDC_ADDFOLDER_DEVICE_PICTURE})
        ::SetWindowPos(GetDlgItem(id), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    for (UINT id : {IDC_ADDFOLDER_DESKTOP, IDC_ADDFOLDER_COMPRESS})
        ::SetWindowPos(GetDlgItem(id), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Makes the three toggle buttons act as a radio group, and shows the delete-first box that belongs
// to the chosen direction. Both boxes are cleared each time, so a tick made for one direction is
// not carried over to another.
void CAddFolderDlg::SelectDirection(UINT id)
{
    for (UINT button : {IDC_ADDFOLDER_TO_COMPUTER, IDC_ADDFOLDER_BOTH_WAYS, IDC_ADDFOLDER_TO_DEVICE})
        Check(button, button == id);
    ::ShowWindow(GetDlgItem(IDC_ADDFOLDER_CLEAR_COMPUTER), id == IDC_ADDFOLDER_TO_COMPUTER ? SW_SHOW : SW_HIDE);
    ::ShowWindow(GetDlgItem(IDC_ADDFOLDER_CLEAR_DEVICE), id == IDC_ADDFOLDER_TO_DEVICE ? SW_SHOW : SW_HIDE);
    Check(IDC_ADDFOLDER_CLEAR_COMPUTER, false);
    Check(IDC_ADDFOLDER_CLEAR_DEVICE, false);
    Validate();
}

// Only asks that both texts are non-empty and a direction is chosen. Whether the identifier is
// plain and free is left to OnOK, which can show a message or change the name.
void CAddFolderDlg::Validate()
{
    const bool direction = IsChecked(IDC_ADDFOLDER_TO_COMPUTER) || IsChecked(IDC_ADDFOLDER_BOTH_WAYS) ||
                           IsChecked(IDC_ADDFOLDER_TO_DEVICE);
    Enable(IDOK, !ItemText(IDC_ADDFOLDER_ID).empty() && !ItemText(IDC_ADDFOLDER_PATH).empty() && direction);
}

// Expects the box to have its new state already. Switching it off empties both fields; what was
// typed before it was switched on is not restored.
void CAddFolderDlg::OnDesktop()
{
    const bool on = IsChecked(IDC_ADDFOLDER_DESKTOP);
    for (UINT id : {IDC_ADDFOLDER_PATH, IDC_ADDFOLDER_ID, IDC_ADDFOLDER_BROWSE})
        Enable(id, !on);
    ::SetDlgItemTextW(m_hwnd, IDC_ADDFOLDER_PATH, on ? kDesktop : L"");
    ::SetDlgItemTextW(m_hwnd, IDC_ADDFOLDER_ID, on ? kDesktop : L"");
}

void CAddFolderDlg::OnDesktopPicture()
{
    // When an ordinary pair is edited, the box is disabled but its picture is not, so the click
    // has to be refused here.
    if (!::IsWindowEnabled(GetDlgItem(IDC_ADDFOLDER_DESKTOP)))
        return;
    Check(IDC_ADDFOLDER_DESKTOP, !IsChecked(IDC_ADDFOLDER_DESKTOP));
    // Setting a check mark from code sends no click notification, so the handler is called
    // directly.
    OnDesktop();
}

void CAddFolderDlg::OnCompressPicture()
{
    Check(IDC_ADDFOLDER_COMPRESS, !IsChecked(IDC_ADDFOLDER_COMPRESS));
}

void CAddFolderDlg::OnBrowse()
{
    // S_FALSE, for a thread already initialised, also counts as success and needs its own
    // CoUninitialize. A failure, such as a different threading model, must not be balanced; hence
    // the SUCCEEDED test on both ways out.
    const HRESULT com = ::CoInitialize(nullptr);
    IMalloc* allocator = nullptr;
    if (FAILED(::SHGetMalloc(&allocator)) || !allocator) {
        if (SUCCEEDED(com))
            ::CoUninitialize();
        return;
    }
    const std::wstring title = CMultilangSupport::Instance().GetString(kStringBrowseTitle);
    BROWSEINFOW info{};
    info.hwndOwner = m_hwnd;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNFSANCESTORS | BIF_EDITBOX | BIF_VALIDATE | BIF_NEWDIALOGSTYLE;
    info.lpfn = BrowseCallback;
    wchar_t path[MAX_PATH] = {};
    if (LPITEMIDLIST item = ::SHBrowseForFolderW(&info)) {
        // Some shell items are not file system folders and have no path; such a choice leaves the
        // fields as they are. The item list belongs to the caller and is freed in either case.
        const BOOL converted = ::SHGetPathFromIDListW(item, path);
        allocator->Free(item);
        if (converted && *path) {
            ::SetDlgItemTextW(m_hwnd, IDC_ADDFOLDER_PATH, path);
            // An edited pair keeps its identifier when another folder is chosen.
            if (!m_editMode) {
                std::wstring proposal;
                const std::wstring chosen(path);
                // A drive root such as "C:\" has three characters and nothing after its last
                // backslash, so its letter replaces the first blank, giving "C Drive". A longer
                // path gives its last part: "D:\Music" proposes "Music".
                if (chosen.size() < 4) {
                    proposal = L"  Drive";
                    proposal[0] = chosen[0];
                } else {
                    proposal = chosen.substr(chosen.find_last_of(L'\\') + 1);
                }
                // The result is not needed, as the text itself is corrected: "Music" is shown as
                // "Music01" when Music.ini exists.
                CheckIdentifier(proposal);
                ::SetDlgItemTextW(m_hwnd, IDC_ADDFOLDER_ID, proposal.c_str());
            }
        }
    }
    allocator->Release();
    if (SUCCEEDED(com))
        ::CoUninitialize();
}

bool CAddFolderDlg::CheckIdentifier(std::wstring& text) const
{
    // The ticked Desktop box is the one way to keep the reserved name. The window test lets the
    // method be called while no dialog is open.
    if (m_hwnd && IsChecked(IDC_ADDFOLDER_DESKTOP))
        return true;
    // OnInitDialog would take an ordinary pair of this name for the Desktop pair. The substitution
    // alone still returns true if Custom.ini does not exist.
    if (::_wcsicmp(text.c_str(), kDesktop) == 0)
        text = L"Custom";
    const std::wstring base = GetAppEnvVariable(L"g_szFolderSyncIniPath") + L"\\" + text;
    if (!FileExists(base + L".ini"))
        return true;
    for (int i = 1; i <= 255; ++i) {
        // Two hexadecimal digits and the terminator fit: 1 gives "01", 10 gives "0a" and 255 gives
        // "ff".
        wchar_t suffix[4] = {};
        std::swprintf(suffix, 4, L"%.2x", i);
        if (!FileExists(base + suffix + L".ini")) {
            text += suffix;
            return false;
        }
    }
    text.clear();
    return false;
}

void CAddFolderDlg::OnOK()
{
    std::wstring identifier = ItemText(IDC_ADDFOLDER_ID);
    // The identifier names the pair's .ini and its device copy, so it must
    // stay one plain name inside the profiles and data folders.
    const bool desktop = IsChecked(IDC_ADDFOLDER_DESKTOP);
    if (!desktop && !IsPlainIdentifier(identifier)) {
        const std::wstring text = CMultilangSupport::Instance().GetString(kStringBadIdentifier);
        ShowAppMessageBox(L"", text.c_str(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
        return;
    }
    // An edited pair that keeps its name, even in other letter case, skips the check. Otherwise
    // its own .ini would count as taken and "Music" would be saved as "Music01".
    if (!(m_editMode && ::_wcsicmp(identifier.c_str(), m_startIdentifier.c_str()) == 0))
        if (!CheckIdentifier(identifier))
            ::SetDlgItemTextW(m_hwnd, IDC_ADDFOLDER_ID, identifier.c_str());
    // CheckIdentifier empties the name when no suffix is free. The dialog then stays open and the
    // entry is untouched.
    if (identifier.empty())
        return;
    // Created only after the checks have passed, so a cancelled dialog for a new pair leaves
    // GetFolderEntry null.
    if (!m_entry)
        m_entry = new FolderEntry();
    m_entry->SetIdentifier(identifier);
    std::wstring path = ItemText(IDC_ADDFOLDER_PATH);
    if (::_wcsicmp(path.c_str(), kDesktop) == 0)
        path = UserDesktopFolder();
    m_entry->SetPath(path);
    // The reverse of the switch in OnInitDialog. "To device" gives 2, or 4 with its delete-first
    // box ticked; "to computer" gives 1 or 3.
    int rule;
    if (IsChecked(IDC_ADDFOLDER_BOTH_WAYS))
        rule = 0;
    else if (IsChecked(IDC_ADDFOLDER_TO_DEVICE))
        rule = IsChecked(IDC_ADDFOLDER_CLEAR_DEVICE) ? 4 : 2;
    else
        rule = IsChecked(IDC_ADDFOLDER_CLEAR_COMPUTER) ? 3 : 1;
    m_entry->SetRule(rule);
    const bool compressed = IsChecked(IDC_ADDFOLDER_COMPRESS);
    m_entry->SetCompressed(compressed);
    // Compared with the archive found at opening. For a new pair that state is false, so ticking
    // compression counts as a change.
    m_entry->SetCompressionChanged(compressed != m_openedCompressed);
    EndDialog(IDOK);
}

void CAddFolderDlg::Relabel()
{
    // The object is a language listener from its constructor on, before it has a window to label.
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_ADDFOLDER_PATH_LABEL, 33)
        .SetItemText(IDC_ADDFOLDER_ID_LABEL, 35)
        .SetItemText(IDC_ADDFOLDER_COMPUTER_GROUP, 36)
        .SetItemText(IDC_ADDFOLDER_DEVICE_GROUP, 37)
        .SetItemText(IDC_ADDFOLDER_CLEAR_DEVICE, 38)
        .SetItemText(IDC_ADDFOLDER_CLEAR_COMPUTER, 39)
        .SetItemText(IDOK, m_entry ? kStringUpdate : kStringAdd)
        .SetItemText(IDCANCEL, 62);
    // The language object is shared, so it must not go on pointing at this dialog's window.
    language.SetTargetWindow(nullptr);
    m_browse.SetTooltipText(language.GetString(kStringBrowse).c_str(), TRUE);
    m_pictures[3].SetTooltipText(language.GetString(kStringCompression).c_str(), TRUE);
    SetWindowText(language.GetString(kStringCaption));
}

void CAddFolderDlg::OnDestroy()
{
    // Balances the PushDialog in OnInitDialog, while m_hwnd still names the window.
    AppUiHost().RemoveDialog(m_hwnd);
    Default();
}
