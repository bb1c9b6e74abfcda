// The device password dialog as the Lost & Found re-login runs it, with
// the scripted adapter: which rows the device's capabilities show, Login
// enabled only with text, the hint, the "Security Settings" link.
#include "core/language/CMultilangSupport.h"
#include "security/device/CLoginDlg.h"
#include "security/device/LoginDlgRes.h"
#include "security/lostfound/tests/LostFoundTestSupport.h"
#include "security/tests/ScriptedUsbAdapter.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

// Runs the dialog modally; user acts on it from a second thread once it
// shows. A dialog the user leaves open is cancelled after ten seconds.
INT_PTR RunLogin(const std::function<void(HWND)>& user)
{
    // DoModal blocks the calling thread in the dialog's message loop, which is why the clicks have
    // to come from another thread.
    CLoginDlg dialog(nullptr);
    std::thread acting([&] {
        HWND window = nullptr;
        // 500 tries 20 ms apart give the window ten seconds to appear; after that the thread ends
        // without acting.
        for (int i = 0; i < 500 && !window; ++i, ::Sleep(20))
            window = FindOwnWindow(L"Zentavo - Login");
        if (!window)
            return;
        user(window);
        for (int i = 0; i < 500 && ::IsWindow(window); ++i)
            ::Sleep(20);
        if (::IsWindow(window))
            ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    });
    const INT_PTR result = dialog.DoModal();
    // The thread refers to user by reference and a joinable std::thread must not be destroyed, so
    // it has to end before the return.
    acting.join();
    return result;
}

// SendMessage returns once the dialog has handled the click, so a check on the next line sees its
// effect.
void Click(HWND dialog, UINT id)
{
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

} // namespace

TEST(LoginDialog, CapabilitiesChooseTheRowsAndLoginNeedsText)
{
    TestUiHost host;
    LoadEnglish();
    ScriptedUsbAdapter adapter;
    // The dialog is given no adapter, just an owner; this binding is what puts the scripted device
    // behind it.
    adapter.Bind();
    struct Case {
        uint32_t capabilities;
        bool hint, settings;
    };
    for (const Case& c : {Case{0, false, false}, Case{kCapPasswordHint | kCapPasswordOnSecurityPage, true, true}}) {
        SCOPED_TRACE(c.capabilities);
        adapter.capabilities = c.capabilities;
        const INT_PTR result = RunLogin([&](HWND dialog) {
            EXPECT_EQ(::IsWindowVisible(::GetDlgItem(dialog, IDC_LOGIN_REMINDER)) != FALSE, c.hint);
            EXPECT_EQ(::IsWindowVisible(::GetDlgItem(dialog, IDC_LOGIN_HINT_LINE)) != FALSE, c.hint);
            EXPECT_EQ(::IsWindowVisible(::GetDlgItem(dialog, IDC_LOGIN_SETTINGS_LINK)) != FALSE, c.settings);
            EXPECT_EQ(::IsWindowVisible(::GetDlgItem(dialog, IDC_LOGIN_SETTINGS_LINE)) != FALSE, c.settings);
            const HWND login = ::GetDlgItem(dialog, IDC_LOGIN_OK);
            EXPECT_FALSE(::IsWindowEnabled(login));
            ::SendMessageW(::GetDlgItem(dialog, IDC_LOGIN_PASSWORD), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"x"));
            EXPECT_TRUE(::IsWindowEnabled(login));
            ::SendMessageW(::GetDlgItem(dialog, IDC_LOGIN_PASSWORD), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
            EXPECT_FALSE(::IsWindowEnabled(login));
            Click(dialog, IDC_LOGIN_CANCEL);
        });
        EXPECT_EQ(result, CLoginDlg::kCancelled);
    }
    // Neither showing the rows nor cancelling may reach the device with a logged call such as
    // Login.
    EXPECT_TRUE(adapter.Log().empty());
}

TEST(LoginDialog, HintLinkAndSecuritySettings)
{
    TestUiHost host;
    LoadEnglish();
    ScriptedUsbAdapter adapter;
    adapter.Bind();
    adapter.capabilities = kCapPasswordHint | kCapPasswordOnSecurityPage;
    adapter.hint = L"my cat";
    const INT_PTR result = RunLogin([&](HWND dialog) {
        Click(dialog, IDC_LOGIN_REMINDER);
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(dialog, IDC_LOGIN_REMINDER)));
        auto* line = dynamic_cast<PlumeLabel*>(fw::Window::FromHandle(::GetDlgItem(dialog, IDC_LOGIN_HINT_LINE)));
        // A failed assertion leaves just this lambda. The dialog then stays open until RunLogin
        // cancels it, and the result check below fails as well.
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->GetText(), L"Password hint:my cat");
        Click(dialog, IDC_LOGIN_SETTINGS_LINK);
    });
    // The link closes the dialog with a result of its own, which tells the caller it was neither a
    // login nor a cancel.
    EXPECT_EQ(result, CLoginDlg::kSecuritySettings);
}

TEST(LoginDialog, DeviceGoneDuringLoginEndsAsCancelled)
{
    TestUiHost host;
    LoadEnglish();
    ScriptedUsbAdapter adapter;
    adapter.Bind();
    // The typed text matches the stored password, so the refusal can come from the absent device
    // alone.
    adapter.password = L"right";
    adapter.present = false;
    const INT_PTR result = RunLogin([&](HWND dialog) {
        ::SendMessageW(::GetDlgItem(dialog, IDC_LOGIN_PASSWORD), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"right"));
        Click(dialog, IDC_LOGIN_OK);
    });
    EXPECT_EQ(result, CLoginDlg::kCancelled);
    // One entry: the dialog tries once and does not repeat the login on a device that has gone.
    EXPECT_EQ(adapter.Log(), (std::vector<std::string>{"Login(typed)"}));
}
