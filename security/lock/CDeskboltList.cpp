#include "security/lock/CDeskboltList.h"

#include "core/language/CMultilangSupport.h"
#include "core/files/FileUtils.h"
#include "security/lock/DeskboltController.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/skin/PlumeBitmapUtils.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeFontTable.h"

#include <vector>

FW_BEGIN_MESSAGE_MAP(CDeskboltList, CTreeListCtrl)
    FW_REFLECT_NOTIFY(TLN_SELCHANGED, OnSelChanged)
FW_END_MESSAGE_MAP()

namespace {

constexpr UINT kPictures = 334;
constexpr int kListFont = 5;
constexpr UINT kColumnFormat = 0x104144;
constexpr int kColumnWidth = 161;
constexpr UINT kStringImages = 748;
constexpr UINT kStringError = 102;
constexpr UINT kStringAskDelete = 191;
constexpr UINT kStringDeleteFailed = 685;
constexpr UINT kQuestionPicture = 330;
constexpr UINT kErrorPicture = 331;

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

} // namespace

void CDeskboltList::Initialize(const std::wstring& pcFolder, const std::wstring& deviceFolder)
{
    m_folder = pcFolder;
    m_deviceFolder = deviceFolder;
    SetStyle(kStyle);
    if (!m_images.Get())
        if (HBITMAP strip = LoadSkinBitmap(kPictures)) {
            m_images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
            m_images.AddMasked(strip, RGB(0xFF, 0x00, 0xFF));
            ::DeleteObject(strip);
        }
    SetImageList(&m_images);
    if (GetColumnCount() == 0)
        InsertColumn(Text(kStringImages).c_str(), kColumnFormat, kColumnWidth);
    FitLastColumn(TRUE);
    SetFont(GetPlumeFont(kListFont));
    GetHeaderCtrl()->RefreshFont();
    SetHeaderColors(GetPlumeColorTable().GetColor(59), GetPlumeColorTable().GetColor(60));
}

void CDeskboltList::Relabel()
{
    if (GetColumnCount() > 0)
        SetColumnText(0, Text(kStringImages).c_str());
    if (m_hwnd)
        Invalidate();
}

void CDeskboltList::Refresh()
{
    DeleteAllItems();
    std::vector<std::wstring> names;
    DeskboltController::ListPictures(m_folder, names);
    for (const std::wstring& name : names)
        InsertItem(name.c_str());
}

std::wstring CDeskboltList::GetSelectedPath() const
{
    CTreeListItem* item = GetSelectedItem();
    return item ? m_folder + L"\\" + GetItemText(item, 0) : std::wstring();
}

void CDeskboltList::DeleteSelected()
{
    std::vector<CTreeListItem*> selected;
    for (CTreeListItem* item = GetSelectedItem(); item; item = GetNextSelectedItem(item))
        selected.push_back(item);
    if (selected.empty())
        return;
    const int answer = ShowAppMessageBox(nullptr, Text(kStringAskDelete).c_str(), MB_BTN_YES | MB_BTN_NO,
                                         kQuestionPicture, 0, nullptr, 0);
    if (!IsMsgBoxYes(answer))
        return;
    std::wstring failed;
    for (CTreeListItem* item : selected) {
        const std::wstring name = GetItemText(item, 0);
        // The PC copy first: a picture left on the device comes back at the
        // next start, one left only on the PC does not.
        if (DeleteFileForce((m_folder + L"\\" + name).c_str())
            && DeleteFileForce((m_deviceFolder + L"\\" + name).c_str()))
            DeleteItem(item);
        else
            failed += (selected.size() > 1 ? L"\n" : L"") + name;
    }
    if (failed.empty())
        return;
    const std::wstring format = Text(kStringDeleteFailed);
    std::vector<wchar_t> text(format.size() + failed.size() + 1, L'\0');
    _snwprintf(text.data(), text.size() - 1, format.c_str(), failed.c_str());
    ShowAppMessageBox(Text(kStringError).c_str(), text.data(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
}

void CDeskboltList::OnSelChanged(NMHDR*, LRESULT& result)
{
    result = 0;
    if (m_owner)
        ::PostMessageW(m_owner, GetSelectedPath().empty() ? kNothingSelected : kPictureSelected, 0, 0);
}
