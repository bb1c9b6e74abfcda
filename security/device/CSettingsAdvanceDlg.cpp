/*
 * Divides a device's usable megabytes between two areas and re-partitions it on Apply. The slider
 * and the even split write the public edit, whose change handler works out the private figure;
 * typing a private figure does the reverse, and ShowSplit brings the bars, the password rows and
 * Apply into line. Those links rely on SetValue raising EN_CHANGE, with m_sizeUpdate keeping the
 * two handlers from answering each other. RefreshSizes loads the figures from the device on
 * opening, on each showing and after a change.
 */
#include "security/device/CSettingsAdvanceDlg.h"

#include "core/language/CMultilangSupport.h"
#include "resources/skin/SkinIds.h"
#include "security/device/DeviceAreaSizes.h"
#include "security/device/SecurityPagesRes.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/skin/PlumeSkinManager.h"

namespace {

constexpr UINT kPageId = IDD_SECURITY_PARTITION_PAGE;
constexpr UINT kTextAttention = 18;
constexpr UINT kTextDataDeleted = 319;
constexpr UINT kTextError = 102;
constexpr UINT kTextNeedPassword = 184;
constexpr UINT kTextMismatch = 175;
constexpr UINT kTextApplied = 216;
constexpr UINT kPictureStyle = 0x40;
constexpr UINT kSliderStyle = 0x38;
constexpr int kTop = -15;

struct Place {
    UINT id;
    int x, y, cx, cy;
};
// The public edit ends at x 72 (18 + 54) and the private one starts at 249 (72 + 177), so the
// slider fills the space between them.
constexpr Place kPlaces[] = {
    {IDC_PART_PICTURE, 77, 39, 168, 67},      {IDC_PART_SLIDER, 72, 107, 177, 16},
    {IDC_PART_PUBLIC_MB, 18, 62, 54, 18},     {IDC_PART_MB_PUBLIC, 35, 81, 24, 13},
    {IDC_PART_PRIVATE_MB, 249, 62, 54, 18},   {IDC_PART_MB_PRIVATE, 263, 81, 24, 13},
    {IDC_PART_PUBLIC_LABEL, 2, 109, 68, 13},  {IDC_PART_PRIVATE_LABEL, 252, 109, 68, 13},
    {IDC_PART_SPLIT_EVENLY, 77, 130, 423, 20},
};

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

} // namespace

FW_BEGIN_MESSAGE_MAP(CSettingsAdvanceDlg, CDevicePasswordPage)
    FW_COMMAND_CODE(IDC_PART_PUBLIC_MB, EN_CHANGE, OnPublicSizeChange)
    FW_COMMAND_CODE(IDC_PART_PRIVATE_MB, EN_CHANGE, OnPrivateSizeChange)
    FW_COMMAND_CODE(IDC_PART_PUBLIC_MB, EN_SETFOCUS, OnSizeFocus)
    FW_COMMAND_CODE(IDC_PART_PRIVATE_MB, EN_SETFOCUS, OnSizeFocus)
    FW_COMMAND(IDC_PART_SPLIT_EVENLY, OnSplitEvenly)
    FW_ON(WM_HSCROLL, OnSliderMove)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
FW_END_MESSAGE_MAP()

CSettingsAdvanceDlg::CSettingsAdvanceDlg(HWND parent, HWND mainWindow, std::function<void(bool)> setBusy)
    : CDevicePasswordPage(kPageId, parent, mainWindow, std::move(setBusy))
{
}

bool CSettingsAdvanceDlg::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    SetWindowPos(nullptr, 0, 0, 513, 670, SWP_NOZORDER | SWP_NOACTIVATE);
    for (const Place& p : kPlaces)
        ::MoveWindow(GetDlgItem(p.id), p.x, p.y + kTop, p.cx, p.cy, FALSE);
    SetUpPasswordRows();
    m_picture.SubclassDlgItem(IDC_PART_PICTURE, m_hwnd);
    m_picture.AddProgressStyle(kPictureStyle);
    m_picture.SetBitmaps(IDB_AREA_BAR_EMPTY, IDB_AREA_BAR_FILLED);
    m_slider.SubclassDlgItem(IDC_PART_SLIDER, m_hwnd);
    m_slider.AddProgressStyle(kSliderStyle);
    m_slider.SetBitmaps(IDB_SPLIT_BAR, IDB_SPLIT_BAR);
    m_slider.SetOverlayBitmap(IDB_SPLIT_BAR_OVERLAY);
    m_publicMB.SubclassDlgItem(IDC_PART_PUBLIC_MB, m_hwnd);
    m_privateMB.SubclassDlgItem(IDC_PART_PRIVATE_MB, m_hwnd);
    const HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT, 0, 0));
    for (PlumeLabel* label : {&m_publicLabel, &m_privateLabel, &m_mbLabels[0], &m_mbLabels[1]})
        label->AddLabelStyle(PlumeLabel::kTransparent);
    m_publicLabel.SubclassDlgItem(IDC_PART_PUBLIC_LABEL, m_hwnd);
    m_privateLabel.SubclassDlgItem(IDC_PART_PRIVATE_LABEL, m_hwnd);
    m_mbLabels[0].SubclassDlgItem(IDC_PART_MB_PUBLIC, m_hwnd);
    m_mbLabels[1].SubclassDlgItem(IDC_PART_MB_PRIVATE, m_hwnd);
    for (PlumeLabel* label : {&m_publicLabel, &m_privateLabel})
        label->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    m_splitEvenly.SubclassDlgItem(IDC_PART_SPLIT_EVENLY, m_hwnd);
    GetPlumeSkinManager()->ApplySkin(&m_splitEvenly, 4);
    RefreshSizes();
    return false;
}

void CSettingsAdvanceDlg::OnShowWindow(bool show, UINT)
{
    Default();
    if (show)
        RefreshSizes();
}

void CSettingsAdvanceDlg::RefreshSizes()
{
    if (!m_hwnd)
        return;
    if (DevicePresent()) {
        IUSBAdapter* adapter = Adapter();
        m_totalMB = UsableMegabytes(adapter->GetCapacity());
        float privateMB = static_cast<float>(static_cast<double>(adapter->GetSecureAreaSize()) / 1048576.0);
        // The reserve is already taken off the total, so a stored private area can exceed it. With
        // 1000 usable and 1010 private, the private figure is cut to 1000 and the public one is 0,
        // not -10.
        if (privateMB > m_totalMB)
            privateMB = m_totalMB;
        for (PlumeProgressBar* bar : {&m_picture, &m_slider})
            bar->SetMax(m_totalMB);
        m_publicMB.SetMaxValue(m_totalMB);
        m_privateMB.SetMaxValue(m_totalMB);
        m_publicMB.SetValue(m_totalMB - privateMB);
        m_privateMB.SetValue(privateMB);
        EnableRow(kOld, (SecurityFlags() & 7) != kSecPublicArea);
        ShowSplit(m_totalMB - privateMB, privateMB != 0.0f);
        // ShowSplit has just enabled Apply, but these figures are the device's own and there is
        // nothing to apply yet; this line must follow it.
        m_apply.EnableWindow(false);
    }
    Relabel();
}

void CSettingsAdvanceDlg::ShowSplit(float publicMB, bool hasPrivate)
{
    m_picture.SetPos(publicMB);
    m_slider.SetPos(publicMB);
    // Runs for each slider step, so the rows are touched only when the private area appears or
    // vanishes.
    if (hasPrivate != m_passwordFieldsOn) {
        for (Row row : {kNew, kConfirm, kHint})
            EnableRow(row, hasPrivate);
        m_passwordFieldsOn = hasPrivate;
    }
    m_apply.EnableWindow(true);
}

void CSettingsAdvanceDlg::OnPublicSizeChange()
{
    const float publicMB = m_publicMB.GetValue();
    // Stands before the guard because a private figure typed by the user changes this edit under
    // the guard, and the check mark must follow that too. With a total of 1000, 500 sets it and
    // 501 clears it.
    m_splitEvenly.SendMessage(BM_SETCHECK, m_totalMB * 0.5f == publicMB ? BST_CHECKED : BST_UNCHECKED, 0);
    if (m_sizeUpdate)
        return;
    // Writing the other edit raises its change handler; without the flag that would write back
    // into the edit being typed in. A total of 1000 and 600 typed gives 400 private; 1000 typed
    // gives 0 and locks the password rows.
    m_sizeUpdate = true;
    m_privateMB.SetValue(m_totalMB - publicMB);
    ShowSplit(publicMB, publicMB != m_totalMB);
    m_sizeUpdate = false;
}

void CSettingsAdvanceDlg::OnPrivateSizeChange()
{
    if (m_sizeUpdate)
        return;
    m_sizeUpdate = true;
    const float privateMB = m_privateMB.GetValue();
    m_publicMB.SetValue(m_totalMB - privateMB);
    ShowSplit(m_totalMB - privateMB, privateMB != 0.0f);
    m_sizeUpdate = false;
}

void CSettingsAdvanceDlg::OnSizeFocus()
{
    if (HWND focus = ::GetFocus())
        ::SendMessageW(focus, EM_SETSEL, 0, -1);
}

void CSettingsAdvanceDlg::OnSplitEvenly()
{
    // Clearing the mark keeps the present split.
    if (m_splitEvenly.SendMessage(BM_GETCHECK, 0, 0) != BST_CHECKED)
        return;
    ShowSplit(m_totalMB * 0.5f, true);
    m_publicMB.SetValue(m_totalMB * 0.5f);
}

void CSettingsAdvanceDlg::OnSliderMove(UINT, UINT, HWND)
{
    m_publicMB.SetValue(m_slider.GetPos());
}

void CSettingsAdvanceDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    const std::pair<UINT, UINT> texts[] = {
        {IDC_PART_PUBLIC_LABEL, 395},  {IDC_PART_PRIVATE_LABEL, 394},  {IDC_PART_SPLIT_EVENLY, 329},
        {IDC_SEC_GROUP_CURRENT, 258},  {IDC_SEC_GROUP_PASSWORD, 89},   {IDC_SEC_OLD_CAPTION, 55},
        {IDC_SEC_NEW_CAPTION, 56},     {IDC_SEC_CONFIRM_CAPTION, 57},  {IDC_SEC_HINT_CAPTION, 58},
        {IDOK, 1},
    };
    for (const auto& [id, text] : texts)
        ::SetWindowTextW(GetDlgItem(id), language.GetString(text).c_str());
    SetStateText(true);
    Invalidate();
}

void CSettingsAdvanceDlg::OnOK()
{
    // false holds back Begin while the warning is open: a second Apply is already blocked, but the
    // edits are not read, and on Cancel the destructor leaves the typed passwords in place.
    ApplyScope apply(*this, false);
    if (!apply.Engaged())
        return;
    const int answer = ShowAppMessageBox(Text(kTextAttention).c_str(), Text(kTextDataDeleted).c_str(),
                                         MB_BTN_CONTINUE | MB_BTN_CANCEL, IDB_SIGN_WARNING, 0, nullptr, 0);
    if (!IsMsgBoxContinue(answer))
        return;
    // Copies the edits into the strings Apply works with.
    apply.Begin();
    Apply();
}

void CSettingsAdvanceDlg::Apply()
{
    const uint32_t secureKB = PrivateKBFromMegabytes(m_privateMB.GetValue());
    IUSBAdapter* adapter = Adapter();
    // The test is on whole KB: 0.5 MB gives 512 and needs a password, while less than 1 KB counts
    // as no private area and skips both checks.
    if (secureKB != 0) {
        if (m_new.empty()) {
            ShowRefusal(kTextNeedPassword, kTextError);
            return;
        }
        if (m_new != m_confirm) {
            ShowRefusal(kTextMismatch, kTextError);
            return;
        }
    }
    if (!DevicePresent() || !adapter->CheckPassword(m_old.c_str()))
        return;
    // The main window can still refuse here, with the device not yet re-partitioned.
    if (!BeforeDeviceChange())
        return;
    bool done;
    if (secureKB != 0) {
        done = Configure(m_old, m_new, m_hint, secureKB, 0, 0, true);
    } else {
        // No private area, so neither new password nor hint goes along, even if the locked rows
        // still hold text.
        std::wstring none;
        done = Configure(m_old, none, L"", 0, 0, 0, true);
    }
    if (done)
        ShowSuccess(kTextApplied);
    // Runs after a failure as well: the main window was told of the change, and the device may no
    // longer match the page.
    AfterDeviceChange();
}
