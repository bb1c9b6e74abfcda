/*
 * Runs the page where the owner fills in contact details and turns them into a settings text file
 * and an HTML page. OnInitDialog binds the controls, takes over a text file from the host folder,
 * loads the details into the fields of the LostAndFound base and shows them. OnApply goes the
 * other way: edits to fields, fields to text file and page, then page to the public area when
 * PageFolder asks for that. Label and edit controls are matched to their ids and values by array
 * index, so the order of those lists matters.
 */
#include "security/lostfound/CLostAndFoundDlg.h"

#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/files/FileUtils.h"
#include "platform/framework/windows/WaitCursor.h"
#include "security/lostfound/PublicRootCopy.h"
#include "security/device/DeviceJob.h"
#include "security/lostfound/LostFoundRes.h"
#include "ui/host/AppUiHost.h"
#include "ui/skin/PlumeColorTable.h"

namespace {

constexpr UINT kStringSaved = 91;
constexpr UINT kStringError = 102;
constexpr UINT kStringInfo = 205;
constexpr UINT kStringLostAndFound = 225;
constexpr UINT kStringDefaultNote = 28;
constexpr UINT kStringFailedToSave = 684;

// The language libraries write the '&' of "Lost & Found" doubled, as a
// label needs it (a single one would underline the next letter); the message
// box shows its text as it stands, so each pair becomes one '&' there.
std::wstring AsPlainText(const std::wstring& labelText)
{
    // The first '&' of a pair is kept and the second skipped, so "Lost && Found" gives "Lost &
    // Found" and four in a row give two. A lone '&', also one at the very end, is kept as it is.
    std::wstring plain;
    for (size_t i = 0; i < labelText.size(); ++i) {
        plain += labelText[i];
        if (labelText[i] == L'&' && i + 1 < labelText.size() && labelText[i + 1] == L'&')
            ++i;
    }
    return plain;
}

struct Placement {
    UINT id;
    int x, y, cx, cy;
};

// Pixels in the page's client area, as MoveWindow takes them. The full-width rows and the right
// column share one right edge, x = 489: 24 + 465 and 276 + 213.
constexpr Placement kPlacements[] = {
    {IDC_LOSTFOUND_ATTENTION_GROUP, 24, 10, 465, 60}, {IDC_LOSTFOUND_INTRO, 39, 26, 437, 41},
    {IDC_LOSTFOUND_NAME_CAPTION, 24, 70, 210, 13},    {IDC_LOSTFOUND_NAME, 23, 83, 213, 20},
    {IDC_LOSTFOUND_EMAIL_CAPTION, 278, 70, 210, 13},  {IDC_LOSTFOUND_EMAIL, 276, 83, 213, 20},
    {IDC_LOSTFOUND_ADDRESS_CAPTION, 24, 104, 210, 13}, {IDC_LOSTFOUND_ADDRESS, 24, 117, 465, 20},
    {IDC_LOSTFOUND_CITY_CAPTION, 24, 138, 210, 13},   {IDC_LOSTFOUND_CITY, 24, 151, 213, 20},
    {IDC_LOSTFOUND_ZIP_CAPTION, 278, 138, 210, 13},   {IDC_LOSTFOUND_ZIP, 276, 151, 213, 20},
    {IDC_LOSTFOUND_COUNTRY_CAPTION, 24, 174, 210, 13}, {IDC_LOSTFOUND_COUNTRY, 24, 187, 213, 20},
    {IDC_LOSTFOUND_PHONE_CAPTION, 278, 174, 210, 13}, {IDC_LOSTFOUND_PHONE, 276, 187, 213, 20},
    {IDC_LOSTFOUND_NOTE, 24, 213, 465, 47},           {IDC_LOSTFOUND_NOTE_GROUP, 24, 260, 465, 70},
    {IDC_LOSTFOUND_NOTE_TEXT, 39, 275, 437, 41},      {IDOK, 98, 317, 146, 24},
};

constexpr UINT kLabelIds[] = {IDC_LOSTFOUND_INTRO,           IDC_LOSTFOUND_NOTE_TEXT,      IDC_LOSTFOUND_NAME_CAPTION,
                              IDC_LOSTFOUND_EMAIL_CAPTION,   IDC_LOSTFOUND_ADDRESS_CAPTION, IDC_LOSTFOUND_CITY_CAPTION,
                              IDC_LOSTFOUND_ZIP_CAPTION,     IDC_LOSTFOUND_COUNTRY_CAPTION, IDC_LOSTFOUND_PHONE_CAPTION};

// Index i here is edit i of m_edits and must name the same detail as entry i of the value lists in
// ShowValues and ReadValues; index 1, for example, is the ZIP code in all three. The note stays
// last because Relabel finds it with m_edits.back().
constexpr UINT kEditIds[] = {IDC_LOSTFOUND_NAME,    IDC_LOSTFOUND_ZIP,     IDC_LOSTFOUND_CITY,
                             IDC_LOSTFOUND_ADDRESS, IDC_LOSTFOUND_COUNTRY, IDC_LOSTFOUND_EMAIL,
                             IDC_LOSTFOUND_PHONE,   IDC_LOSTFOUND_NOTE};

// Control id first, language string id second. The edits are absent because their text belongs to
// the owner; the note's default text is handled apart in Relabel.
constexpr std::pair<UINT, UINT> kTexts[] = {
    {IDC_LOSTFOUND_ATTENTION_GROUP, 18}, {IDC_LOSTFOUND_INTRO, 19},         {IDC_LOSTFOUND_NAME_CAPTION, 21},
    {IDC_LOSTFOUND_EMAIL_CAPTION, 26},   {IDC_LOSTFOUND_ADDRESS_CAPTION, 22}, {IDC_LOSTFOUND_CITY_CAPTION, 24},
    {IDC_LOSTFOUND_ZIP_CAPTION, 23},     {IDC_LOSTFOUND_COUNTRY_CAPTION, 25}, {IDC_LOSTFOUND_PHONE_CAPTION, 27},
    {IDC_LOSTFOUND_NOTE_GROUP, 396},     {IDC_LOSTFOUND_NOTE_TEXT, 20},     {IDOK, 1},
};

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}



void EnableMainWindow(bool enable)
{
    if (HWND main = AppUiHost().GetMainWindow())
        ::EnableWindow(main, enable);
}

} // namespace

FW_BEGIN_MESSAGE_MAP(CLostAndFoundDlg, PlumeDialogTab)
FW_END_MESSAGE_MAP()

CLostAndFoundDlg::CLostAndFoundDlg(HWND parent) : PlumeDialogTab(IDD_LOSTFOUND_PAGE, parent)
{
    CMultilangSupport::Instance().AddListener(this);
}

CLostAndFoundDlg::~CLostAndFoundDlg()
{
    // The language support is a singleton that outlives the page, so the page must leave its
    // listener list before it goes.
    CMultilangSupport::Instance().RemoveListener(this);
}

bool CLostAndFoundDlg::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    SetWindowRect(0, 0, 513, 686, FALSE);
    // The controls are moved before they are subclassed, while each id still names the template's
    // own control. Once the note edit has its scroll frame, IDC_LOSTFOUND_NOTE names the frame
    // instead.
    for (const Placement& p : kPlacements)
        ::MoveWindow(GetDlgItem(p.id), p.x, p.y, p.cx, p.cy, FALSE);
    m_attentionGroup.SubclassDlgItem(IDC_LOSTFOUND_ATTENTION_GROUP, m_hwnd);
    m_noteGroup.SubclassDlgItem(IDC_LOSTFOUND_NOTE_GROUP, m_hwnd);
    m_noteGroup.SetNormalFont();
    m_noteGroup.SetTextColor(GetPlumeColorTable().GetColor(26));
    for (size_t i = 0; i < m_labels.size(); ++i) {
        m_labels[i].AddLabelStyle(PlumeLabel::kTransparent);
        m_labels[i].SubclassDlgItem(kLabelIds[i], m_hwnd);
    }
    for (size_t i = 0; i < m_edits.size(); ++i)
        m_edits[i].SubclassDlgItem(kEditIds[i], m_hwnd);
    m_apply.SubclassDlgItem(IDOK, m_hwnd);
    GetPlumeSkinManager()->ApplySkin(&m_apply, 0);

    m_txtPath = GetAppEnvVariable(L"QVX_DEVICE_APP_SETTINGS_PATH") + L"\\" + kTextFileName;
    // Must come before the readability check, so that a file just taken over from the host is the
    // one loaded below.
    TakeOverHostTextFile();
    if (IsReadableFile(m_txtPath))
        ReadContactInfo(m_txtPath);
    else
        m_note = DefaultNote();
    // The values go in before Relabel, whose last step works on the text already standing in the
    // note edit.
    ShowValues();
    Relabel();
    return false;
}

// A "Lost And Found.txt" left in the program's host folder replaces the
// device's; it leaves the host folder only once it is safely copied.
void CLostAndFoundDlg::TakeOverHostTextFile()
{
    const std::wstring hostTxt = GetAppEnvVariable(L"QVX_HOST_EXEC_PATH") + L"\\" + kTextFileName;
    if (!IsReadableFile(hostTxt))
        return;
    if (CopyFileWithTimes(hostTxt.c_str(), m_txtPath.c_str(), false, nullptr))
        DeleteFileForce(hostTxt.c_str());
}

void CLostAndFoundDlg::ShowValues()
{
    const std::wstring* values[] = {&m_name, &m_zipCode, &m_city, &m_address, &m_country, &m_email, &m_phone, &m_note};
    for (size_t i = 0; i < m_edits.size(); ++i)
        m_edits[i].SetWindowText(*values[i]);
}

// Copies the edits back into the base class fields. WriteContactInfo and WritePage read those
// fields and not the controls, so OnApply calls this before either.
void CLostAndFoundDlg::ReadValues()
{
    std::wstring* values[] = {&m_name, &m_zipCode, &m_city, &m_address, &m_country, &m_email, &m_phone, &m_note};
    for (size_t i = 0; i < m_edits.size(); ++i)
        *values[i] = m_edits[i].GetWindowText();
}

void CLostAndFoundDlg::Relabel()
{
    // The constructor already registers the listener, so a language change can arrive while there
    // is no window yet. OnInitDialog calls Relabel itself once the window is there.
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd);
    for (const auto& [control, text] : kTexts)
        language.SetItemText(control, text);
    // The note edit lives inside its scroll frame, which took its id here.
    language.SetTargetWindow(::GetParent(m_edits.back().Hwnd()));
    language.SetItemTextIfDefault(IDC_LOSTFOUND_NOTE, kStringDefaultNote);
}


void CLostAndFoundDlg::OnApply()
{
    // OnOK calls this method without looking at the button's state, so the flag turns away a
    // second call that arrives while the first is still at work or showing its result.
    if (m_busy)
        return;
    m_busy = true;
    {
        fw::WaitCursor busy;
        // Each branch below has to enable the main window again before it shows its box; a branch
        // that left this out would leave the program's main window dead to input.
        EnableMainWindow(false);
        m_apply.EnableWindow(false);
        ReadValues();

        bool copy = false;
        std::wstring pagePath = PageFolder(m_device.GetAdapter(), copy);
        pagePath += L"\\";
        pagePath += kClassicPageName;

        WriteContactInfo(m_txtPath);
        if (WritePage(pagePath, kClassicPage)) {
            bool copied = true;
            // With copy set, the file at pagePath is only a stopover: it is deleted after a
            // successful copy and stays where it is after a failed one. Without copy, pagePath is
            // the page's final place.
            if (copy) {
                copied = CopyToPublicRoot(pagePath);
                if (copied)
                    ::DeleteFileW(pagePath.c_str());
            }
            EnableMainWindow(true);
            if (!copied)
                ShowLostFoundBox(kStringError, Text(kStringFailedToSave) + L" " + kClassicPageName);
            else
                ShowLostFoundBox(kStringInfo, AsPlainText(Text(kStringSaved)));
        } else {
            EnableMainWindow(true);
            ShowLostFoundBox(kStringError, Text(kStringFailedToSave) + L" " + pagePath +
                                     L"\nMake sure that you have write access to this path.");
        }
    }
    m_apply.EnableWindow(true);
    m_busy = false;
}

bool CLostAndFoundDlg::CopyToPublicRoot(const std::wstring& source)
{
    return CopyPageToPublicRoot(m_device.GetAdapter(), m_progress, m_hwnd, source, kClassicPageName,
                                kStringLostAndFound);
}
