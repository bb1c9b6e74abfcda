/*
 * Shows how a device is split into a public and a private part, with both sizes in megabytes and a
 * translated explanation. The sizes come in through the constructor and are only displayed.
 * OnInitDialog lays out and binds the controls, then Relabel writes the texts, and does so again
 * when the language changes. OK and Cancel both take the window off the open-dialog stack before
 * ending it.
 */
#include "security/device/CResizeExplanationDlg.h"

#include "core/language/CMultilangSupport.h"
#include "resources/skin/SkinIds.h"
#include "security/device/ResizeExplanationRes.h"
#include "ui/host/AppUiHost.h"

#include <cwchar>

namespace {

constexpr UINT kSkinStyle = 0x5F;
constexpr UINT kStringExplanation = 615;
constexpr UINT kPictureBitmap = IDB_SPLIT_DEVICE;
constexpr UINT kBarBitmap = 315;
constexpr UINT kBarOverlay = 316;
constexpr UINT kBarStyle = 0x38;
constexpr int kButtonSkin = 2;

struct Place {
    int id, x, y, cx, cy;
};
constexpr Place kPlaces[] = {
    {IDC_RESIZE_PICTURE, 111, 83, 168, 67},   {IDC_RESIZE_BAR, 105, 151, 177, 16},
    {IDC_RESIZE_PUBLIC_MB, 50, 106, 54, 20},  {IDC_RESIZE_PRIVATE_MB, 285, 106, 54, 20},
    {IDC_RESIZE_MB_PUBLIC, 68, 132, 24, 13},  {IDC_RESIZE_MB_PRIVATE, 296, 132, 24, 13},
    {IDC_RESIZE_PUBLIC_LABEL, 35, 153, 68, 13}, {IDC_RESIZE_PRIVATE_LABEL, 285, 153, 68, 13},
    {IDC_RESIZE_TEXT, 29, 192, 375, 81},      {IDOK, 144, 288, 146, 24},
};

// 512.5 becomes "512.50". Even the largest finite float has 39 digits before the point, so 64
// characters are enough.
std::wstring Megabytes(float value)
{
    wchar_t text[64];
    std::swprintf(text, 64, L"%.2f", static_cast<double>(value));
    return text;
}

} // namespace

CResizeExplanationDlg::CResizeExplanationDlg(float totalMB, float privateMB, HWND parent)
    : PlumeDialog(IDD_RESIZE_EXPLANATION, parent), m_totalMB(totalMB), m_privateMB(privateMB)
{
    AddDialogStyle(kSkinStyle);
    // Relabel can be called from now on, before the window exists, and returns early in that case.
    CMultilangSupport::Instance().AddListener(this);
}

CResizeExplanationDlg::~CResizeExplanationDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
    if (m_picture)
        ::DeleteObject(m_picture);
}

// The translated string serves as the format, so each language must contain exactly two
// floating-point conversions, the public size first and the private size second. Another type or
// order would misread the arguments or swap the sizes.
std::wstring CResizeExplanationDlg::ExplanationText() const
{
    const std::wstring format = AppUiHost().GetString(kStringExplanation);
    wchar_t text[2048];
    std::swprintf(text, 2048, format.c_str(), static_cast<double>(PublicMB()), static_cast<double>(m_privateMB));
    return text;
}

bool CResizeExplanationDlg::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    AppUiHost().PushDialog(m_hwnd);
    SetWindowRect(0, 0, 435, 332, TRUE);
    // A control that the template lacks is skipped.
    for (const Place& place : kPlaces)
        if (HWND control = ::GetDlgItem(m_hwnd, place.id))
            ::MoveWindow(control, place.x, place.y, place.cx, place.cy, FALSE);
    // Gives the two size fields the dialog's own font.
    const HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT, 0, 0));
    for (int id : {IDC_RESIZE_PUBLIC_MB, IDC_RESIZE_PRIVATE_MB})
        ::SendDlgItemMessageW(m_hwnd, id, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The picture control only borrows this bitmap; the destructor deletes it.
    m_picture = static_cast<HBITMAP>(
        ::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kPictureBitmap), IMAGE_BITMAP, 0, 0, 0));
    if (m_picture)
        ::SendDlgItemMessageW(m_hwnd, IDC_RESIZE_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                              reinterpret_cast<LPARAM>(m_picture));
    // The bar must be bound and have its bitmaps before Relabel sets its range and position.
    m_bar.SubclassDlgItem(IDC_RESIZE_BAR, m_hwnd);
    m_bar.AddProgressStyle(kBarStyle);
    m_bar.SetBitmaps(kBarBitmap, kBarBitmap);
    m_bar.SetOverlayBitmap(kBarOverlay);
    m_ok.SubclassDlgItem(IDOK, m_hwnd);
    SetButtonSkin(&m_ok, kButtonSkin);
    Relabel();
    return true;
}

void CResizeExplanationDlg::Relabel()
{
    if (!m_hwnd)
        return;
    // The bar is a fixed picture, not the proportion.
    m_bar.SetMax(100);
    m_bar.SetPos(24);
    ::SetDlgItemTextW(m_hwnd, IDC_RESIZE_PUBLIC_MB, Megabytes(PublicMB()).c_str());
    ::SetDlgItemTextW(m_hwnd, IDC_RESIZE_PRIVATE_MB, Megabytes(m_privateMB).c_str());
    ::SetDlgItemTextW(m_hwnd, IDC_RESIZE_TEXT, ExplanationText().c_str());
    SetWindowText(L"Attention!");
}

// The result is IDOK here and IDCANCEL in OnCancel, so a caller can tell the two apart.
void CResizeExplanationDlg::OnOK()
{
    AppUiHost().RemoveDialog(m_hwnd);
    EndDialog(IDOK);
}

void CResizeExplanationDlg::OnCancel()
{
    AppUiHost().RemoveDialog(m_hwnd);
    EndDialog(IDCANCEL);
}
