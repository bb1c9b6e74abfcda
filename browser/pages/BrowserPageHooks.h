#pragma once
// What the browser pages need of the main window and the start-up around
// them: the busy mark that keeps Sync All from starting, whether data
// encryption is on (settings row 12), the engine that decrypts and encrypts
// the device's areas under g_dataEncryptionPassword, the free space of the
// device's data drive and the tray item of the no-trace browser. Each hook
// may be empty: no busy mark, encryption off, the drive's own free space,
// no tray item.
#include "storage/engine/CryptEngine.h"

#include <windows.h>

#include <functional>
#include <memory>

struct BrowserPageHooks {
    std::function<void(bool busy)> setBusy;
    std::function<bool()> encryptionOn;
    std::function<std::unique_ptr<CryptEngine>()> makeCryptEngine;
    // Bytes free for the user on the data drive; false when unreadable.
    std::function<bool(ULONGLONG& freeBytes)> freeSpace;
    std::function<void(bool enabled)> enableNoTraceTray;
    // True while the main window's Sync All runs.
    std::function<bool()> syncAllMode;

    void SetBusy(bool busy) const
    {
        if (setBusy)
            setBusy(busy);
    }
    bool EncryptionOn() const { return encryptionOn && encryptionOn(); }
    bool SyncAllMode() const { return syncAllMode && syncAllMode(); }
    std::unique_ptr<CryptEngine> MakeCryptEngine() const;
    bool DataDriveFreeSpace(ULONGLONG& freeBytes) const;
};

// The main window's busy mark for the length of one command.
class BusyScope {
public:
    BusyScope(const BrowserPageHooks& hooks, bool keep = false) : m_hooks(hooks), m_keep(keep) { m_hooks.SetBusy(true); }
    ~BusyScope()
    {
        if (!m_keep)
            m_hooks.SetBusy(false);
    }
    // During Sync All the run clears the mark when it ends.
    void Keep() { m_keep = true; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    const BrowserPageHooks& m_hooks;
    bool m_keep;
};

// The engine paths every page hands a no-trace engine.
class ISafeInternet;
void PrepareSafeInternet(ISafeInternet& engine);
// A check button of a dialog: its state, and setting it.
bool IsButtonChecked(HWND dialog, UINT id);
void CheckButton(HWND dialog, UINT id, bool checked);
// The text of a string number in the current language.
std::wstring BrowserPageText(UINT id);
