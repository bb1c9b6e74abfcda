/*
 * Fills a settings page with rows about the device and the data kept on it. The row index is
 * shared by the table, the stored texts and both label arrays. Setup places and subclasses the
 * controls, then relabels them, which ends in a full recomputation; showing the page recomputes
 * again. Values go first into the stored texts by control id, and the last step copies them to the
 * labels, so they can be computed and read without a window.
 */
#include "app/CInfoDlg.h"

#include "app/CAppBlindWindow.h"
#include "app/DeviceInfoSizes.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/security/DeviceSecurity.h"
#include "core/settings/AppConfiguration.h"
#include "device/facade/IUSBAdapter.h"
#include "mailbackup/descriptor/BackupDescriptor.h"
#include "outlook/pages/COlkSubCreateDlg.h"
#include "resources/app/AppRes.h"
#include "sync/engine/CProfile.h"
#include "sync/engine/run/CSyncProfile.h"
#include "ui/host/AppUiHost.h"
#include "ui/skin/PlumeColorTable.h"

namespace {

// SetValue and ValueText search by valueId, so it must be unique in the table: with a duplicate,
// SetValue would write two rows while ValueText reads only the first.
struct Row {
    UINT nameId;
    UINT text;
    UINT valueId;
};

// In the order of the page: the four device rows, then the Zentavo rows.
constexpr Row kRowTable[CInfoDlg::kRows] = {
    {1161, 110, 1199}, {1162, 111, 1169}, {1178, 112, 1202}, {1163, 113, 1195}, {1164, 114, 1170},
    {1180, 115, 1183}, {1165, 117, 1171}, {1181, 116, 1184}, {1166, 118, 1172}, {1182, 115, 1188},
    {1173, 409, 1177}, {1186, 115, 1190}, {1179, 436, 1191}, {1187, 115, 1193}, {1167, 119, 1174},
    {1168, 120, 1175}, {1306, 330, 1307},
};
constexpr int kDeviceRows = 4;
constexpr int kMailRow = 6;
constexpr UINT kWindowsMailSize = 698;
constexpr UINT kDeviceGroupText = 108, kZentavoGroupText = 109;
constexpr UINT kNotSynchronized = 122, kNotUsedYet = 123;
constexpr UINT kNotProtected = 124, kPasswordProtected = 125, kPublicAndPrivate = 126;
// Passed to ReadSettingInt in UpdateInfo; it addresses the settings store and is unrelated to
// index 12 of kRowTable.
constexpr int kRowDataEncryption = 12;
constexpr int kGroupTextColor = 26, kNameBoxColor = 56, kValueBoxColor = 57;

// The name box ends at 39 + 216 = 255, exactly where the value box starts; change kValueX along
// with the name's position or width.
constexpr int kNameX = 39, kNameWidth = 216, kValueX = 255, kValueWidth = 218, kRowHeight = 13;
constexpr int kDeviceTop = 33, kInfoTop = 125, kPairStep = 33;

// Device rows are 14 pixels apart; the later rows stand in pairs, 33 from pair to pair. Row 7
// gives info 3, so its top is 125 + 1 * 33 + 1 * 14 = 172.
int RowTop(int row)
{
    if (row < kDeviceRows)
        return kDeviceTop + row * (kRowHeight + 1);
    const int info = row - kDeviceRows;
    // Row 16 lands at 125 + 165 + 28 = 318, 14 below row 15. The general formula would open a new
    // pair at 323.
    if (info == 12)   // Public Area: 1 pixel under the last pair
        return kInfoTop + 5 * kPairStep + 2 * (kRowHeight + 1);
    return kInfoTop + (info / 2) * kPairStep + (info % 2) * (kRowHeight + 1);
}

std::wstring Env(const wchar_t* name)
{
    return GetAppEnvVariable(name);
}

// "date time" from a store whose time is written; "" when it is not.
std::wstring Joined(const std::wstring& date, const std::wstring& time)
{
    return time.empty() ? std::wstring() : date + L" " + time;
}

// The time is the sign that a sync took place: without it the date is not read and the result is
// empty, which ShownDate turns into its fallback text.
std::wstring ProfileLastSync(const wchar_t* iniVariable)
{
    CProfile profile(Env(iniVariable));
    const std::wstring time = profile.GetTime();
    return time.empty() ? std::wstring() : Joined(profile.GetDate(), time);
}

std::wstring ShownDate(const std::wstring& stored, UINT emptyText)
{
    return stored.empty() ? CMultilangSupport::Instance().GetString(emptyText) : FormatStoredDate(stored);
}

std::wstring ReadFolderSyncValue(const wchar_t* key)
{
    // One element more than the size passed on, and zeroed, so the text is terminated in any case.
    // A missing key or file yields the empty default.
    wchar_t value[CProfile::kReadBuffer + 1] = {};
    ::GetPrivateProfileStringW(L"LastFolderSync", key, L"", value, CProfile::kReadBuffer,
                               Env(L"g_szFolderIniFile").c_str());
    return value;
}

bool DeviceAvailable()
{
    return _wcsicmp(Env(L"QVX_IS_DEVICE_AVAILABLE").c_str(), L"true") == 0;
}

} // namespace

FW_BEGIN_MESSAGE_MAP(CInfoDlg, PlumeDialogTab)
    FW_ON(WM_SHOWWINDOW, OnShowWindow)
FW_END_MESSAGE_MAP()

CInfoDlg::CInfoDlg(CSyncProfile* profile, wchar_t driveLetter, bool vista, AppConfiguration* settings, HWND parent)
    : PlumeDialogTab(IDD_DEVICE_INFORMATION_PAGE, parent), m_profile(profile), m_driveLetter(driveLetter),
      m_vista(vista), m_settings(settings), m_clusterSize(ClusterSizeOf(driveLetter))
{
    // Relabel can be called through this registration before the window exists, hence its check.
    // The destructor must undo it, or a dangling pointer would stay registered.
    CMultilangSupport::Instance().AddListener(this);
}

CInfoDlg::~CInfoDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

bool CInfoDlg::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    SetWindowRect(0, 0, 513, 670, FALSE);
    const PlumeColorTable& colors = GetPlumeColorTable();
    for (int i = 0; i < kRows; ++i) {
        const int top = RowTop(i);
        ::MoveWindow(GetDlgItem(kRowTable[i].nameId), kNameX, top, kNameWidth, kRowHeight, FALSE);
        ::MoveWindow(GetDlgItem(kRowTable[i].valueId), kValueX, top, kValueWidth, kRowHeight, FALSE);
        m_names[i].AddLabelStyle(PlumeLabel::kRoundLeft);
        m_valueLabels[i].AddLabelStyle(PlumeLabel::kRoundRight);
        m_names[i].SetBackColor(m_background);
        m_valueLabels[i].SetBackColor(m_background);
        m_names[i].SubclassDlgItem(kRowTable[i].nameId, m_hwnd);
        m_valueLabels[i].SubclassDlgItem(kRowTable[i].valueId, m_hwnd);
        m_names[i].SetBoxColor(colors.GetColor(kNameBoxColor));
        m_valueLabels[i].SetBoxColor(colors.GetColor(kValueBoxColor));
    }
    // Each group ends 6 pixels under its last row.
    const int deviceBottom = RowTop(kDeviceRows - 1) + kRowHeight + 6;
    // The device group ends at 75 + 13 + 6 = 94, this one at 318 + 13 + 6 = 337, which makes its
    // frame 337 - 101 = 236 high.
    const int infoBottom = RowTop(kRows - 1) + kRowHeight + 6;
    ::MoveWindow(GetDlgItem(IDC_INFO_DEVICE_GROUP), 24, 13, 464, deviceBottom - 13, FALSE);
    ::MoveWindow(GetDlgItem(IDC_INFO_ZENTAVO_GROUP), 24, 101, 464, infoBottom - 101, FALSE);
    for (auto [group, id] : {std::pair{&m_deviceGroup, IDC_INFO_DEVICE_GROUP},
                             std::pair{&m_zentavoGroup, IDC_INFO_ZENTAVO_GROUP}}) {
        group->SubclassDlgItem(id, m_hwnd);
        group->SetNormalFont();
        group->SetTextColor(colors.GetColor(kGroupTextColor));
    }
    // Comes last because it writes into the controls and, through UpdateInfo, into the value
    // labels subclassed above.
    Relabel();
    return true;
}

void CInfoDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd);
    language.SetItemText(IDC_INFO_DEVICE_GROUP, kDeviceGroupText).SetItemText(IDC_INFO_ZENTAVO_GROUP, kZentavoGroupText);
    for (int i = 0; i < kRows; ++i)
        language.SetItemText(kRowTable[i].nameId, i == kMailRow && m_vista ? kWindowsMailSize : kRowTable[i].text);
    // The target window is state of the shared language object, so it is cleared before other code
    // uses that object.
    language.SetTargetWindow(nullptr);
    if (DeviceAvailable())
        if (IUSBAdapter* adapter = Adapter()) {
            // Only the low three bits count here; a combination other than 1, 3 or 7 leaves the
            // stored text alone.
            const uint32_t flags = adapter->GetSecurityFlags() & 7;
            const UINT text = flags == 1 ? kNotProtected : flags == 3 ? kPasswordProtected : flags == 7 ? kPublicAndPrivate : 0;
            if (text)
                SetValue(1195, language.GetString(text));
        }
    UpdateInfo();
}

void CInfoDlg::SetValue(UINT valueId, const std::wstring& text)
{
    for (int i = 0; i < kRows; ++i)
        if (kRowTable[i].valueId == valueId)
            m_values[i] = text;
}

std::wstring CInfoDlg::ValueText(UINT valueId) const
{
    for (int i = 0; i < kRows; ++i)
        if (kRowTable[i].valueId == valueId)
            return m_values[i];
    return {};
}

std::uint64_t CInfoDlg::FileSize(const std::wstring& path) const
{
    return FileSizeOnDisk(path, m_clusterSize);
}

std::uint64_t CInfoDlg::FolderSize(const std::wstring& folder) const
{
    return FolderSizeOnDisk(folder, m_clusterSize);
}

IUSBAdapter* CInfoDlg::Adapter() const
{
    // An adapter given through UseAdapter wins. Otherwise the host is asked on each call, and a
    // host of another type yields null, which callers must check.
    if (m_adapter)
        return m_adapter;
    auto* startup = dynamic_cast<CAppBlindWindow*>(&AppUiHost());
    return startup ? startup->GetUsbAdapter() : nullptr;
}

std::wstring CInfoDlg::ReadLastFolderSyncTime()
{
    return ReadFolderSyncValue(L"Time");
}

std::wstring CInfoDlg::ReadLastFolderSyncDate()
{
    return ReadFolderSyncValue(L"Date");
}

// The order matters from step 7 on: the profile supplies the total, the device may replace it, and
// only then are the available space and the device size written. Rows that a step skips, such as
// the serial number without a device, keep their previous text.
void CInfoDlg::UpdateInfo()
{
    CMultilangSupport& language = CMultilangSupport::Instance();
    // 1-2: Zu Varuz Izudiraz with the favourites.
    const std::wstring archive = Env(L"g_szFavoritesArchiveFile");
    SetValue(1170, MegabytesText(FolderSize(Env(L"g_szSafeBrowsingOutputPath")) + FileSize(archive) +
                                 FileSize(archive + L".bak") + FileSize(archive + L".corrupted")));
    SetValue(1183, ShownDate(ProfileLastSync(L"g_szFavoritesIniFile"), kNotSynchronized));
    // 3: the mail backups.
    SetValue(1171, MegabytesText(FolderSize(Env(m_vista ? L"g_szWinMailBackupsPath" : L"g_szOutlookExpressBackupsPath"))));
    SetValue(1184, ShownDate(m_vista ? GetWinMailLastBackupText(false) : GetOutlookExpressLastBackupText(false),
                             kNotUsedYet));
    // 4: My Documents.
    const std::wstring documents = Env(L"g_szDocumentsPath");
    SetValue(1172, MegabytesText(FolderSize(documents) + FileSize(documents + L".zip")));
    SetValue(1188, ShownDate(ProfileLastSync(L"g_szDocumentsIniFile"), kNotSynchronized));
    // 5: My Folders.
    SetValue(1177, MegabytesText(FolderSize(Env(L"g_szFolderSyncPath"))));
    const std::wstring folderTime = ReadLastFolderSyncTime();
    SetValue(1190, ShownDate(folderTime.empty() ? std::wstring() : Joined(ReadLastFolderSyncDate(), folderTime),
                             kNotSynchronized));
    // 6: Outlook.
    SetValue(1191, MegabytesText(FolderSize(Env(L"g_szOlkPath"))));
    SetValue(1193, ShownDate(GetOutlookLastSyncText(), kNotSynchronized));
    // 7: the drive's projected use.
    std::uint64_t total = m_profile ? m_profile->GetDiskTotalSize() : 0;
    const std::int64_t used = m_profile ? m_profile->GetDiskUsedSize() : 0;
    // 8-9: what the device says.
    if (DeviceAvailable())
        if (IUSBAdapter* adapter = Adapter()) {
            const wchar_t* serial = adapter->GetSerialNumber();
            const wchar_t* name = adapter->GetDeviceName(adapter->GetCurrentDevice());
            SetValue(1202, serial ? serial : L"");
            SetValue(1199, name ? name : L"");
            const std::int64_t publicArea = static_cast<std::int64_t>(adapter->GetPublicAreaSize());
            // A capacity of zero counts as no answer, and the profile's total stays.
            if (const std::uint64_t capacity = adapter->GetCapacity())
                total = capacity;
            switch (adapter->GetSecurityFlags()) {
            case 1:
                SetValue(1307, MegabytesText(publicArea));
                SetValue(1195, language.GetString(kNotProtected));
                break;
            case 3: {
                // Signed, because the reserve can exceed the public area: 10 MB less 12288 KB is
                // -2 MB, which the test below turns into 0. Its threshold is 104857 bytes.
                const std::int64_t shown = publicArea - std::int64_t(GetReservedDeviceSpaceKB()) * 1024;
                // Under 0.1 MB reads as none (the reserve is not the user's).
                SetValue(1307, MegabytesText(shown < 1024 * 1024 / 10 ? 0 : shown));
                SetValue(1195, language.GetString(kPasswordProtected));
                break;
            }
            case 7:
                SetValue(1307, MegabytesText(publicArea));
                SetValue(1195, language.GetString(kPublicAndPrivate));
                break;
            default:
                break;
            }
        }
    SetValue(1174, MegabytesText(used));
    // Comparing first keeps the unsigned subtraction from wrapping: a total of 100 with 130 used
    // gives 0, not a huge number. A negative used size gives 0 too.
    SetValue(1175, MegabytesText(used >= 0 && std::uint64_t(used) < total ? std::int64_t(total - used) : 0));
    // 10-11.
    SetValue(1169, MegabytesText(static_cast<std::int64_t>(total)));
    // Placed after the device step so that a nonzero setting overrides what the device reported;
    // it applies without a device as well.
    if (m_settings && m_settings->ReadSettingInt(kRowDataEncryption, 0) != 0)
        SetValue(1195, language.GetString(kPasswordProtected));
    // 12.
    if (m_hwnd)
        for (int i = 0; i < kRows; ++i)
            m_valueLabels[i].SetWindowText(m_values[i]);
}

void CInfoDlg::OnShowWindow(bool show, UINT)
{
    if (show)
        UpdateInfo();
    Default();
}
