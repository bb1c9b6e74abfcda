/*
 * Keeps the stack of open dialogs and supplies the language texts for the user-interface host.
 * Dialogs are pushed when they open and removed when they close, in whatever order that happens,
 * and the last one still in the stack counts as the top. m_dialogLock guards each access, since
 * other threads may call in.
 */
#include "app/CAppBlindWindow.h"

#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/language/ErrorText.h"
#include "core/files/FileUtils.h"
#include "core/language/LanguageStartup.h"
#include "core/threads/ScopedLock.h"
#include "core/security/DeviceSecurity.h"
#include "app/CVelmoraDlg.h"
#include "app/EulaDlg.h"
#include "app/PayloadDeployer.h"
#include "app/CAppBlindWindowShared.h"
#include "resources/app/AppRes.h"
#include "resources/skin/SkinIds.h"
#include "security/device/CSelectDevice.h"
#include "security/encryption/CEncryptionLoginDlg.h"
#include "security/encryption/EncryptionPasswordSettings.h"
#include "storage/FileSecurity.h"
#include "storage/filesystem/DataPasswordCheck.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
#include "platform/framework/windows/WaitCursor.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <cwctype>
#include <exception>
#include <stdexcept>

using namespace blind_window;

// --- IAppUiHost

void CAppBlindWindow::PushDialog(HWND window)
{
    ScopedLock lock(&m_dialogLock, true);
    m_dialogs.push_back(window);
}

void CAppBlindWindow::RemoveDialog(HWND window)
{
    ScopedLock lock(&m_dialogLock, true);
    // Searches from the top, so a window pushed twice loses its newest entry: A, B, A becomes A,
    // B. A window that isn't in the stack is ignored.
    for (auto it = m_dialogs.rbegin(); it != m_dialogs.rend(); ++it) {
        if (*it == window) {
            // A reverse iterator's base lies one element further on, hence the step before
            // converting.
            m_dialogs.erase(std::next(it).base());
            return;
        }
    }
}

HWND CAppBlindWindow::GetTopDialog()
{
    ScopedLock lock(&m_dialogLock, true);
    return m_dialogs.empty() ? nullptr : m_dialogs.back();
}

void CAppBlindWindow::CloseTrackedDialogs()
{
    ScopedLock lock(&m_dialogLock, true);
    // WM_CLOSE handlers may call RemoveDialog, which would change the deque during the loop, or
    // wait for the lock from another thread. So the messages are sent from a copy with the lock
    // released.
    const std::deque<HWND> copy = m_dialogs;
    lock.Unlock();
    for (HWND window : copy)
        ::SendMessageW(window, WM_CLOSE, 0, 0);
}

std::wstring CAppBlindWindow::GetString(UINT stringId)
{
    return CMultilangSupport::Instance().GetString(stringId);
}

std::wstring CAppBlindWindow::FormatError(UINT ownCode, DWORD windowsCode, va_list args)
{
    ErrorText text(&CMultilangSupport::Instance());
    return text.Format(ownCode, windowsCode, args);
}
