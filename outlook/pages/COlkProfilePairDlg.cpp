/*
 * Lets the user match a computer profile that has no partner with an unpaired device profile or
 * with a new backup. Initialising fills both combo boxes from the main page's session, preselects
 * where the choice is clear and ends the dialog at once when nothing can be paired. Profile
 * pointers travel as item data from the session's lists to m_computer and m_device, which OK sets
 * and cancelling clears; a null device stands for the new backup. AutoSelectPair makes the same
 * choice without a window when there is nothing to ask.
 */
#include "outlook/pages/COlkProfilePairDlg.h"

#include "core/settings/AppConfiguration.h"
#include "core/language/CMultilangSupport.h"
#include "outlook/pages/COlkMainDlg.h"
#include "outlook/pages/COlkSyncSession.h"
#include "outlook/pages/OlkPagesRes.h"
#include "resources/skin/SkinIds.h"
#include "ui/host/AppUiHost.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

namespace {

constexpr UINT kDialogStyle = 0x6F;
constexpr UINT kQuestionPicture = 330;
constexpr UINT kErrorPicture = 331;
constexpr UINT kInformationPicture = 332;
constexpr UINT kTextTitle = 453;
constexpr UINT kTextNoProfiles = 451;
constexpr UINT kTextAllPaired = 452;
constexpr UINT kTextSelectComputer = 454;
constexpr UINT kTextSelectDevice = 455;
constexpr UINT kTextNewBackup = 456;
constexpr UINT kTextPleaseSelect = 457;
constexpr UINT kTextOutlook2003 = 498;
constexpr UINT kTextPasswordNotice = 635;
constexpr UINT kTextDontShowAgain = 208;
// Settings rows: the Outlook compatibility warning, the password notice.
constexpr int kRowOutlook2003Warning = 9;
constexpr int kRowPasswordNotice = 10;
constexpr int kOutlook2003 = 11;

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

// The angle brackets set prompts and the "new backup" entry apart from real profile names.
std::wstring Bracketed(UINT id)
{
    return L"<" + Text(id) + L">";
}

} // namespace

FW_BEGIN_MESSAGE_MAP(COlkProfilePairDlg, PlumeDialog)
    FW_COMMAND_CODE(IDC_OLK_PAIR_COMPUTER_COMBO, 6, OnComputerEdit)
    FW_COMMAND_CODE(IDC_OLK_PAIR_DEVICE_COMBO, 6, OnDeviceEdit)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

COlkProfilePairDlg::COlkProfilePairDlg(HWND parent) : PlumeDialog(IDD_OLK_PROFILE_PAIR, parent)
{
    AddDialogStyle(kDialogStyle);
    CMultilangSupport::Instance().AddListener(this);
}

COlkProfilePairDlg::~COlkProfilePairDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

// Null without a main page or without an open session; the methods using it treat both alike, as
// having no profiles.
COlkSyncSession* COlkProfilePairDlg::Session() const
{
    return m_main ? m_main->GetSession() : nullptr;
}

bool COlkProfilePairDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    AppUiHost().PushDialog(m_hwnd);
    m_icons.SetOn(m_hwnd);
    SetWindowRect(0, 0, 513, 252, TRUE);
    const struct {
        UINT id;
        int x, y, cx, cy;
    } places[] = {
        {IDC_OLK_PAIR_COMPUTER_GROUP, 24, 41, 203, 154},     {IDC_OLK_PAIR_DEVICE_GROUP, 287, 41, 203, 154},
        {IDC_OLK_PAIR_COMPUTER_PICTURE, 54, 39, 141, 140}, {IDC_OLK_PAIR_DEVICE_PICTURE, 318, 39, 141, 140},
        {IDOK, 104, 216, 146, 24},                           {IDCANCEL, 264, 216, 146, 24},
    };
    for (const auto& place : places)
        if (HWND control = GetDlgItem(place.id))
            ::MoveWindow(control, place.x, place.y, place.cx, place.cy, FALSE);
    const COLORREF background = GetBackgroundColor();
    m_computerGroup.SubclassDlgItem(IDC_OLK_PAIR_COMPUTER_GROUP, m_hwnd);
    m_deviceGroup.SubclassDlgItem(IDC_OLK_PAIR_DEVICE_GROUP, m_hwnd);
    // Control id and bitmap id per picture, in the order of m_pictures.
    const UINT pictures[][2] = {{IDC_OLK_PAIR_COMPUTER_PICTURE, IDB_COMPUTER_PICTURE},
                                {IDC_OLK_PAIR_DEVICE_PICTURE, IDB_DEVICE_PICTURE}};
    for (std::size_t i = 0; i < m_pictures.size(); ++i) {
        m_pictures[i].SubclassDlgItem(pictures[i][0], m_hwnd);
        m_pictures[i].SetBitmapId(pictures[i][1]);
        // The pictures' blank top band lies under the group boxes' titles.
        ::SetWindowPos(m_pictures[i].Hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    m_ok.SubclassDlgItem(IDOK, m_hwnd);
    m_cancel.SubclassDlgItem(IDCANCEL, m_hwnd);
    for (PlumeButton* button : {&m_ok, &m_cancel}) {
        SetButtonSkin(button, 1);
        button->SetBackColor(background);
    }
    PlumeRect computer{35, 179, 180, 300};
    m_computerCombo.CreateControl(&computer, m_hwnd, IDB_COMBO_BUTTON, IDC_OLK_PAIR_COMPUTER_COMBO);
    PlumeRect device{299, 179, 180, 300};
    m_deviceCombo.CreateControl(&device, m_hwnd, IDB_COMBO_BUTTON, IDC_OLK_PAIR_DEVICE_COMBO);

    FillComputerCombo();
    FillDeviceCombo();
    // The defaults depend on the number of entries, so both lists must be filled before this.
    SelectComputerDefault();
    SelectDeviceDefault();
    ::SetFocus(m_ok.Hwnd());
    Relabel();

    COlkSyncSession* session = Session();
    IQJOlkProfileList* computers = session ? session->GetComputerProfiles() : nullptr;
    // The empty list is tested first: with no profiles the count of unpaired ones would be 0 too,
    // and the user would wrongly read that all are paired.
    if (!computers || computers->GetCount() == 0)
        Refuse(kTextNoProfiles);
    else if (CountUnpairedComputerProfiles() == 0)
        Refuse(kTextAllPaired);
    // False keeps the focus set on the OK button above; true would let the dialog manager move it
    // to the first control.
    return false;
}

void COlkProfilePairDlg::Relabel()
{
    if (m_hwnd)
        SetWindowText(Text(kTextTitle));
}

void COlkProfilePairDlg::Refuse(UINT text)
{
    ShowAppMessageBox(nullptr, Text(text).c_str(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
    // Cleared so that no pair is left to read after the dialog was refused.
    m_computer = nullptr;
    m_device = nullptr;
    EndDialog(IDCANCEL);
}

void COlkProfilePairDlg::FillComputerCombo()
{
    m_computerCombo.ResetContent();
    COlkSyncSession* session = Session();
    if (!session)
        return;
    // The map leads from a computer profile to its device profile; a null device marks the
    // computer profile as still unpaired, and only those are offered.
    for (const auto& [computer, device] : session->GetStoreMap()) {
        if (device)
            continue;
        m_computerCombo.InsertString(0, computer->GetName());
        m_computerCombo.SetItemData(0, reinterpret_cast<LPARAM>(computer));
    }
}

void COlkProfilePairDlg::FillDeviceCombo()
{
    m_deviceCombo.ResetContent();
    // Inserted first, but each device profile then goes in at index 0, so this entry ends up last:
    // unpaired A and B give B, A, new backup. Its item data of 0 becomes the null m_device in
    // OnOK.
    m_deviceCombo.InsertString(0, Bracketed(kTextNewBackup));
    m_deviceCombo.SetItemData(0, 0);
    COlkSyncSession* session = Session();
    IQJOlkProfileList* devices = session ? session->GetDeviceProfiles() : nullptr;
    for (int i = 0; devices && i < devices->GetCount(); ++i) {
        IQJOlkProfile* device = devices->GetAt(i);
        // A device profile that some computer profile already uses is left out.
        if (!device || session->FindComputerProfile(device))
            continue;
        m_deviceCombo.InsertString(0, device->GetName());
        m_deviceCombo.SetItemData(0, reinterpret_cast<LPARAM>(device));
    }
}

void COlkProfilePairDlg::ShowPlaceholder(PlumeComboBox& combo)
{
    combo.ShowPlaceholder(Bracketed(kTextPleaseSelect));
}

void COlkProfilePairDlg::SelectComputerDefault()
{
    // A single entry is taken as it is. Among several, the one marked as default profile wins, and
    // without one the user has to choose.
    const int count = m_computerCombo.GetCount();
    if (count == 1) {
        m_computerCombo.SelectItem(0);
        return;
    }
    for (int i = 0; i < count; ++i) {
        auto* profile = reinterpret_cast<IQJOlkProfile*>(m_computerCombo.GetItemData(i));
        if (profile && profile->IsDefaultProfile()) {
            m_computerCombo.SelectItem(i);
            return;
        }
    }
    ShowPlaceholder(m_computerCombo);
}

void COlkProfilePairDlg::SelectDeviceDefault()
{
    // A count of 1 means that only the "new backup" entry exists. As soon as an existing device
    // profile is offered too, nothing is preselected, so the user decides between reusing it and
    // starting afresh.
    if (m_deviceCombo.GetCount() == 1)
        m_deviceCombo.SelectItem(0);
    else
        ShowPlaceholder(m_deviceCombo);
}

int COlkProfilePairDlg::CountUnpairedComputerProfiles() const
{
    // Counts the same entries that FillComputerCombo lists; without a session the result is 0.
    COlkSyncSession* session = Session();
    int count = 0;
    if (session)
        for (const auto& entry : session->GetStoreMap())
            if (!entry.second)
                ++count;
    return count;
}

// An edit in the box brings the prompt back, so typed text does not stand as a profile name.
void COlkProfilePairDlg::OnComputerEdit()
{
    ShowPlaceholder(m_computerCombo);
}

void COlkProfilePairDlg::OnDeviceEdit()
{
    ShowPlaceholder(m_deviceCombo);
}

void COlkProfilePairDlg::OnOK()
{
    // Each box needs a real selection. The first one lacking is reported and the dialog stays
    // open, with m_computer and m_device not yet touched.
    const int computer = m_computerCombo.GetCurSel();
    if (computer == CB_ERR) {
        ShowAppMessageBox(nullptr, Text(kTextSelectComputer).c_str(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
        return;
    }
    const int device = m_deviceCombo.GetCurSel();
    if (device == CB_ERR) {
        ShowAppMessageBox(nullptr, Text(kTextSelectDevice).c_str(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
        return;
    }
    m_computer = reinterpret_cast<IQJOlkProfile*>(m_computerCombo.GetItemData(computer));
    m_device = reinterpret_cast<IQJOlkProfile*>(m_deviceCombo.GetItemData(device));
    // Both notices come after the choice is accepted. They offer only an OK button, so neither can
    // stop the pairing.
    WarnOutlook2003();
    ShowPasswordNotice();
    EndDialog(IDOK);
}

void COlkProfilePairDlg::OnCancel()
{
    // Cleared so that a caller reading the pair after a cancel finds none.
    m_computer = nullptr;
    m_device = nullptr;
    EndDialog(IDCANCEL);
}

void COlkProfilePairDlg::ShowOnce(int row, UINT text, UINT picture)
{
    // A row that was never written reads as 1 and shows the message; "0" silences it for good.
    // Without settings the message appears each time and the answer cannot be kept.
    AppConfiguration* settings = m_main ? m_main->Settings() : nullptr;
    if (settings && settings->ReadSettingInt(row, 1) == 0)
        return;
    const std::wstring dontShow = Text(kTextDontShowAgain);
    const int answer =
        ShowAppMessageBox(nullptr, Text(text).c_str(), MB_BTN_OK, picture, 0, dontShow.c_str(), 0);
    if (settings && IsMsgBoxDontShowAgain(answer))
        settings->WriteSetting(row, L"0");
}

void COlkProfilePairDlg::WarnOutlook2003()
{
    COlkSyncSession* session = Session();
    int version = 0;
    // A return of 0 means that the version was read; when that fails, no warning is given.
    if (session && session->GetManager() && session->GetManager()->GetOutlookVersion(&version) == 0 &&
        version == kOutlook2003)
        ShowOnce(kRowOutlook2003Warning, kTextOutlook2003, kInformationPicture);
}

void COlkProfilePairDlg::ShowPasswordNotice()
{
    ShowOnce(kRowPasswordNotice, kTextPasswordNotice, kQuestionPicture);
}

// Works without a window, needing only the main page's session. True means that the pair is
// settled: the sole computer profile with a new backup, hence the null device.
bool COlkProfilePairDlg::AutoSelectPair()
{
    m_computer = AutoSelectComputerProfile(Session());
    m_device = nullptr;
    return m_computer != nullptr;
}

IQJOlkProfile* COlkProfilePairDlg::AutoSelectComputerProfile(COlkSyncSession* session)
{
    IQJOlkProfileList* computers = session ? session->GetComputerProfiles() : nullptr;
    // With two or more computer profiles the choice is the user's, and with none there is nothing
    // to choose.
    if (!computers || computers->GetCount() != 1)
        return nullptr;
    IQJOlkProfileList* devices = session->GetDeviceProfiles();
    // One unpaired device profile is enough to give up, since the user might want to reuse it. One
    // computer profile and an empty device list therefore succeed, while adding a single unpaired
    // device profile returns null.
    for (int i = 0; devices && i < devices->GetCount(); ++i)
        if (!session->FindComputerProfile(devices->GetAt(i)))
            return nullptr;
    return computers->GetAt(0);
}

void COlkProfilePairDlg::OnDestroy()
{
    // Undoes the PushDialog of OnInitDialog while the handle is still valid.
    AppUiHost().RemoveDialog(m_hwnd);
    Default();
}
