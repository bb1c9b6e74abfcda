#pragma once
// A scratch settings file for the encryption tests: a folder of its own with
// computerIndependent.ini (rows 5, 6 and 12) that removes itself.
#include "core/settings/AppConfiguration.h"
#include "core/language/CMultilangSupport.h"
#include "core/language/LanguageTable.h"

#include "core/environment/AppEnvironment.h"
#include "core/environment/EnvironmentMap.h"
#include "core/files/FileUtils.h"
#include "security/device/LoginDlgRes.h"
#include "security/encryption/DataEncryptionChange.h"
#include "security/encryption/EncryptionPasswordSettings.h"
#include "security/encryption/PasswordVerifier.h"
#include "storage/engine/CryptEngine.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/progress/IoProgressDlg.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

class ScratchSettings {
public:
    ScratchSettings()
    {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        m_folder = std::wstring(temp) + L"zentavo-enc-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                   std::to_wstring(++Counter());
        ::CreateDirectoryW(m_folder.c_str(), nullptr);
        m_file = m_folder + L"\\computerIndependent.ini";
        settings.SetIndependentFile(m_file.c_str());
        settings.SetDependentFile((m_folder + L"\\computerDependent.ini").c_str());
    }
    ~ScratchSettings()
    {
        ::DeleteFileW(m_file.c_str());
        ::DeleteFileW((m_folder + L"\\computerDependent.ini").c_str());
        ::RemoveDirectoryW(m_folder.c_str());
    }

    // Row 6 as text, row 12 on or off, row 5.
    void Store(const std::wstring& row6, bool encryptionOn, const std::wstring& hint = L"")
    {
        settings.WriteSetting(6, row6.c_str());
        settings.WriteSetting(12, encryptionOn ? L"1" : L"0");
        settings.WriteSetting(5, hint.c_str());
    }
    std::wstring Row6() { return settings.ReadSettingString(6, L""); }
    // The whole settings file as bytes widened to text.
    std::string FileBytes()
    {
        std::string bytes;
        HANDLE file = ::CreateFileW(m_file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return bytes;
        char buffer[4096];
        DWORD read = 0;
        while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read)
            bytes.append(buffer, read);
        ::CloseHandle(file);
        return bytes;
    }

    AppConfiguration settings;

private:
    static int& Counter()
    {
        static int counter = 0;
        return counter;
    }
    std::wstring m_folder;
    std::wstring m_file;
};

// The folder of the test program (the language library sits beside it).
inline std::wstring TestBinDir()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    return dir.substr(0, dir.find_last_of(L"\\/"));
}

// English texts for the message checks.
inline void LoadEnglishTexts()
{
    CMultilangSupport& language = CMultilangSupport::Instance();
    if (!language.IsLanguageLoaded(kEnglish))
        language.LoadLanguageLibrary(kEnglish, (TestBinDir() + L"\\LangENG.dll").c_str());
    language.SelectLanguage(kEnglish, true, true);
}

// A whole file's bytes (empty when it cannot be read).
inline std::string ReadBytes(const std::wstring& path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the bytes, making the file's folders first.
inline void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    CreateDirectoryTree(path.c_str(), true);
    std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

// The data areas of a device under root: root\data for the areas' folders,
// root\settings for the settings folder (its My Favorites belong to the
// browsing area). Installed as the program's environment for the object's
// life; the encrypted-file-extension setting off.
class AreaDevice {
public:
    explicit AreaDevice(const std::wstring& root) : root(root)
    {
        m_map.Set(L"QVX_IS_DEVICE_AVAILABLE", L"true");
        m_map.Set(L"QVX_DEVICE_DATA_LETTER", root.substr(0, 1));
        m_map.Set(L"QVX_HOST_TEMP_PATH", root + L"\\host");
        m_map.Set(L"QVX_DEVICE_DATA_PATH", root + L"\\data");
        m_map.Set(L"QVX_DEVICE_APP_SETTINGS_PATH", root + L"\\settings");
        m_map.Set(L"g_szDocumentsPath", root + L"\\data\\My Documents");
        m_map.Set(L"g_szFolderSyncPath", root + L"\\data\\My Folders");
        m_map.Set(L"g_szSafeBrowsingOutputPath", root + L"\\data\\Browsing");
        m_map.Set(L"g_szOutlookExpressBackupsPath", root + L"\\data\\OE");
        m_map.Set(L"g_szWinMailBackupsPath", root + L"\\data\\WinMail");
        m_map.Set(L"g_szOlkPath", root + L"\\data\\Outlook");
        SetAppEnvironment(&m_map);
        CreateDirectoryTree((root + L"\\host").c_str(), false);
        EncFileExtensionSetting::Set(false);
    }
    ~AreaDevice()
    {
        SetAppEnvironment(nullptr);
        EncFileExtensionSetting::Set(false);
    }
    AreaDevice(const AreaDevice&) = delete;
    AreaDevice& operator=(const AreaDevice&) = delete;

    // The areas through the encryption engine, with progress dialogs, the
    // password checked against row 6 of settings.
    static CryptEngineAreas EngineAreas(AppConfiguration& settings)
    {
        return CryptEngineAreas([&settings] {
            return std::make_unique<CryptEngine>([] { return std::make_unique<IoProgressDlg>(); },
                                                 MakeDataPasswordCheck(settings), EncFileExtensionSetting::Get());
        });
    }

    EnvironmentMap& Environment() { return m_map; }

    const std::wstring root;

private:
    EnvironmentMap m_map;
};

// Types the password into the login prompt and clicks Login; returns once
// the prompt has handled it (message box included).
inline void Login(HWND prompt, const wchar_t* password)
{
    ::SendMessageW(::GetDlgItem(prompt, IDC_LOGIN_PASSWORD), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(password));
    ::SendMessageW(prompt, WM_COMMAND, MAKEWPARAM(IDC_LOGIN_OK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(prompt, IDC_LOGIN_OK)));
}

// True once the window is gone or hidden, polled for ms milliseconds.
inline bool WaitUntilGone(HWND window, DWORD ms)
{
    for (DWORD waited = 0; waited < ms; waited += 20) {
        if (!::IsWindow(window) || !::IsWindowVisible(window))
            return true;
        ::Sleep(20);
    }
    return false;
}

// The text a skinned label of the window shows.
inline std::wstring LabelText(HWND window, UINT id)
{
    auto* label = dynamic_cast<PlumeLabel*>(fw::Window::FromHandle(::GetDlgItem(window, id)));
    return label ? label->GetText() : L"<no label>";
}

// Destroys a test's page window before its object, then the page's owner,
// and ends the recording of message boxes.
template <typename Page> void ClosePage(std::unique_ptr<Page>& page, fw::Window& owner)
{
    if (page) {
        page->DestroyWindow();
        page.reset();
    }
    owner.DestroyWindow();
    MessageBoxService::Instance().SetRunner(nullptr);
}
