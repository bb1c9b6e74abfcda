#pragma once
// The run object of the sync engine: owns the folder pairs of the sync
// pages, keeps the listeners, and synchronises the pairs of one sync kind
// on a thread of its own while a page shows the modal progress dialog. One
// per main window; every run starts a new thread on the same object, and
// no thread outlives its run.
//
// No lock guards the pairs, listeners or bar: the pages change them only
// while no run is under way. StartThread, AddListener and RemoveListener
// wait for a run still returning (a thread that has told its end but not
// yet left) so that a listener going away, or the next run of Sync All,
// never meets it.
#include "platform/win32/Handle.h"
#include "sync/engine/CSyncFolders.h"
#include "sync/engine/run/ISyncNotification.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDiskSize;
class CProfile;
class PlumeProgressBar;

class CSyncProfile {
public:
    enum AddResult { kAdded = 0, kListingFailed = 1, kBadRoots = 2, kCannotInit = 3 };
    static constexpr std::int32_t kEveryKind = -1;
    // Reservations of the sync engine in the drive-space tracker.
    static constexpr int kReserveKind = 2;

    CSyncProfile();
    // Waits for a run still under way, then frees the pairs.
    virtual ~CSyncProfile();
    CSyncProfile(const CSyncProfile&) = delete;
    CSyncProfile& operator=(const CSyncProfile&) = delete;

    void SetDiskSize(CDiskSize* tracker) { m_diskSize = tracker; }
    CDiskSize* GetDiskSize() const { return m_diskSize; }
    std::uint64_t GetDiskTotalSize() const;
    std::int64_t GetDiskUsedSize() const;
    // A run is never refused for space.
    bool HasEnoughSpace() const { return true; }

    void SetKind(std::int32_t kind) { m_kind = kind; }
    std::int32_t GetKind() const { return m_kind; }
    void SetRule(std::int32_t code) { m_rule = code; }
    void SetFilterText(const std::wstring& text) { m_filters = text; }
    // The bar the run steps on its thread; null detaches it.
    void SetProgressBar(PlumeProgressBar* bar) { m_bar = bar; }

    // 0 added (or the profile's pair re-initialised), 1 a listing failed,
    // 2 bad roots (also a profile whose name cannot name a copy inside its
    // base folder, and folders that overlap: see the .cpp), 3 the pair could
    // not be initialised. A new pair whose
    // computer root equals another pair's (ignoring case) takes that pair's
    // place, and the replaced pair goes with its reservation.
    int AddFolderPair(const std::wstring& computerRoot, const std::wstring& deviceRoot, CProfile* profile,
                      std::uint32_t kindMask, bool recursive);
    bool RemovePair(CProfile* profile);
    // The folder and the Windows error of the listing that made the last
    // AddFolderPair answer kListingFailed.
    const std::wstring& GetFailedListingFolder() const { return m_failedListingFolder; }
    DWORD GetFailedListingError() const { return m_failedListingError; }
    void ApplyRuleToKind();
    int GetTotalItems() const;
    std::size_t GetPairCount() const { return m_pairs.size(); }
    CSyncFolders* GetPair(std::size_t index) const { return m_pairs[index].get(); }
    CSyncFolders* FindPair(CProfile* profile) const;

    void AddListener(ISyncNotification* listener, std::uint32_t mask);
    void RemoveListener(ISyncNotification* listener);

    // Waits for the previous run's thread to end, then starts a new one.
    // False when no thread could be made.
    bool StartThread();
    // Waits up to timeoutMs for the current run; true when none runs now.
    bool WaitForThread(DWORD timeoutMs = INFINITE);
    // The last run's exit code: 0 done, 1 no pairs, -1 ended by an
    // exception; false while it runs or when none ran.
    bool GetExitCode(int& code);

    // The steps of a run, on the sync thread (public for the tools).
    bool InitInstance();
    int Run();
    bool RunAll();
    bool RescanAll();

private:
    static DWORD WINAPI ThreadMain(void* self);
    void AddOrReplacePair(std::unique_ptr<CSyncFolders> pair);
    int ListingFailed(const CSyncFolders& pair);
    void Reserve(const CSyncFolders& pair, int sign);
    void Configure(CSyncFolders& pair, CProfile* profile, std::uint32_t kindMask);
    bool IsRunThread() const;
    void WaitForOtherRun();
    void SyncPair();
    void StepBar();
    void ReportFailure(const CSyncFolders& pair, const std::wstring& computer, const std::wstring& device,
                       DWORD error);
    void NotifyProfileSynced(const CSyncFolders& pair);
    void NotifyFinished();
    void ReportException(int ownCode, DWORD cause, const std::wstring& file, const std::wstring& text);

    CDiskSize* m_diskSize = nullptr;
    PlumeProgressBar* m_bar = nullptr;
    std::wstring m_filters;
    std::int32_t m_rule = 0;
    std::int32_t m_kind = kEveryKind;
    std::vector<std::unique_ptr<CSyncFolders>> m_pairs;
    std::size_t m_cursor = 0;
    bool m_cursorValid = false;
    std::vector<ISyncNotification*> m_listeners;
    // Pairs whose last listing failed; they are reported, not walked.
    std::vector<const CSyncFolders*> m_unlisted;
    std::wstring m_failedListingFolder;
    DWORD m_failedListingError = ERROR_SUCCESS;
    win32::KernelHandle m_thread;
    DWORD m_threadId = 0;
};
