/*
 * Shows encrypted files through a folder tree and a list, with a second list for decrypted ones,
 * and passes the buttons' work on to those lists. RefreshIfDirty links the three views to one
 * another once the page has a window, while RefreshView only renews their contents. The longer
 * operations run between two calls of the m_busy callback. Both lists borrow the shell's image
 * lists from OnInitDialog until OnDestroy.
 */
#include "security/encryption/CManageEncryptedData.h"

#include "core/settings/AppConfiguration.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "security/encryption/EncryptionPagesRes.h"
#include "security/encryption/EncryptionPasswordSettings.h"

#include <shellapi.h>

FW_BEGIN_MESSAGE_MAP(CManageEncryptedData, PlumeDialogTab)
    FW_COMMAND(IDC_MED_DECRYPT, OnDecryptSelected)
    FW_COMMAND(IDC_MED_DECRYPT_OPEN, OnDecryptAndOpen)
    FW_COMMAND(IDC_MED_ENCRYPT, OnEncryptSelected)
    FW_COMMAND(IDC_MED_ENCRYPT_ALL, OnEncryptAll)
    FW_COMMAND(IDC_MED_REFRESH, RefreshView)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
    FW_ON(WM_KEYDOWN, OnKeyDown)
    FW_ON(WM_ACTIVATE, OnActivate)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

namespace {

constexpr int kRowEncryptionOn = 12;

const struct {
    UINT id;
    int x, y, cx, cy;
} kPlaces[] = {
    {IDC_MED_GROUP_ENCRYPTED, 12, 10, 488, 164}, {IDC_MED_TREE, 21, 28, 180, 130},
    {IDC_MED_ENCRYPTED_LIST, 210, 28, 281, 130}, {IDC_MED_DECRYPT, 102, 163, 146, 24},
    {IDC_MED_DECRYPT_OPEN, 263, 163, 146, 24},   {IDC_MED_GROUP_DECRYPTED, 12, 190, 488, 137},
    {IDC_MED_DECRYPTED_LIST, 21, 208, 470, 102}, {IDC_MED_ENCRYPT, 23, 315, 146, 24},
    {IDC_MED_ENCRYPT_ALL, 183, 315, 146, 24},    {IDC_MED_REFRESH, 344, 315, 146, 24},
};

} // namespace

CManageEncryptedData::CManageEncryptedData(HWND parent, AppConfiguration& settings)
    : PlumeDialogTab(IDD_MANAGE_ENCRYPTED_PAGE, parent), m_settings(settings)
{
    // Both lists get the same check, so encrypting and decrypting are tested against the same
    // stored settings.
    const EncryptedArea::PasswordCheck check = MakeDataPasswordCheck(settings);
    m_encrypted.SetPasswordCheck(check);
    m_decrypted.SetPasswordCheck(check);
    CMultilangSupport::Instance().AddListener(this);
}

CManageEncryptedData::~CManageEncryptedData()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

bool CManageEncryptedData::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    for (const auto& place : kPlaces)
        if (HWND control = GetDlgItem(place.id))
            ::MoveWindow(control, place.x, place.y, place.cx, place.cy, FALSE);
    // The list and tree windows must be attached before the frames and image lists below, which
    // work on their handles.
    m_encryptedGroup.SubclassDlgItem(IDC_MED_GROUP_ENCRYPTED, m_hwnd);
    m_decryptedGroup.SubclassDlgItem(IDC_MED_GROUP_DECRYPTED, m_hwnd);
    m_tree.SubclassDlgItem(IDC_MED_TREE, m_hwnd);
    m_encrypted.SubclassDlgItem(IDC_MED_ENCRYPTED_LIST, m_hwnd);
    m_decrypted.SubclassDlgItem(IDC_MED_DECRYPTED_LIST, m_hwnd);
    const struct {
        PlumeButton* button;
        UINT id;
    } buttons[] = {{&m_decrypt, IDC_MED_DECRYPT},
                   {&m_decryptOpen, IDC_MED_DECRYPT_OPEN},
                   {&m_encrypt, IDC_MED_ENCRYPT},
                   {&m_encryptAll, IDC_MED_ENCRYPT_ALL},
                   {&m_refresh, IDC_MED_REFRESH}};
    for (const auto& entry : buttons) {
        entry.button->SubclassDlgItem(entry.id, m_hwnd);
        SetButtonSkin(entry.button, 1);
    }
    for (HWND control : {m_tree.Hwnd(), m_encrypted.Hwnd(), m_decrypted.Hwnd()})
        CreateFramePanel(control);
    // The shell's own image lists, shared with every other user in the
    // process: given back (never destroyed) on WM_DESTROY.
    const std::wstring data = GetAppEnvVariable(L"QVX_DEVICE_DATA_PATH");
    SHFILEINFOW info{};
    auto large = reinterpret_cast<HIMAGELIST>(
        ::SHGetFileInfoW(data.c_str(), 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_ICON));
    // SHGFI_ICON also creates an icon that belongs to the caller, and only the image list is
    // wanted. The second query asks for no icon and so leaves nothing to destroy.
    if (info.hIcon)
        ::DestroyIcon(info.hIcon);
    info = {};
    auto small = reinterpret_cast<HIMAGELIST>(
        ::SHGetFileInfoW(data.c_str(), 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    m_encrypted.SetImageList(large, LVSIL_NORMAL);
    m_encrypted.SetImageList(small, LVSIL_SMALL);
    m_decrypted.SetImageList(large, LVSIL_NORMAL);
    m_decrypted.SetImageList(small, LVSIL_SMALL);
    Relabel();
    return true;
}

void CManageEncryptedData::OnDestroy()
{
    // A list view destroys its image lists along with itself unless it has the shared style. The
    // parent receives WM_DESTROY while its children still exist, so taking the lists away here
    // comes in time to spare the shell's images.
    for (fw::ListView* list : {static_cast<fw::ListView*>(&m_encrypted), static_cast<fw::ListView*>(&m_decrypted)})
        if (list->Hwnd()) {
            list->SetImageList(nullptr, LVSIL_NORMAL);
            list->SetImageList(nullptr, LVSIL_SMALL);
        }
    Default();
}

void CManageEncryptedData::RefreshIfDirty()
{
    // The views are linked only if a refresh is due, the window exists and encryption is on. Init
    // works on attached controls, so OnInitDialog has to have run.
    if (m_dirty && m_hwnd && m_settings.ReadSettingInt(kRowEncryptionOn, 0) != 0) {
        // The list first: the tree shows its first folder in it at once.
        m_encrypted.Init(&m_decrypted);
        m_decrypted.Init(&m_tree);
        m_tree.Init(&m_encrypted);
    }
    m_dirty = false;
}

void CManageEncryptedData::RefreshView()
{
    // Rebuilding the tree is left to bring the encrypted list along, so just the decrypted list is
    // refreshed separately.
    m_tree.Rebuild();
    m_decrypted.Refresh();
}

template <typename Body> void CManageEncryptedData::Busy(Body body)
{
    // The callback is optional. The body runs to its end on this thread between the two calls, so
    // work that it merely started would outlast the busy state.
    if (m_busy)
        m_busy(true);
    body();
    if (m_busy)
        m_busy(false);
}

void CManageEncryptedData::OnDecryptSelected()
{
    // The flag is the difference between the two decrypt buttons: true also opens what was
    // decrypted.
    Busy([this] { m_encrypted.DecryptSelected(false); });
}

void CManageEncryptedData::OnDecryptAndOpen()
{
    Busy([this] { m_encrypted.DecryptSelected(true); });
}

void CManageEncryptedData::OnEncryptSelected()
{
    Busy([this] { m_decrypted.EncryptSelected(); });
}

void CManageEncryptedData::OnEncryptAll()
{
    Busy([this] { m_decrypted.EncryptAll(); });
}

void CManageEncryptedData::OnShowWindow(bool show, UINT)
{
    Default();
    // Contents are read again each time the page appears, as files may have changed while it was
    // hidden. Hiding it costs no refresh.
    if (show)
        RefreshView();
}

void CManageEncryptedData::OnKeyDown(UINT key, UINT, UINT)
{
    // Reached only by an F5 that PreTranslateMessage did not take, for example one sent straight
    // to the window.
    if (key == VK_F5)
        RefreshView();
    Default();
}

bool CManageEncryptedData::PreTranslateMessage(MSG& msg)
{
    // F5 refreshes wherever the focus is on the page.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_F5 && m_hwnd && ::IsWindowVisible(m_hwnd) &&
        (msg.hwnd == m_hwnd || ::IsChild(m_hwnd, msg.hwnd))) {
        RefreshView();
        // Reporting the message as handled keeps it from being dispatched, so OnKeyDown does not
        // refresh a second time for the same key press.
        return true;
    }
    return PlumeDialogTab::PreTranslateMessage(msg);
}

void CManageEncryptedData::OnActivate(UINT, HWND, bool)
{
    // The lists are repainted at once on both activation and deactivation, since the arguments are
    // not looked at.
    Default();
    for (HWND list : {m_encrypted.Hwnd(), m_decrypted.Hwnd()})
        if (list) {
            ::InvalidateRect(list, nullptr, TRUE);
            ::UpdateWindow(list);
        }
}

void CManageEncryptedData::Relabel()
{
    // A language change can arrive before the page has a window, as listening starts in the
    // constructor. OnInitDialog calls this again once the controls are there.
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_MED_GROUP_ENCRYPTED, 413)
        .SetItemText(IDC_MED_DECRYPT, 414)
        .SetItemText(IDC_MED_DECRYPT_OPEN, 415)
        .SetItemText(IDC_MED_GROUP_DECRYPTED, 416)
        .SetItemText(IDC_MED_ENCRYPT, 418)
        .SetItemText(IDC_MED_ENCRYPT_ALL, 712)
        .SetItemText(IDC_MED_REFRESH, 419);
    // The language object is shared by the whole program, so its target is reset and does not go
    // on pointing at this page.
    language.SetTargetWindow(nullptr);
    m_decrypted.RelabelColumns();
    if (m_encryptAll.Hwnd())
        ::RedrawWindow(m_encryptAll.Hwnd(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}
