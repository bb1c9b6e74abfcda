#pragma once
// The workstation lock ("Desk-Bolt"): binds Deskbolt.dll, keeps the Run
// value that restarts the program locked at the next logon, remembers the
// device that unlocks, mirrors the lock pictures from the device to the PC
// and owns the lock window. One per program, created by the start-up window;
// every call on the UI thread.
#include "security/lock/DeskboltLibrary.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class AppConfiguration;
class DeskboltLockWindow;
class IDeskboltHost;
class IUSBAdapter;

class DeskboltController {
public:
    static constexpr int kRowArmed = 32;
    static constexpr int kRowLockHours = 33;
    static constexpr int kRowVendorId = 34;
    static constexpr int kRowProductId = 35;
    static constexpr int kRowSerial = 36;
    static constexpr int kRowHint = 37;
    static constexpr int kRowFontFirst = 38;   // height ... pitch and family: 38 to 50
    static constexpr int kRowFontFace = 51;

    explicit DeskboltController(IDeskboltHost& host);
    DeskboltController(const DeskboltController&) = delete;
    DeskboltController& operator=(const DeskboltController&) = delete;
    // Deletes the lock window and unloads the library; neither unlocks nor
    // touches the Run value.
    ~DeskboltController();

    // startedLocked: the program was started with -p. True when the library
    // loaded (and, on a normal start, the pictures were mirrored).
    bool Initialize(bool startedLocked);
    // False, and nothing changed, when the library is missing or no device
    // with a serial number is recorded to end the lock. On true the lock
    // window covers every screen and has the keyboard.
    bool Lock();
    bool Unlock();
    bool IsLocked() const { return m_locked; }
    bool IsStartedLocked() const { return m_startedLocked; }

    // Unloads the library unless the PC is locked, so that the host
    // clean-up at exit can delete it; a later Lock fails as without the
    // library. UI thread.
    void ReleaseLibrary();

    bool RememberUnlockDevice();
    // The present device has the stored vendor and product id and exactly
    // the stored serial number; a device without serial number never has.
    bool IsUnlockDevice();
    // A device is remembered that can unlock: it has a serial number.
    bool HasUnlockSerial() const { return !m_unlockSerial.empty(); }
    bool SetRunValue(bool set);
    // Writes the Run value (RegSetValueExW by default); tests give a
    // failing one. null: the default.
    using RunValueWriter = LSTATUS (*)(HKEY key, const wchar_t* name, const std::wstring& text);
    static void SetRunValueWriter(RunValueWriter writer);

    // The pictures (.jpg, .jpeg, .bmp in any case) of folder, in listing
    // order; false when the folder cannot be searched.
    static bool ListPictures(const std::wstring& folder, std::vector<std::wstring>& names);
    // folder, a backslash and "Desk-bolt pictures".
    static std::wstring PictureFolder(const std::wstring& folder);
    // The Run value's text for a program folder.
    static std::wstring RunValueText(const std::wstring& programFolder);

    DeskboltLockWindow* GetLockWindow() const { return m_lockWindow; }
    // True only while Unlock closes the lock window: the window's close
    // message counts from nobody else.
    bool IsClosingLockWindow() const { return m_closingLockWindow; }
    IDeskboltHost& Host() { return m_host; }

private:
    void ReloadUnlockDevice();
    void WriteDefaultFont();
    bool ShowLockWindow();
    bool CloseLockWindow();
    bool SyncPictures();
    void CallLibrary(int flag);

    IDeskboltHost& m_host;
    bool m_locked = false;
    bool m_startedLocked = false;
    bool m_closingLockWindow = false;
    uint32_t m_unlockVendorId = 0;
    uint32_t m_unlockProductId = 0;
    std::wstring m_unlockSerial;
    std::wstring m_programFolder;
    AppConfiguration* m_settings = nullptr;
    DeskboltLibrary m_library;
    DeskboltLockWindow* m_lockWindow = nullptr;
    IUSBAdapter* m_adapter = nullptr;
};

// The LOGFONT of the hint as rows 38 to 51 hold it (the default font when
// row 51 is empty).
LOGFONTW DeskboltDefaultFont();
