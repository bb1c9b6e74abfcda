#include "security/lock/DeskboltController.h"

#include "core/settings/AppConfiguration.h"
#include "core/files/FileUtils.h"
#include "device/facade/IUSBAdapter.h"
#include "security/lock/DeskboltHost.h"
#include "security/lock/DeskboltLockWindow.h"

#include <cwchar>
#include <cwctype>

namespace {

const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kRunValueName[] = L"Deskbolt";
const wchar_t kPictureFolder[] = L"Desk-bolt pictures";
const wchar_t kDefaultHint[] = L"Desk-Bolt running...";

// Rows 38 to 51 of the default hint font, in row order.
const wchar_t* const kDefaultFontRows[] = {L"-48", L"0", L"0", L"0", L"700", L"0", L"0",
                                           L"0",   L"0", L"3", L"2", L"1",   L"18", L"Arial"};

bool EndsWith(const std::wstring& text, const wchar_t* tail)
{
    const size_t length = std::wcslen(tail);
    return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

std::wstring ToText(uint32_t value)
{
    return std::to_wstring(value);
}

} // namespace

LOGFONTW DeskboltDefaultFont()
{
    LOGFONTW font{};
    font.lfHeight = -48;
    font.lfWeight = FW_BOLD;
    font.lfCharSet = ANSI_CHARSET;
    font.lfOutPrecision = OUT_STROKE_PRECIS;
    font.lfClipPrecision = CLIP_STROKE_PRECIS;
    font.lfQuality = DRAFT_QUALITY;
    font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    std::wcscpy(font.lfFaceName, L"Arial");
    return font;
}

DeskboltController::DeskboltController(IDeskboltHost& host) : m_host(host) {}

DeskboltController::~DeskboltController()
{
    if (m_lockWindow) {
        DeskboltLockWindow* window = m_lockWindow;
        m_lockWindow = nullptr;
        delete window;
    }
    m_library.Unload();
}

bool DeskboltController::Initialize(bool startedLocked)
{
    m_startedLocked = startedLocked;
    m_programFolder = m_host.GetEnvVariable(L"QVX_HOST_EXEC_PATH");
    m_adapter = m_host.GetUsbAdapter();
    m_settings = m_host.GetConfiguration();

    if (m_settings && !*m_settings->ReadSettingString(kRowFontFace, L""))
        WriteDefaultFont();

    const bool loaded = m_adapter && m_library.Load(m_programFolder.c_str());
    if (startedLocked) {
        ReloadUnlockDevice();
        return loaded;
    }
    const bool mirrored = loaded && SyncPictures();
    SetRunValue(false);
    return loaded && mirrored;
}

bool DeskboltController::SyncPictures()
{
    const std::wstring deviceFolder = PictureFolder(m_host.GetEnvVariable(L"QVX_DEVICE_DATA_PATH"));
    const std::wstring pcFolder = PictureFolder(m_programFolder);
    std::vector<std::wstring> names;
    ListPictures(deviceFolder, names);
    if (names.empty()) {
        CreateDirectoryTree(deviceFolder.c_str(), false);
        CopyDirectoryTree(pcFolder.c_str(), deviceFolder.c_str(), nullptr, false, false);
        return true;
    }
    DeleteDirectoryTree(pcFolder.c_str(), nullptr, false);
    CreateDirectoryTree(pcFolder.c_str(), false);
    for (const std::wstring& name : names)
        CopyFileWithTimes((deviceFolder + L"\\" + name).c_str(), (pcFolder + L"\\" + name).c_str(), true, nullptr);
    return true;
}

std::wstring DeskboltController::PictureFolder(const std::wstring& folder)
{
    return folder + L"\\" + kPictureFolder;
}

bool DeskboltController::ListPictures(const std::wstring& folder, std::vector<std::wstring>& names)
{
    names.clear();
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::wstring lower = name;
        for (wchar_t& c : lower)
            c = static_cast<wchar_t>(std::towlower(c));
        if (EndsWith(lower, L".jpg") || EndsWith(lower, L".bmp") || EndsWith(lower, L".jpeg"))
            names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return true;
}

void DeskboltController::ReleaseLibrary()
{
    if (!m_locked)
        m_library.Unload();
}

void DeskboltController::CallLibrary(int flag)
{
    m_library.Desktop_Show(flag);
    m_library.Dialogs_Show(flag);
    m_library.Taskbar_Show(flag);
    m_library.AltTab1_Enable(flag);
    m_library.AltTab2_Enable(0, flag);
    m_library.TaskSwitching_Enable(flag);
}

bool DeskboltController::Lock()
{
    if (m_locked)
        return true;
    // A lock that no device can end would hold the PC until its time runs
    // out (up to a week): without a recorded serial number nothing locks.
    if (!m_library.IsLoaded() || !HasUnlockSerial())
        return false;
    CallLibrary(0);
    SetRunValue(true);
    if (!ShowLockWindow()) {
        // Nothing would cover the hidden desktop: put everything back.
        CallLibrary(1);
        SetRunValue(false);
        return false;
    }
    m_locked = true;
    return true;
}

bool DeskboltController::Unlock()
{
    if (!m_locked)
        return true;
    if (!m_library.IsLoaded())
        return false;
    CallLibrary(1);
    const bool closed = CloseLockWindow();
    m_locked = false;
    SetRunValue(false);
    if (m_startedLocked)
        m_host.RequestShutdown();
    return closed;
}

bool DeskboltController::CloseLockWindow()
{
    if (!m_lockWindow)
        return true;
    m_closingLockWindow = true;
    const HWND window = m_lockWindow->Hwnd();
    const LRESULT answer = window ? ::SendMessageW(window, DeskboltLockWindow::kCloseMessage, 0, 0) : 0;
    m_closingLockWindow = false;
    DeskboltLockWindow* lockWindow = m_lockWindow;
    m_lockWindow = nullptr;
    delete lockWindow;
    return answer == 0;
}

bool DeskboltController::RememberUnlockDevice()
{
    if (!m_adapter)
        return true;
    m_unlockVendorId = static_cast<uint32_t>(m_adapter->GetVendorId(0));
    m_unlockProductId = static_cast<uint32_t>(m_adapter->GetProductId(0));
    const wchar_t* serial = m_adapter->GetSerialNumber();
    m_unlockSerial = serial ? serial : L"";
    return true;
}

bool DeskboltController::IsUnlockDevice()
{
    if (!m_adapter)
        return false;
    if (static_cast<uint32_t>(m_adapter->GetVendorId(0)) != m_unlockVendorId
        || static_cast<uint32_t>(m_adapter->GetProductId(0)) != m_unlockProductId)
        return false;
    const wchar_t* serial = m_adapter->GetSerialNumber();
    return serial && *serial && m_unlockSerial == serial;
}

void DeskboltController::ReloadUnlockDevice()
{
    if (!m_settings)
        return;
    m_unlockVendorId = static_cast<uint32_t>(m_settings->ReadSettingInt(kRowVendorId, 0));
    m_unlockProductId = static_cast<uint32_t>(m_settings->ReadSettingInt(kRowProductId, 0));
    m_unlockSerial = m_settings->ReadSettingString(kRowSerial, L"");
}

std::wstring DeskboltController::RunValueText(const std::wstring& programFolder)
{
    return L"\"" + programFolder + L"\\Zentavo.exe\" -p";
}

namespace {

LSTATUS WriteRunValue(HKEY key, const wchar_t* name, const std::wstring& text)
{
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

DeskboltController::RunValueWriter g_runValueWriter = WriteRunValue;

} // namespace

void DeskboltController::SetRunValueWriter(RunValueWriter writer)
{
    g_runValueWriter = writer ? writer : WriteRunValue;
}

bool DeskboltController::SetRunValue(bool set)
{
    const std::wstring text = RunValueText(m_programFolder);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    bool result = true;
    if (set) {
        result = g_runValueWriter(key, kRunValueName, text) == ERROR_SUCCESS;
        if (result && m_settings) {
            m_settings->WriteSetting(kRowVendorId, ToText(m_unlockVendorId).c_str());
            m_settings->WriteSetting(kRowProductId, ToText(m_unlockProductId).c_str());
            m_settings->WriteSetting(kRowSerial, m_unlockSerial.c_str());
        }
    } else {
        if (m_settings) {
            m_settings->WriteSetting(kRowVendorId, L"");
            m_settings->WriteSetting(kRowProductId, L"");
            m_settings->WriteSetting(kRowSerial, L"");
        }
        RegDeleteValueW(key, kRunValueName);
    }
    RegFlushKey(key);
    RegCloseKey(key);
    return result;
}

void DeskboltController::WriteDefaultFont()
{
    if (!m_settings)
        return;
    for (int i = 0; i < 14; ++i)
        m_settings->WriteSetting(kRowFontFirst + i, kDefaultFontRows[i]);
}

bool DeskboltController::ShowLockWindow()
{
    double hours = 1.0;
    std::wstring hint = kDefaultHint;
    LOGFONTW font = DeskboltDefaultFont();
    if (m_settings) {
        const std::wstring text = m_settings->ReadSettingString(kRowLockHours, L"1");
        wchar_t* end = nullptr;
        const double parsed = std::wcstod(text.c_str(), &end);
        if (end != text.c_str())
            hours = parsed;
        if (!*m_settings->ReadSettingString(kRowFontFace, L""))
            WriteDefaultFont();
        font = LOGFONTW{};
        font.lfHeight = m_settings->ReadSettingInt(kRowFontFirst, 0);
        font.lfWidth = m_settings->ReadSettingInt(kRowFontFirst + 1, 0);
        font.lfEscapement = m_settings->ReadSettingInt(kRowFontFirst + 2, 0);
        font.lfOrientation = m_settings->ReadSettingInt(kRowFontFirst + 3, 0);
        font.lfWeight = m_settings->ReadSettingInt(kRowFontFirst + 4, 0);
        BYTE* bytes[] = {&font.lfItalic,         &font.lfUnderline,    &font.lfStrikeOut,
                         &font.lfCharSet,        &font.lfOutPrecision, &font.lfClipPrecision,
                         &font.lfQuality,        &font.lfPitchAndFamily};
        for (int i = 0; i < 8; ++i)
            *bytes[i] = static_cast<BYTE>(m_settings->ReadSettingInt(kRowFontFirst + 5 + i, 0) & 0xFF);
        std::wcsncpy(font.lfFaceName, m_settings->ReadSettingString(kRowFontFace, L""), LF_FACESIZE - 1);
        hint = m_settings->ReadSettingString(kRowHint, kDefaultHint);
    }
    if (m_lockWindow) {
        DeskboltLockWindow* old = m_lockWindow;
        m_lockWindow = nullptr;
        delete old;
    }
    m_lockWindow = new DeskboltLockWindow(*this, m_programFolder, hint);
    if (!m_lockWindow->Start(static_cast<float>(hours), font)) {
        delete m_lockWindow;
        m_lockWindow = nullptr;
        return false;
    }
    return true;
}
