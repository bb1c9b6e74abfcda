#pragma once
// What the sync run tells the pages and the progress dialog. Called on the
// sync thread: a listener that touches windows posts that work to its own
// thread, in the order the calls came.
#include <windows.h>

#include <cstdint>
#include <string>

class CProfile;

class ISyncNotification {
public:
    // Once at the end of every run, after all pairs, also after an exception.
    virtual void OnSyncFinished() = 0;
    // After each pair has been walked.
    virtual void OnProfileSynced(CProfile* profile) = 0;
    // For each item whose action failed, and for a pair that could not be
    // listed (its two roots).
    virtual void OnItem(const std::wstring& computerPath, const std::wstring& devicePath, DWORD error)
    {
        (void)computerPath;
        (void)devicePath;
        (void)error;
    }

    // The sync kinds this listener hears (2 folder pairs, 4 My Documents;
    // every bit set hears every kind); written by CSyncProfile::AddListener.
    std::uint32_t m_kindMask = 0xFFFFFFFFu;

protected:
    ~ISyncNotification() = default;
};
