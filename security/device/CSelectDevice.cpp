/*
 * Fills a two-column list from device callbacks and makes the chosen entry the adapter's current
 * device. OnInitDialog builds the list and then has the adapter enumerate with this object as
 * receiver, so devices already attached share OnDeviceArrived with those plugged in later. Each
 * row carries its device handle as item data, by which OnDeviceRemoved finds the rows to delete
 * and OnUseSelected the device to select. Callbacks can come before the window exists, so both
 * handlers test m_hwnd first.
 */
#include "security/device/CSelectDevice.h"

#include "device/facade/SharedNotifier.h"
#include "platform/framework/windows/Module.h"
#include "security/device/SecurityDeviceRes.h"
#include "ui/host/AppUiHost.h"

#include <algorithm>
#include <cwchar>

namespace {

constexpr UINT kProgramIcon = 100;
constexpr UINT kStringName = 317;
constexpr UINT kStringSize = 318;
constexpr UINT kStringCaption = 333;
constexpr UINT kStringUse = 334;
constexpr UINT kSkinStyle = 0x4F;
constexpr int kButtonSkin = 2;
constexpr int kNameColumnWidth = 165;
constexpr int kSizeColumnWidth = 60;
constexpr int kCellPadding = 16;   // the list view's margins around a cell's text

uint64_t TotalBytes(wchar_t letter)
{
    // 0 stands for a drive that cannot be queried, which OnDeviceArrived takes as size unknown.
    const wchar_t root[] = {letter, L':', L'\\', 0};
    ULARGE_INTEGER total{};
    return ::GetDiskFreeSpaceExW(root, nullptr, &total, nullptr) ? total.QuadPart : 0;
}

} // namespace

FW_BEGIN_MESSAGE_MAP(CSelectDevice, PlumeDialog)
    FW_COMMAND(IDC_SELECT_DEVICE_USE, OnUseSelected)
    FW_NOTIFY(IDC_SELECT_DEVICE_LIST, LVN_ITEMCHANGED, OnSelectionChange)
    FW_NOTIFY(IDC_SELECT_DEVICE_LIST, NM_DBLCLK, OnListDoubleClick)
    FW_ON(WM_DESTROY, OnDestroy)
FW_END_MESSAGE_MAP()

CSelectDevice::CSelectDevice(HWND parent) : PlumeDialog(IDD_SELECT_DEVICE, parent), DeviceNotificationEx(true)
{
    AddDialogStyle(kSkinStyle);
    const HINSTANCE module = fw::ResourceModule();
    // Loaded without LR_SHARED, so the icons belong to this object; WM_SETICON does not take them
    // over and the destructor frees them.
    m_bigIcon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, 32, 32, 0));
    m_smallIcon = static_cast<HICON>(::LoadImageW(module, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, 16, 16, 0));
}

CSelectDevice::~CSelectDevice()
{
    if (m_bigIcon)
        ::DestroyIcon(m_bigIcon);
    if (m_smallIcon)
        ::DestroyIcon(m_smallIcon);
}

std::wstring CSelectDevice::FormatSize(uint64_t bytes)
{
    wchar_t text[64];
    // Exactly 1 GiB still reads " 1024.00 MB"; 8,000,000,000 bytes divide by 1,073,741,824 to "
    // 7.45 GB".
    if (bytes <= (1ull << 30))
        std::swprintf(text, 64, L" %.2f MB", static_cast<double>(bytes) / (1ull << 20));
    else
        std::swprintf(text, 64, L" %.2f GB", static_cast<double>(bytes) / (1ull << 30));
    return text;
}

bool CSelectDevice::OnInitDialog()
{
    PlumeDialog::OnInitDialog();
    IAppUiHost& host = AppUiHost();
    host.PushDialog(m_hwnd);
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_bigIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    SetWindowText(host.GetString(kStringCaption));

    m_use.SubclassDlgItem(IDC_SELECT_DEVICE_USE, m_hwnd);
    SetButtonSkin(&m_use, kButtonSkin);
    m_use.SetWindowText(host.GetString(kStringUse));
    m_use.EnableWindow(FALSE);

    m_list.SubclassDlgItem(IDC_SELECT_DEVICE_LIST, m_hwnd);
    m_list.ModifyStyle(0, LVS_REPORT | LVS_SINGLESEL);
    m_list.InsertColumn(0, host.GetString(kStringName), kNameColumnWidth);
    m_list.InsertColumn(1, host.GetString(kStringSize), kSizeColumnWidth);
    FitNameColumn();

    // Comes after the list is set up because arrivals insert rows, which needs the list and its
    // columns.
    if (IUSBAdapter* adapter = GetAdapter())
        adapter->EnumerateDevices(false, this);
    host.HideSplash();
    return true;
}

void CSelectDevice::OnDeviceArrived(DeviceHandle device)
{
    IUSBAdapter* adapter = GetAdapter();
    // The questions below about capacity, letters and protection carry no handle, so the device is
    // made current first. Listing thus moves the current device, and OnUseSelected has to select
    // again.
    if (!m_hwnd || !adapter || !adapter->SelectDevice(device))
        return;
    std::wstring name;
    uint64_t size = 0;
    if (UseSharedDeviceNotifier()) {
        // Starts at 0, so a device whose state is not filled in stays listed.
        uint16_t state = 0;
        adapter->IsWriteProtected(&state);
        if (state & 0x2)
            return;
        const wchar_t letter = adapter->GetDataDriveLetter(0);
        const wchar_t* deviceName = adapter->GetDeviceName(device);
        wchar_t text[300];
        std::swprintf(text, 300, L"(%lc:) %ls", static_cast<wint_t>(letter), deviceName ? deviceName : L"");
        name = text;
        size = TotalBytes(letter);
    } else {
        const wchar_t* deviceName = adapter->GetDeviceName(device);
        name = deviceName ? deviceName : L"";
        size = adapter->GetCapacity();
    }
    const int row = m_list.InsertItem(m_list.GetItemCount(), name, -1, static_cast<LPARAM>(device));
    if (row < 0)
        return;
    // No size so far: the volumes on the device's drive letters are added up instead, so 2 GiB and
    // 6 GiB show as " 8.00 GB". If none can be read the row says " 0.00 MB".
    if (size == 0) {
        for (wchar_t letter : CurrentDriveLetters(*adapter, 10))
            size += TotalBytes(letter);
    }
    m_list.SetItemText(row, 1, FormatSize(size));
    FitNameColumn();
}

// The name column takes the room the size column leaves, and more when a
// name is longer still ("(E:) SanDisk Cruzer Blade USB Device" whole, not
// cut at "USB Devic"; the list then scrolls sideways).
void CSelectDevice::FitNameColumn()
{
    const RECT client = m_list.GetClientRect();
    // In a client area 300 pixels wide the column gets 240; a name measuring 250 raises that to
    // 266, because the measured width leaves out the cell's margins.
    int width = std::max<int>(kNameColumnWidth, client.right - client.left - kSizeColumnWidth);
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
        const std::wstring name = m_list.GetItemText(row, 0);
        const int needed = static_cast<int>(
            m_list.SendMessage(LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(name.c_str())));
        width = std::max(width, needed + kCellPadding);
    }
    m_list.SetColumnWidth(0, width);
}

void CSelectDevice::OnDeviceRemoved(DeviceHandle device)
{
    if (!m_hwnd)
        return;
    // From the bottom up, since a deletion moves the later rows up by one.
    for (int row = m_list.GetItemCount() - 1; row >= 0; --row) {
        if (static_cast<DeviceHandle>(m_list.GetItemData(row)) == device)
            m_list.DeleteItem(row);
    }
    if (m_list.GetItemCount() == 0)
        EndDialog(IDCANCEL);
}

LRESULT CSelectDevice::OnSelectionChange(NMHDR*)
{
    const int mark = static_cast<int>(m_list.SendMessage(LVM_GETSELECTIONMARK));
    m_use.EnableWindow(mark != -1);
    return 0;
}

LRESULT CSelectDevice::OnListDoubleClick(NMHDR*)
{
    OnUseSelected();
    return 0;
}

void CSelectDevice::OnUseSelected()
{
    const int mark = static_cast<int>(m_list.SendMessage(LVM_GETSELECTIONMARK));
    // A double click can arrive with no row marked (-1).
    if (mark < 0 || mark >= m_list.GetItemCount())
        return;
    IUSBAdapter* adapter = GetAdapter();
    // If the selection fails, the dialog stays open for another choice.
    if (adapter && adapter->SelectDevice(static_cast<DeviceHandle>(m_list.GetItemData(mark))))
        EndDialog(IDOK);
}

void CSelectDevice::OnDestroy()
{
    // Undoes PushDialog from OnInitDialog while m_hwnd is still valid.
    AppUiHost().RemoveDialog(m_hwnd);
    Default();
}
