/*
 * Runs the page that takes the owner's StuffBak number and writes it to the settings text file and
 * a service page. OnInitDialog loads the stored number or shows a prompt in its place, and
 * OnIdChange lets Apply be pressed only at the full length. OnApply stores the number, writes the
 * page, puts the label picture beside it and, when PageFolder asks for it, moves both files on to
 * the public area. The check box is separate from this: its state goes straight to the settings.
 */
#include "security/lostfound/CStuffBakDlg.h"

#include "core/settings/AppConfiguration.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/files/FileUtils.h"
#include "platform/framework/windows/WaitCursor.h"
#include "security/lostfound/CLostAndFoundMainDlg.h"
#include "security/lostfound/LostFoundRes.h"
#include "security/lostfound/PublicRootCopy.h"

namespace {

constexpr UINT kStringError = 102;
constexpr UINT kStringInfo = 205;
constexpr UINT kStringStuffBak = 677;
constexpr UINT kStringYourNumber = 679;
constexpr UINT kStringSaved = 683;
constexpr UINT kStringFailedToSave = 684;
constexpr UINT kBitmapLogo = 527;
constexpr UINT kBitmapLabel = 528;
constexpr int kSettingsUseClassic = 30;
// Serves both as the typing limit of the edit and as the exact length at which Apply is enabled.
constexpr int kNumberLength = 7;

constexpr std::pair<UINT, UINT> kTexts[] = {
    {IDC_STUFFBAK_USE_CLASSIC, 678}, {IDC_STUFFBAK_GROUP, 682}, {IDC_STUFFBAK_DESCRIPTION, 680},
    {IDC_STUFFBAK_LINK_TEXT, 681},   {IDOK, 1},
};

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}


} // namespace

FW_BEGIN_MESSAGE_MAP(CStuffBakDlg, PlumeDialogTab)
    FW_COMMAND_CODE(IDC_STUFFBAK_NUMBER, EN_CHANGE, OnIdChange)
    FW_COMMAND(IDC_STUFFBAK_USE_CLASSIC, OnUseClassic)
FW_END_MESSAGE_MAP()

CStuffBakDlg::CStuffBakDlg(HWND parent, CLostAndFoundMainDlg* host, AppConfiguration* settings)
    : PlumeDialogTab(IDD_STUFFBAK_PAGE, parent), m_host(host), m_settings(settings)
{
    CMultilangSupport::Instance().AddListener(this);
}

CStuffBakDlg::~CStuffBakDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

bool CStuffBakDlg::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    m_logo.SubclassDlgItem(IDC_STUFFBAK_PICTURE_LOGO, m_hwnd);
    m_logo.SetBitmapId(kBitmapLogo);
    m_label.SubclassDlgItem(IDC_STUFFBAK_PICTURE_LABEL, m_hwnd);
    m_label.SetBitmapId(kBitmapLabel);
    m_group.SubclassDlgItem(IDC_STUFFBAK_GROUP, m_hwnd);
    for (PlumeLabel* label : {&m_description, &m_linkText})
        label->AddLabelStyle(PlumeLabel::kTransparent);
    m_description.SubclassDlgItem(IDC_STUFFBAK_DESCRIPTION, m_hwnd);
    m_linkText.SubclassDlgItem(IDC_STUFFBAK_LINK_TEXT, m_hwnd);
    m_useClassic.SubclassDlgItem(IDC_STUFFBAK_USE_CLASSIC, m_hwnd);
    m_apply.SubclassDlgItem(IDOK, m_hwnd);
    GetPlumeSkinManager()->ApplySkin(&m_apply, 0);
    m_number.SubclassDlgItem(IDC_STUFFBAK_NUMBER, m_hwnd);
    // The limit holds for typing only, not for text set by the program, so the prompt put in below
    // may be longer than seven characters.
    m_number.SendMessage(EM_LIMITTEXT, kNumberLength, 0);
    SetWindowRect(0, 0, 513, 686, FALSE);

    m_txtPath = GetAppEnvVariable(L"QVX_DEVICE_APP_SETTINGS_PATH") + L"\\" + kTextFileName;
    if (IsReadableFile(m_txtPath))
        ReadServiceId(m_txtPath);
    m_number.SetWindowText(m_serviceId.empty() ? Text(kStringYourNumber) : m_serviceId);
    // Null settings, or a stored value other than "1", leave the box unticked. The std::wstring
    // makes the comparison one of characters.
    const bool useClassic = m_settings && std::wstring(m_settings->ReadSettingString(kSettingsUseClassic, L"0")) == L"1";
    m_useClassic.SendMessage(BM_SETCHECK, useClassic ? BST_CHECKED : BST_UNCHECKED, 0);
    Relabel();
    // Filling the number edit can raise EN_CHANGE, and OnIdChange would then enable Apply for a
    // stored seven-character number. Disabling it last keeps Apply off until the owner changes the
    // text.
    m_apply.EnableWindow(false);
    return false;
}

void CStuffBakDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd);
    for (const auto& [control, text] : kTexts)
        language.SetItemText(control, text);
    language.SetItemTextIfDefault(IDC_STUFFBAK_NUMBER, kStringYourNumber);
}

void CStuffBakDlg::OnIdChange()
{
    // Six characters leave Apply off and seven turn it on. Only the length counts here, not which
    // characters were typed.
    m_apply.EnableWindow(::GetWindowTextLengthW(m_number) == kNumberLength);
}

void CStuffBakDlg::OnUseClassic()
{
    const bool ticked = m_useClassic.SendMessage(BM_GETCHECK) == BST_CHECKED;
    if (m_settings)
        m_settings->WriteSetting(kSettingsUseClassic, ticked ? L"1" : L"0");
    // Runs for ticking and unticking alike; the state of the box decides only what is stored.
    if (m_host)
        m_host->EnableClassicTab();
}


// The target name is a parameter because OnApply sends two files this way, the page and its label
// picture.
bool CStuffBakDlg::CopyToPublicRoot(const std::wstring& source, const wchar_t* fileName)
{
    return CopyPageToPublicRoot(m_device.GetAdapter(), m_progress, m_hwnd, source, fileName, kStringStuffBak);
}

void CStuffBakDlg::OnApply()
{
    if (m_busy)
        return;
    m_busy = true;
    {
        fw::WaitCursor busy;
        m_apply.EnableWindow(false);
        // Must come before WriteServiceId and WritePage, which both take the number from
        // m_serviceId.
        m_serviceId = m_number.GetWindowText();

        bool copy = false;
        const std::wstring folder = PageFolder(m_device.GetAdapter(), copy);
        const std::wstring pagePath = folder + L"\\" + kServicePageName;
        const std::wstring labelPath = folder + L"\\" + kServiceLabelName;

        WriteServiceId(m_txtPath);
        if (WritePage(pagePath, kServicePage)) {
            // The page names its picture without a folder, so the picture has to lie in the same
            // folder as the page. It is supplied from the program's host folder.
            const std::wstring label = GetAppEnvVariable(L"QVX_HOST_EXEC_PATH") + L"\\" + kServiceLabelName;
            CopyFileWithTimes(label.c_str(), labelPath.c_str(), false, nullptr);
            // Holds the name of the first file that could not be copied. The label is tried even
            // after the page has failed: if both fail the page is named, and if only the label
            // fails the label is. Each stopover file is deleted only after its own copy succeeded.
            const wchar_t* failed = nullptr;
            if (copy) {
                // Each file is reported by its own name when it stays behind.
                if (CopyToPublicRoot(pagePath, kServicePageName))
                    ::DeleteFileW(pagePath.c_str());
                else
                    failed = kServicePageName;
                if (CopyToPublicRoot(labelPath, kServiceLabelName))
                    ::DeleteFileW(labelPath.c_str());
                else if (!failed)
                    failed = kServiceLabelName;
            }
            if (failed)
                ShowLostFoundBox(kStringError, Text(kStringFailedToSave) + L" " + failed);
            else
                ShowLostFoundBox(kStringInfo, Text(kStringSaved));
        } else {
            ShowLostFoundBox(kStringError, Text(kStringFailedToSave) + L" " + pagePath +
                                     L"\nMake sure that you have write access to this path.");
        }
    }
    // The button follows the same length rule as in OnIdChange instead of simply being enabled, so
    // it stays off if the text is not seven characters long.
    m_apply.EnableWindow(::GetWindowTextLengthW(m_number) == kNumberLength);
    m_busy = false;
}
