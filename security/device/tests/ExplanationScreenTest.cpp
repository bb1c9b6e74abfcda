// Holds the resize explanation of a 1004 MB total split 502/502 on the
// screen for resize_explanation_screens.py, which sets
// ZENTAVO_EXPLANATION_DIR: writes explanation.txt (the window's and the
// text's screen rectangles, both edits' texts) and explanation-text.txt (the
// explanation, UTF-8), then ends when the script creates "done". Skipped in
// ordinary runs. With ZENTAVO_EXPLANATION_LANGUAGE (a language index) the
// texts come from the language service in that language, as in the program.
#include "core/language/CMultilangSupport.h"
#include "security/device/CResizeExplanationDlg.h"
#include "security/device/ResizeExplanationRes.h"
#include "device/tests/DeviceTestSupport.h"
#include "security/device/tests/ChooserTestHost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::wstring g_dir;
CResizeExplanationDlg* g_dialog = nullptr;

// The texts of the program's language service, with the language libraries
// beside the test program.
class ServiceHost : public ChooserHost {
public:
    explicit ServiceHost(int language)
    {
        CMultilangSupport& service = CMultilangSupport::Instance();
        for (int index : {kEnglish, language})
            service.LoadLanguageLibrary(index, (ExeFolder() + L"Lang" + kLanguages[index].code + L".dll").c_str());
        service.SelectLanguage(language, true, true);
    }
    std::wstring GetString(UINT id) override { return CMultilangSupport::Instance().GetString(id); }
};

std::string Utf8(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                        nullptr);
    return bytes;
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

std::string ScreenRect(const char* key, HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    char line[128];
    std::snprintf(line, sizeof(line), "%s %ld %ld %ld %ld\n", key, r.left, r.top, r.right, r.bottom);
    return line;
}

std::wstring ItemText(HWND window, int id)
{
    wchar_t text[2048] = {};
    GetDlgItemTextW(window, id, text, 2048);
    return text;
}

} // namespace

TEST(ExplanationScreen, EvenSplitOfA1024MBDevice)
{
    const wchar_t* dir = _wgetenv(L"ZENTAVO_EXPLANATION_DIR");
    if (!dir)
        GTEST_SKIP() << "run by resize_explanation_screens.py";
    g_dir = dir;
    const wchar_t* language = _wgetenv(L"ZENTAVO_EXPLANATION_LANGUAGE");
    std::unique_ptr<ChooserHost> host = language ? std::make_unique<ServiceHost>(_wtoi(language))
                                                 : std::make_unique<ChooserHost>();
    CResizeExplanationDlg dialog(1004.0f, 502.0f, nullptr);
    g_dialog = &dialog;
    SetTimer(nullptr, 0, 500, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        HWND window = g_dialog->Hwnd();
        UpdateWindow(window);
        std::string text = ScreenRect("window", window);
        text += ScreenRect("text", GetDlgItem(window, IDC_RESIZE_TEXT));
        text += "public " + Narrow(ItemText(window, IDC_RESIZE_PUBLIC_MB)) + "\n";
        text += "private " + Narrow(ItemText(window, IDC_RESIZE_PRIVATE_MB)) + "\n";
        text += "end\n";
        WriteScreenFile(g_dir, L"explanation-text.txt", Utf8(ItemText(window, IDC_RESIZE_TEXT)));
        WriteScreenFile(g_dir, L"explanation.txt", text);
        SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR id2, DWORD) {
            if (GetFileAttributesW((g_dir + L"\\done").c_str()) == INVALID_FILE_ATTRIBUTES)
                return;
            KillTimer(nullptr, id2);
            PostMessageW(g_dialog->Hwnd(), WM_COMMAND, IDOK, 0);
        });
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    g_dialog = nullptr;
}

// A language switch while the explanation is open writes its texts anew.
TEST(ExplanationScreen, FollowsALanguageSwitchWhileOpen)
{
    ChooserHost host;
    CResizeExplanationDlg dialog(1004.0f, 502.0f, nullptr);
    g_dialog = &dialog;
    static std::wstring s_before, s_after;
    SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        HWND window = g_dialog->Hwnd();
        SetDlgItemTextW(window, IDC_RESIZE_TEXT, L"stale");
        SetDlgItemTextW(window, IDC_RESIZE_PUBLIC_MB, L"stale");
        s_before = ItemText(window, IDC_RESIZE_TEXT);
        CMultilangSupport::Instance().NotifyListeners();
        s_after = ItemText(window, IDC_RESIZE_TEXT) + L"|" + ItemText(window, IDC_RESIZE_PUBLIC_MB);
        PostMessageW(window, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    g_dialog = nullptr;
    EXPECT_EQ(s_before, L"stale");
    EXPECT_EQ(s_after, dialog.ExplanationText() + L"|502.00");
    EXPECT_NE(dialog.ExplanationText(), L"");
}
