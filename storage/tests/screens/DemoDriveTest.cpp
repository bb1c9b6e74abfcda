// Drives the data-area encryption and the compression toggle on the demo
// device E: under the real progress dialog, one step per run, for the check
// script demo_drive_checks.py, which sets ZENTAVO_DEMO_STEP and
// ZENTAVO_SCREEN_DIR (a host folder for the toggle's pause files) and
// checks the device between the steps with outside tools:
//   encrypt / decrypt    every data area, through CryptEngine
//   compress / decompress "E:\Personal Data\My Folders\Work", through
//                        FileSystemManager (compress pauses for a
//                        screenshot, see ScreenPause.h)
// Each run prints "result <area> ok" or "result <area> <error text>".
// Skipped in ordinary runs.
#include "ScreenPause.h"
#include "storage/tests/StoreTestSupport.h"
#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/environment/EnvironmentMap.h"
#include "core/files/FileUtils.h"
#include "core/language/LanguageTable.h"
#include "storage/engine/CryptEngine.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "storage/filesystem/FileSystemManager.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

const wchar_t kPassword[] = L"Sesame-42";
const wchar_t kToggleTitle[] = L"Compressing Work";

std::wstring Variable(const wchar_t* name)
{
    const wchar_t* value = _wgetenv(name);
    return value ? value : L"";
}

void Report(const char* area, bool done, const wchar_t* text)
{
    std::printf("result %s %ls\n", area, done ? L"ok" : text);
    std::fflush(stdout);
}

} // namespace

TEST(DemoDrive, StepUnderTheProgressDialog)
{
    const std::wstring step = Variable(L"ZENTAVO_DEMO_STEP");
    const std::wstring dir = Variable(L"ZENTAVO_SCREEN_DIR");
    if (step.empty() || dir.empty())
        GTEST_SKIP() << "only for the demo drive check";
    CMultilangSupport::Instance().LoadLanguageLibrary(kEnglish, (store_test::BinFolder() + L"\\LangENG.dll").c_str());
    TestUiHost host;
    // The device's data and settings folders on E:, as the start-up
    // window sets them up.
    EnvironmentMap map;
    map.LoadDefaults();
    map.Set(L"QVX_DEVICE_DATA_LETTER", L"E:");
    map.Set(L"QVX_DEVICE_EXE_LETTER", L"E:");
    map.Set(L"QVX_IS_DEVICE_AVAILABLE", L"true");
    map.Set(L"QVX_HOST_TEMP_PATH", dir + L"\\host");
    CreateDirectoryTree((dir + L"\\host").c_str(), false);
    SetAppEnvironment(&map);

    if (step == L"encrypt" || step == L"decrypt") {
        const bool encrypt = step == L"encrypt";
        // Encrypted files bear ".enc" as in the program, unless the check
        // asks for plain names.
        const bool encNames = Variable(L"ZENTAVO_DEMO_ENC") != L"0";
        EncFileExtensionSetting::Set(encNames);
        CryptEngine engine([] { return std::make_unique<IoProgressDlg>(); }, nullptr, encNames);
        struct Area {
            const char* name;
            bool (CryptEngine::*encrypt)(LPCWSTR);
            bool (CryptEngine::*decrypt)(LPCWSTR);
        };
        const Area areas[] = {
            {"documents", &CryptEngine::EncryptMyDocuments, &CryptEngine::DecryptMyDocuments},
            {"folders", &CryptEngine::EncryptMyFolders, &CryptEngine::DecryptMyFolders},
            {"browsing", &CryptEngine::EncryptNoTraceBrowsing, &CryptEngine::DecryptNoTraceBrowsing},
            {"outlook-express", &CryptEngine::EncryptOutlookExpress, &CryptEngine::DecryptOutlookExpress},
            {"windows-mail", &CryptEngine::EncryptWindowsMail, &CryptEngine::DecryptWindowsMail},
            {"outlook", &CryptEngine::EncryptOutlook, &CryptEngine::DecryptOutlook},
        };
        for (const Area& area : areas) {
            const bool done = (engine.*(encrypt ? area.encrypt : area.decrypt))(kPassword);
            Report(area.name, done, engine.GetResultText());
            EXPECT_TRUE(done) << area.name;
        }
    } else if (step == L"compress" || step == L"decompress") {
        const bool compress = step == L"compress";
        PausingOperations operations(kToggleTitle, dir);
        FileSystemManager manager;
        manager.SetTempFolder((dir + L"\\host").c_str());
        if (compress)
            manager.SetTreeOperations(&operations);
        std::vector<std::wstring> boxes;
        manager.SetErrorBox([&](const std::wstring& text) { boxes.push_back(text); });
        IoProgressDlg dialog;
        dialog.SetTitle(compress ? kToggleTitle : L"Decompressing Work");
        const bool done = manager.ToggleCompression(compress, L"E:\\Personal Data\\My Folders\\Work", L"", &dialog);
        manager.CloseArchive();
        Report("toggle", done, boxes.empty() ? L"failed" : boxes.front().c_str());
        EXPECT_TRUE(done);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(operations.paused, compress);
    } else {
        ADD_FAILURE() << "unknown step";
    }
    SetAppEnvironment(nullptr);
}
