/*
 * Edits a private copy of the mail filter settings: two size limits and one date limit, each
 * behind a check box. Initialising turns the stored bytes and UTC time into box texts and a local
 * picker time, and OK converts them back into a copy that replaces the settings only when every
 * checked filter is valid. The free functions do the conversions and hold the range rules. In the
 * settings a size of 0 and an all-zero date mean that the filter is off, so the check boxes need
 * no fields of their own.
 */
#include "outlook/pages/COlkFiltersDlg.h"

#include "core/language/CMultilangSupport.h"
#include "core/files/FileTimes.h"
#include "outlook/pages/OlkPagesRes.h"
#include "ui/host/AppUiHost.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/skin/PlumeFontTable.h"

#include <oleauto.h>

#include <cstdio>
#include <cwchar>

namespace {

constexpr UINT kDialogStyle = 0x6F;
constexpr UINT kErrorPicture = 331;
constexpr UINT kTextInvalid = 445;
constexpr int kTextLimit = 260;
constexpr float kMegabyte = 1048576.0f;
// A size must stay below 4096 MB: 2^32 bytes no longer fit the filter.
constexpr double kLargestMegabytes = 4096.0;

bool SameToTheSecond(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond;
}

// The OLE date of a system time, refused when reading it back does not
// give the same time to the second.
bool SystemTimeToOleDateChecked(const SYSTEMTIME& time, double& date)
{
    SYSTEMTIME plain = time;
    // The comparison below goes no finer than seconds, so the fraction is dropped before the date
    // is made.
    plain.wMilliseconds = 0;
    if (!::SystemTimeToVariantTime(&plain, &date))
        return false;
    SYSTEMTIME back{};
    return ::VariantTimeToSystemTime(date, &back) && SameToTheSecond(back, plain);
}

} // namespace

bool ParseFilterMegabytes(const std::wstring& text, DWORD& bytes)
{
    float megabytes = 0;
    // Reading stops at the first character that does not belong to the number, so "2.5 MB" gives
    // 2.5; an empty text or plain words give no number and are refused.
    if (std::swscanf(text.c_str(), L"%f", &megabytes) != 1)
        return false;
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // too.
    if (!(megabytes > 0 && megabytes < kLargestMegabytes))
        return false;
    const float product = megabytes * kMegabyte;
    // The product is checked as well, because a tiny positive entry would truncate to 0, which
    // means no filter: 0.0000005 MB is about 0.52 bytes and is refused. An entry of 1.5 gives
    // 1572864 bytes.
    if (!(product >= 1.0f && product < 4294967296.0f))
        return false;
    bytes = static_cast<DWORD>(product);
    return true;
}

std::wstring FormatFilterMegabytes(DWORD bytes)
{
    wchar_t text[64] = {};
    std::swprintf(text, std::size(text), L"%.2f", static_cast<double>(BytesToMegabytes(bytes)));
    return text;
}

bool FilterDateToLocal(const FILETIME& utc, SYSTEMTIME& local)
{
    FILETIME localFile{};
    if (!::FileTimeToLocalFileTime(&utc, &localFile) || !::FileTimeToSystemTime(&localFile, &local))
        return false;
    double date = 0;
    // The OLE date itself is thrown away; only the success of the round trip counts. The local
    // time has already been written by then, even when false is returned.
    return SystemTimeToOleDateChecked(local, date);
}

bool LocalToFilterDate(const SYSTEMTIME& local, FILETIME& utc)
{
    // The reverse of FilterDateToLocal's first steps. The output is written only when both
    // conversions succeed.
    FILETIME localFile{};
    return ::SystemTimeToFileTime(&local, &localFile) && ::LocalFileTimeToFileTime(&localFile, &utc);
}

FW_BEGIN_MESSAGE_MAP(COlkFiltersDlg, PlumeDialog)
    FW_COMMAND(IDC_OLK_FILTER_SIZE, OnSizeCheck)
    FW_COMMAND(IDC_OLK_FILTER_ATTACHMENT, OnAttachmentCheck)
    FW_COMMAND(IDC_OLK_FILTER_DATE, OnDateCheck)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

COlkFiltersDlg::COlkFiltersDlg(HWND parent) : PlumeDialog(IDD_OLK_FILTERS, parent)
{
    AddDialogStyle(kDialogStyle);
    // Mode 0 is "before" and any other value selects "after", so a dialog that was given no
    // filters starts on "after".
    m_filters.dateMode = 1;
    CMultilangSupport::Instance().AddListener(this);
}

COlkFiltersDlg::~COlkFiltersDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

std::wstring COlkFiltersDlg::ItemText(UINT id) const
{
    // One place more than the limit for the terminating null; a longer text is cut at 260
    // characters.
    wchar_t text[kTextLimit + 1] = {};
    ::GetDlgItemTextW(m_hwnd, id, text, kTextLimit + 1);
    return text;
}

bool COlkFiltersDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    // Paired with RemoveDialog in OnDestroy.
    AppUiHost().PushDialog(m_hwnd);
    m_icons.SetOn(m_hwnd);
    SetWindowRect(0, 0, 437, 268, TRUE);
    const struct {
        UINT id;
        int x, y, cx, cy;
    } places[] = {
        {IDC_OLK_FILTER_SIZE, 24, 41, 389, 20},        {IDC_OLK_FILTER_SIZE_EDIT, 75, 65, 105, 20},
        {IDC_OLK_FILTER_SIZE_MB, 194, 68, 24, 13},     {IDC_OLK_FILTER_ATTACHMENT, 24, 98, 389, 20},
        {IDC_OLK_FILTER_ATTACHMENT_EDIT, 75, 122, 105, 20}, {IDC_OLK_FILTER_ATTACHMENT_MB, 194, 125, 24, 13},
        {IDC_OLK_FILTER_DATE, 24, 154, 389, 20},       {IDC_OLK_FILTER_BEFORE, 75, 179, 105, 20},
        {IDC_OLK_FILTER_AFTER, 75, 197, 105, 23},      {IDOK, 102, 232, 108, 24},
        {IDCANCEL, 225, 232, 108, 24},
    };
    for (const auto& place : places)
        if (HWND control = GetDlgItem(place.id))
            ::MoveWindow(control, place.x, place.y, place.cx, place.cy, FALSE);

    const COLORREF background = GetBackgroundColor();
    m_ok.SubclassDlgItem(IDOK, m_hwnd);
    m_cancel.SubclassDlgItem(IDCANCEL, m_hwnd);
    for (PlumeButton* button : {&m_ok, &m_cancel}) {
        SetButtonSkin(button, 0);
        button->SetBackColor(background);
    }
    // The ids follow the order of m_boxes, as the two lists below follow m_radios and m_edits; the
    // loops match them by index.
    const UINT boxes[] = {IDC_OLK_FILTER_SIZE, IDC_OLK_FILTER_ATTACHMENT, IDC_OLK_FILTER_DATE};
    for (std::size_t i = 0; i < m_boxes.size(); ++i) {
        m_boxes[i].SubclassDlgItem(boxes[i], m_hwnd);
        SetButtonSkin(&m_boxes[i], 4);
        m_boxes[i].SetBackColor(background);
    }
    const UINT radios[] = {IDC_OLK_FILTER_BEFORE, IDC_OLK_FILTER_AFTER};
    for (std::size_t i = 0; i < m_radios.size(); ++i) {
        m_radios[i].SubclassDlgItem(radios[i], m_hwnd);
        SetButtonSkin(&m_radios[i], 3);
        m_radios[i].SetBackColor(background);
    }
    const UINT edits[] = {IDC_OLK_FILTER_SIZE_EDIT, IDC_OLK_FILTER_ATTACHMENT_EDIT};
    for (std::size_t i = 0; i < m_edits.size(); ++i) {
        m_edits[i].SubclassDlgItem(edits[i], m_hwnd);
        m_edits[i].SetBackColor(background);
    }
    // The picker is created here and not by the template. DTS_SHOWNONE lets it hold no date at
    // all, a state used below when a stored date cannot be shown.
    m_date.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | DTS_SHORTDATEFORMAT | DTS_SHOWNONE, RECT{188, 187, 413, 207},
                  m_hwnd, IDC_OLK_FILTER_DATE_PICKER);
    m_date.SendMessage(DTM_SETMCFONT, reinterpret_cast<WPARAM>(GetPlumeFont(0)), FALSE);
    m_date.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetPlumeFont(5)), TRUE);

    Check(IDC_OLK_FILTER_SIZE, m_filters.maxMessageBytes != 0);
    ::SetDlgItemTextW(m_hwnd, IDC_OLK_FILTER_SIZE_EDIT, FormatFilterMegabytes(m_filters.maxMessageBytes).c_str());
    Check(IDC_OLK_FILTER_ATTACHMENT, m_filters.maxAttachmentBytes != 0);
    ::SetDlgItemTextW(m_hwnd, IDC_OLK_FILTER_ATTACHMENT_EDIT,
                      FormatFilterMegabytes(m_filters.maxAttachmentBytes).c_str());
    // Both halves are tested, since a valid time may have either half equal to 0.
    const bool dated = m_filters.date.dwLowDateTime != 0 || m_filters.date.dwHighDateTime != 0;
    Check(IDC_OLK_FILTER_DATE, dated);
    Check(IDC_OLK_FILTER_AFTER, m_filters.dateMode != 0);
    Check(IDC_OLK_FILTER_BEFORE, m_filters.dateMode == 0);
    // Without a date filter the picker offers today.
    SYSTEMTIME shown{};
    if (!dated) {
        ::GetLocalTime(&shown);
        m_date.SetTime(shown);
    } else {
        // True only when the stored date was converted and the picker accepted it. Otherwise the
        // picker is set to no date, and OK refuses the checked date filter until the user picks
        // one.
        m_dateShown = FilterDateToLocal(m_filters.date, shown) && m_date.SetTime(shown);
        if (!m_dateShown)
            m_date.SendMessage(DTM_SETSYSTEMTIME, GDT_NONE, 0);
        m_shownDate = shown;
    }
    // Setting a check state from code sends no click command, so the handlers are called directly
    // to bring the edits, radio buttons and picker in line with the boxes.
    OnSizeCheck();
    OnAttachmentCheck();
    OnDateCheck();
    Relabel();
    return true;
}

void COlkFiltersDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_OLK_FILTER_SIZE, 439)
        .SetItemText(IDC_OLK_FILTER_ATTACHMENT, 440)
        .SetItemText(IDC_OLK_FILTER_DATE, 441)
        .SetItemText(IDC_OLK_FILTER_BEFORE, 442)
        .SetItemText(IDC_OLK_FILTER_AFTER, 443)
        .SetItemText(IDOK, 63)
        .SetItemText(IDCANCEL, 62);
    language.SetTargetWindow(nullptr);
    SetWindowText(language.GetString(444));
}

void COlkFiltersDlg::OnSizeCheck()
{
    Enable(IDC_OLK_FILTER_SIZE_EDIT, IsChecked(IDC_OLK_FILTER_SIZE));
}

void COlkFiltersDlg::OnAttachmentCheck()
{
    Enable(IDC_OLK_FILTER_ATTACHMENT_EDIT, IsChecked(IDC_OLK_FILTER_ATTACHMENT));
}

void COlkFiltersDlg::OnDateCheck()
{
    const bool on = IsChecked(IDC_OLK_FILTER_DATE);
    for (UINT id : {IDC_OLK_FILTER_BEFORE, IDC_OLK_FILTER_AFTER, IDC_OLK_FILTER_DATE_PICKER})
        Enable(id, on);
}

bool COlkFiltersDlg::ReadSize(UINT check, UINT edit, DWORD& bytes) const
{
    // Cleared first, so an unchecked box yields 0 whatever its edit still contains.
    bytes = 0;
    return !IsChecked(check) || ParseFilterMegabytes(ItemText(edit), bytes);
}

void COlkFiltersDlg::OnOK()
{
    // Work is done on a copy, so a refused OK leaves m_filters as it was.
    OlkFilterSettings result = m_filters;
    bool valid = ReadSize(IDC_OLK_FILTER_SIZE, IDC_OLK_FILTER_SIZE_EDIT, result.maxMessageBytes);
    valid = ReadSize(IDC_OLK_FILTER_ATTACHMENT, IDC_OLK_FILTER_ATTACHMENT_EDIT, result.maxAttachmentBytes) && valid;
    // The date is looked at only when both sizes passed; one wrong entry already refuses the whole
    // set.
    if (valid && IsChecked(IDC_OLK_FILTER_DATE)) {
        SYSTEMTIME picked{};
        FILETIME utc{};
        // A picker without a date counts as invalid here, because the user has asked for a date
        // filter.
        if (m_date.GetTime(picked) != GDT_VALID || !LocalToFilterDate(picked, utc)) {
            valid = false;
        } else {
            // The date shown and left alone keeps its stored value, parts
            // of a second included.
            result.date = m_dateShown && SameToTheSecond(picked, m_shownDate) ? m_filters.date : utc;
            result.dateMode = IsChecked(IDC_OLK_FILTER_BEFORE) ? 0 : 1;
        }
    } else if (valid) {
        // Switching the date filter off also resets the mode to 0, so the next dialog given these
        // settings starts on "before".
        result.date = FILETIME{};
        result.dateMode = 0;
    }
    if (!valid) {
        ShowAppMessageBox(nullptr, CMultilangSupport::Instance().GetString(kTextInvalid).c_str(), MB_BTN_OK,
                          kErrorPicture, 0, nullptr, 0);
        // Without EndDialog the dialog stays open with the entries untouched, ready to be
        // corrected.
        return;
    }
    m_filters = result;
    EndDialog(IDOK);
}

void COlkFiltersDlg::OnDestroy()
{
    // Done while the window handle is still valid, before the default handling of WM_DESTROY.
    AppUiHost().RemoveDialog(m_hwnd);
    Default();
}
