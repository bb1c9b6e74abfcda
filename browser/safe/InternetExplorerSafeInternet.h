#pragma once
// No-trace browsing for Internet Explorer: its four data folders point at
// the device's "IExplore" folder, its history index and typed-address keys
// are swapped for the device's copies, its window title reads
// "Zu Varuz Izudiraz" and its start page is the device's. The end merges the
// session's favourites into the archive, has CleanUp.exe empty the
// session's folders and puts every value back.
//
// Crash safety: the PC's values and "Enabled" = "1" are in "SafeIE.ini"
// before the first key changes, and "Switch Step" says how far the switch
// came, so that a recovery restores each key only from a complete backup
// and writes to the device only what belongs to the session. A recovery
// lowers the step as it saves and puts back each piece, so one that stops
// half-way leaves the next just what is left.
#include "browser/safe/SafeInternet.h"

#include <functional>

class InternetExplorerSafeInternet : public ISafeInternet {
public:
    // Where the switch to the device stands ("Switch Step" of the state file).
    enum SwitchStep : int {
        kNothingSwapped = 0,
        kHistoryBackedUp = 1,
        kHistorySwapped = 2,
        kTypedBackedUp = 3,
        kTypedSwapped = 4,
        kOnDevice = 5,
    };

    InternetExplorerSafeInternet() = default;
    ~InternetExplorerSafeInternet() override;

    void SetPaths(const wchar_t* programFolder, const wchar_t* outputFolder) override;
    bool IsBrowserInstalled() override { return true; }
    bool DeleteTraces(int mask) override;
    bool Enable() override;
    // False also when the favourites could not be merged into the archive:
    // the session's "Favorites" folder then stays for the next session's
    // end, and the PC is back all the same.
    bool Disable() override;
    void Recover() override { RecoverHost(); }
    bool LoadSettings() override;

    bool CaptureHostSettings();
    bool SwitchToDevice();
    bool ApplyNoTraceSettings();
    // Saves the session onto the device when there is one and puts the PC's
    // keys and values back; "Enabled" becomes "0" only when all came back.
    bool RecoverHost();
    bool RestoreHostSettings(bool allBack);

    // Called after each step of the switch is on record (afterStep) and
    // each step a recovery lowers it to (afterRecoveryStep); a test ends the
    // process there.
    std::function<void(int step)> afterStep;
    std::function<void(int step)> afterRecoveryStep;

    static constexpr const wchar_t* kStateSection = L"Safe IE";
    static constexpr const wchar_t* kNoTraceTitle = L"Zu Varuz Izudiraz";

    // One of the two keys swapped for the session (defined with the engine).
    struct SwappedKey;

private:
    bool BackUpKey(const SwappedKey& key, int backedUpStep);
    bool ReplaceKey(const SwappedKey& key, int swappedStep);
    // Puts one key back from its backup, saving the session's key to the
    // device first when the step says it is still there; lowers step past
    // the key once it is back.
    bool RestoreKey(const SwappedKey& key, int& step, bool deviceKnown);
    // Records a lower step (never a higher one).
    void Lower(int& step, int to);
    void WriteStep(int step);
    void Reached(int step);
    static unsigned RunCleanUpTool(void* self);
    std::wstring DevicePath(const wchar_t* name) const { return m_outputFolder + name; }

    std::wstring m_savedWindowTitle;
    std::wstring m_savedFavorites;
    std::wstring m_savedHistory;
    std::wstring m_savedCookies;
    std::wstring m_savedCache;
    std::wstring m_savedStartPage;
};
