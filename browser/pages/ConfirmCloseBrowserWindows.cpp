/*
 * Puts a Yes/No question in front of closing a browser, with a text for each known browser number.
 * The device check comes first, so with the device gone even an unknown number gives true.
 */
#include "browser/pages/ConfirmCloseBrowserWindows.h"

#include "browser/pages/BrowserPageHooks.h"
#include "core/environment/AppEnvironment.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <cwchar>

namespace {
constexpr unsigned kTextCloseInternetExplorer = 302, kTextCloseFirefox = 303, kTextWarning = 95;
constexpr unsigned kPictureQuestion = 330;
}  // namespace

bool ConfirmCloseBrowserWindows(int browser)
{
    // The comparison ignores case, so FALSE counts too.
    if (_wcsicmp(GetAppEnvVariable(L"QVX_IS_DEVICE_AVAILABLE").c_str(), L"false") == 0)
        return true;
    unsigned textId = 0;
    if (browser == kBrowserInternetExplorer)
        textId = kTextCloseInternetExplorer;
    else if (browser == kBrowserFirefox)
        textId = kTextCloseFirefox;
    else
        return false;
    const int answer = ShowAppMessageBox(BrowserPageText(kTextWarning).c_str(), BrowserPageText(textId).c_str(),
                                         MB_BTN_YES | MB_BTN_NO, kPictureQuestion, 0, nullptr, 0);
    // Whatever is not Yes counts as a refusal.
    return IsMsgBoxYes(answer);
}
