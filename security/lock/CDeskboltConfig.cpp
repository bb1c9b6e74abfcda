#include "security/lock/CDeskboltConfig.h"

#include "core/language/CMultilangSupport.h"
#include "core/files/FileUtils.h"
#include "security/lock/ControlPlacement.h"
#include "security/lock/DeskboltController.h"
#include "security/lock/DeskboltPreview.h"
#include "security/lock/LockRes.h"
#include "ui/host/AppUiHost.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/skin/PlumeColorTable.h"

#include <shlobj.h>

#include <vector>

namespace {

constexpr UINT kNoPreview = 582;
constexpr UINT kErrorPicture = 331;
constexpr UINT kStringError = 102;
constexpr UINT kStringCopyToPc = 532;
constexpr UINT kStringCopyToDevice = 538;
constexpr int kPathCharacters = 512;
constexpr int kGrowSteps = 10;
constexpr wchar_t kTitle[] = L"Select image file(s)";
constexpr wchar_t kFilter[] = L"All (*.jpg;*.jpeg;*.bmp)\0*.jpg;*.jpeg;*.bmp\0"
                              L"JPEG Image File (*.jpg)\0*.jpg\0"
                              L"JPEG Image File (*.jpeg)\0*.jpeg\0"
                              L"Bitmap (*.bmp)\0*.bmp\0";

constexpr ControlPlacement kPlacements[] = {
    {IDC_DESKBOLT_PREVIEW, 12, 42, 315, 237},     {IDC_DESKBOLT_PICTURES, 12, 301, 182, 167},
    {IDC_DESKBOLT_CONFIG_ADD, 210, 302, 108, 24}, {IDC_DESKBOLT_CONFIG_DELETE, 210, 338, 108, 24},
    {IDC_DESKBOLT_CONFIG_CLOSE, 210, 444, 108, 24},
};

constexpr UINT kButtonIds[] = {IDC_DESKBOLT_CONFIG_ADD, IDC_DESKBOLT_CONFIG_DELETE, IDC_DESKBOLT_CONFIG_CLOSE};
constexpr UINT kButtonTexts[] = {739, 223, 747};

DeskboltOpenFileCall g_openFile = GetOpenFileNameW;

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

std::wstring CommonDesktop()
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_DESKTOPDIRECTORY | CSIDL_FLAG_CREATE, nullptr, 0, path)))
        return L"";
    return path;
}

} // namespace

void SetDeskboltOpenFileCall(DeskboltOpenFileCall call)
{
    g_openFile = call ? call : GetOpenFileNameW;
}

FW_BEGIN_MESSAGE_MAP(CDeskboltConfig, PlumeDialog)
    FW_COMMAND(IDC_DESKBOLT_CONFIG_ADD, OnAdd)
    FW_COMMAND(IDC_DESKBOLT_CONFIG_DELETE, OnDelete)
    FW_COMMAND(IDC_DESKBOLT_CONFIG_CLOSE, OnClose)
    FW_MESSAGE(CDeskboltList::kPictureSelected, OnPictureSelected)
    FW_MESSAGE(CDeskboltList::kNothingSelected, OnNothingSelected)
    FW_MESSAGE(kPreviewReady, OnPreviewReady)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

CDeskboltConfig::CDeskboltConfig(HWND parent, const std::wstring& programFolder, const std::wstring& deviceDataFolder)
    : PlumeDialog(IDD_DESKBOLT_CONFIG, parent), m_pcFolder(DeskboltController::PictureFolder(programFolder)),
      m_deviceFolder(DeskboltController::PictureFolder(deviceDataFolder))
{
    AddDialogStyle(kDialogStyle);
    CMultilangSupport::Instance().AddListener(this);
}

CDeskboltConfig::~CDeskboltConfig()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

bool CDeskboltConfig::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    AppUiHost().PushDialog(m_hwnd);
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i].SubclassDlgItem(kButtonIds[i], m_hwnd);
        SetButtonSkin(&m_buttons[i], 0);
        m_buttons[i].SetBackColor(GetBackgroundColor());
    }
    m_preview.SubclassDlgItem(IDC_DESKBOLT_PREVIEW, m_hwnd);
    m_preview.SetBitmapId(kNoPreview);
    m_preview.EnableWindow(true);
    SetWindowRect(0, 0, 339, 499, TRUE);
    PlaceControls(m_hwnd, kPlacements);

    m_list.SubclassDlgItem(IDC_DESKBOLT_PICTURES, m_hwnd);
    m_list.SetAutoCheckParents(FALSE);
    m_list.Initialize(m_pcFolder, m_deviceFolder);
    m_list.SetOwner(m_hwnd);
    Relabel();
    m_list.Refresh();
    return true;
}

void CDeskboltConfig::Relabel()
{
    if (!m_hwnd)
        return;
    SetWindowText(Text(744));
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd);
    for (size_t i = 0; i < m_buttons.size(); ++i)
        language.SetItemText(kButtonIds[i], kButtonTexts[i]);
    m_list.Relabel();
}

UINT CDeskboltConfig::ChooseFile(HWND owner, wchar_t* buffer, const std::wstring& title,
                                 const std::wstring& initialFolder, const wchar_t* filter)
{
    m_fileDialog = nullptr;
    OPENFILENAMEW request{};
    request.lStructSize = sizeof(request);
    request.hwndOwner = owner;
    request.lpstrFilter = filter;
    request.nFilterIndex = 1;
    request.lpstrFile = buffer;
    request.nMaxFile = kPathCharacters;
    request.lpstrInitialDir = initialFolder.empty() ? nullptr : initialFolder.c_str();
    request.lpstrTitle = title.c_str();
    request.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NODEREFERENCELINKS
                    | OFN_NONETWORKBUTTON;
    request.lpfnHook = FileDialogHook;
    request.lCustData = reinterpret_cast<LPARAM>(this);
    if (g_openFile(&request))
        return kChosen;
    const DWORD error = CommDlgExtendedError();
    return error == 0 ? kCancelled : static_cast<UINT>(error);
}

UINT_PTR CALLBACK CDeskboltConfig::FileDialogHook(HWND hwnd, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG && lParam) {
        auto* request = reinterpret_cast<OPENFILENAMEW*>(lParam);
        // The hook runs in a child of the explorer-style dialog.
        if (auto* self = reinterpret_cast<CDeskboltConfig*>(request->lCustData))
            self->m_fileDialog = ::GetParent(hwnd) ? ::GetParent(hwnd) : hwnd;
    }
    return 0;
}

bool CDeskboltConfig::CopyPicture(const std::wstring& source, const std::wstring& folder, const std::wstring& name,
                                  UINT stringId)
{
    const std::wstring target = folder + L"\\" + name;
    if (CopyFileWithTimes(source.c_str(), target.c_str(), false, nullptr))
        return true;
    const std::wstring format = Text(stringId);
    std::vector<wchar_t> text(format.size() + source.size() + target.size() + 1, L'\0');
    _snwprintf(text.data(), text.size() - 1, format.c_str(), source.c_str(), target.c_str());
    ShowAppMessageBox(Text(kStringError).c_str(), text.data(), MB_BTN_OK, kErrorPicture, 0, nullptr, 0);
    return false;
}

void CDeskboltConfig::OnAdd()
{
    wchar_t path[kPathCharacters] = {};
    fw::Window::Watch watch(*this);
    const UINT result = ChooseFile(m_hwnd, path, kTitle, CommonDesktop(), kFilter);
    if (watch.Deleted() || !m_hwnd)
        return;
    if ((result != kChosen && result != kCancelled) || path[0] == L'\0')
        return;
    const std::wstring source = path;
    const size_t slash = source.find_last_of(L'\\');
    const std::wstring name = slash == std::wstring::npos ? source : source.substr(slash + 1);
    // The device copy is what comes back at the next start: without the PC
    // copy there is none.
    if (CopyPicture(source, m_pcFolder, name, kStringCopyToPc))
        CopyPicture(source, m_deviceFolder, name, kStringCopyToDevice);
    ShowNoPicture();
    m_list.Refresh();
}

void CDeskboltConfig::OnDelete()
{
    m_list.DeleteSelected();
    ShowNoPicture();
}

void CDeskboltConfig::ShowNoPicture()
{
    // A preview still being drawn is for a selection that is over.
    ++m_selection;
    m_preview.SetBitmapId(kNoPreview);
    ::RedrawWindow(m_preview.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

LRESULT CDeskboltConfig::OnPictureSelected(WPARAM, LPARAM)
{
    const std::wstring path = m_list.GetSelectedPath();
    if (path.empty()) {
        ShowNoPicture();
        return 0;
    }
    const RECT client = m_preview.GetClientRect();
    StartPreviewWorker(m_hwnd, kPreviewReady, ++m_selection, path, client.right - client.left,
                       client.bottom - client.top);
    return 0;
}

LRESULT CDeskboltConfig::OnNothingSelected(WPARAM, LPARAM)
{
    ShowNoPicture();
    return 0;
}

LRESULT CDeskboltConfig::OnPreviewReady(WPARAM selection, LPARAM bitmap)
{
    fw::Bitmap picture;
    picture.Attach(reinterpret_cast<HBITMAP>(bitmap));
    // Workers end in any order: only the newest selection's picture shows.
    if (selection != m_selection || !m_preview.CopyBitmap(picture.Get()))
        return 0;
    m_shownSelection = selection;
    const RECT own = m_preview.GetWindowRect();
    m_preview.AnimateFromRect(own.left, own.top, own.right, own.bottom, kGrowSteps);
    ::RedrawWindow(m_preview.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return 0;
}

void CDeskboltConfig::OnDestroy()
{
    AppUiHost().RemoveDialog(m_hwnd);
    if (m_fileDialog && ::IsWindow(m_fileDialog))
        ::PostMessageW(m_fileDialog, WM_CLOSE, 0, 0);
    m_fileDialog = nullptr;
    // Pictures that arrived too late.
    MSG message;
    while (::PeekMessageW(&message, m_hwnd, kPreviewReady, kPreviewReady, PM_REMOVE))
        ::DeleteObject(reinterpret_cast<HBITMAP>(message.lParam));
    Default();
}
