#pragma once
// One folder pair: a folder on the computer (side 0) and its counterpart on
// the device (side 1). Lists both sides into one SyncEntry tree, estimates
// the device space the pair's rule will need, and walks the tree so that
// the run thread classifies each entry, maps it through the rule and
// performs the action. Every file operation goes through the two sides'
// file systems; every copy, in either direction, through side 1's.
//
// Nothing is lost on the way: a side that cannot be listed completely
// fails the pair (only a missing root counts as empty, and never the root
// the mirror rules copy from), links and junctions are reported but never
// entered, copied or deleted, a folder that only one side has under the
// mirror rules goes after its contents and only when empty, and copies
// replace their target only once the new data are complete.
//
// One thread at a time calls it (the run thread, or the page's thread
// while it adds the pair). When both sides are plain folders, file copies
// go to a few copy threads of the pair's own, so that one copy's flush
// waits for the disk while the next ones are read and written; each copy
// still replaces its target only after its own data were flushed. The walk
// waits for the copies under way before any deletion, before a folder is
// removed and when it ends; a copy that failed meanwhile is reported with
// the late failures.
#include "sync/engine/CFilters.h"
#include "sync/engine/CSyncRule.h"
#include "sync/engine/SyncEntry.h"
#include "sync/engine/SyncSpaceStats.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CProfile;
class IFileSystem;

class CSyncFolders {
public:
    enum InitResult { kListed = 0, kListingFailed = 1, kBadRoots = 2 };
    enum KindMask : std::uint32_t { kFolderProfiles = 2, kMyDocuments = 4 };

    CSyncFolders();
    virtual ~CSyncFolders();
    CSyncFolders(const CSyncFolders&) = delete;
    CSyncFolders& operator=(const CSyncFolders&) = delete;

    // The file systems of side 0 (the computer, always plain folders) and
    // side 1 (the device: plain folder, zip archive or encrypted store), as
    // the pair's file-system manager hands them out; not owned.
    void SetFileSystems(IFileSystem* computer, IFileSystem* device);
    void SetProfile(CProfile* profile) { m_profile = profile; }
    void SetFilters(const std::wstring& text) { m_filters.SetFilters(text); }
    void SetRule(std::int32_t code) { m_rule.SetRule(code); }
    void SetKindMask(std::uint32_t mask) { m_kindMask = mask; }
    void SetClusterSize(std::uint32_t size) { m_clusterSize = size; }
    // Copy threads used when both sides are plain folders; 0 or 1 copies
    // on the calling thread.
    void SetCopyThreads(unsigned count) { m_copyThreads = count; }

    // kListed when both sides were listed, kListingFailed when a listing
    // failed (the tree is then empty and GetListingError tells why),
    // kBadRoots when the computer root is not a drive-letter path or the
    // device root is empty (nothing is listed).
    int Init(const std::wstring& computerRoot, const std::wstring& deviceRoot, bool recursive);
    // Lists both sides again from the stored roots; false as Init's 1 and 2.
    bool Rescan();
    DWORD GetListingError() const { return m_listingError; }
    // The store of side 0 or 1 whose last listing may lack items it holds
    // (IFileSystem::GetIncompleteListing); empty when that listing is whole.
    const std::wstring& GetIncompleteListing(int side) const { return m_incomplete[side]; }
    // Working files that killed or cut-off copies left, removed by the
    // listings of this pair so far: only hidden ones of the working name
    // (ReplacementFile::IsCopyLeftover), in plain folders, on a side the
    // rule lets the run write. Elsewhere they are left as they are and
    // never synchronised.
    const std::vector<std::wstring>& GetRemovedLeftovers() const { return m_removedLeftovers; }
    // The folder whose listing failed last.
    const std::wstring& GetListingFolder() const { return m_listingFolder; }

    // Device bytes the rule's copies will take (0 under rules 1 and 3).
    std::int64_t GetSpaceNeeded() const;
    const SyncSpaceStats& GetSpaceStats() const { return m_stats; }
    bool IsInKind(std::uint32_t kind) const { return (m_kindMask & kind) == m_kindMask; }
    std::uint32_t GetKindMask() const { return m_kindMask; }
    CProfile* GetProfile() const { return m_profile; }
    int GetItemCount() const { return m_itemCount; }
    const std::wstring& GetComputerRoot() const { return m_roots[0]; }
    const std::wstring& GetDeviceRoot() const { return m_roots[1]; }
    const SyncEntry& GetRoot() const { return m_root; }

    // The walk: CreateRoots, then Next(true, true) and Next(true, false)
    // until false; for each current entry Classify, MapAction, Perform.
    void CreateRoots();
    bool Next(bool descend, bool first);
    SyncEntry* GetCurrent() const { return m_current; }
    const std::wstring& GetRelativePath() const { return m_relativePath; }
    // The situation of the current entry (a SyncAction value).
    std::int32_t Classify();
    // The rule's action, except that nothing is deleted on a side for being
    // absent from the other side's listing when that listing may be
    // incomplete (GetIncompleteListing).
    std::int32_t MapAction(std::int32_t situation) const;
    // Carries the action out on the current entry; false leaves the cause in
    // the thread's last error and the paths below name the item.
    bool Perform(std::int32_t action);
    const std::wstring& GetComputerPath() const { return m_paths[0]; }
    const std::wstring& GetDevicePath() const { return m_paths[1]; }

    // Folders that one side alone had under a mirror rule are removed once
    // the walk leaves them, and only when they are empty; a removal that
    // failed for another reason is kept here for the caller to report, as
    // is a copy that failed on a copy thread after its Perform returned
    // true. A removal names the folder on its side alone (the other path
    // empty); a copy names both and its action.
    struct Failure {
        std::wstring computerPath;
        std::wstring devicePath;
        DWORD error;
        std::int32_t action = -1;
    };
    const std::vector<Failure>& GetLateFailures() const { return m_lateFailures; }

private:
    class CopyQueue;
    struct CopyJob;

    int List();
    bool ListSide(SyncEntry& entry, int side, const std::wstring& folder, bool isRoot);
    // The side whose missing root must not count as empty: the source of
    // the mirror rules (-1 under the other rules).
    int MirrorSource() const;
    // Whether the rule lets a run write on the side.
    bool WritesTo(int side) const;
    void RemoveLeftover(int side, const std::wstring& path);
    void SetCurrent(SyncEntry* entry);
    void ComposePaths();
    std::int32_t CompareContents();
    bool EnsureBuffers();
    bool CopyOrDeleteFile(int mode, std::int32_t action);
    bool CreateFolders();
    bool RemoveFolderIfEmpty(int side, const std::wstring& path);
    void LeaveFolder(SyncEntry* folder);
    void SetTimesOn(int side, const std::wstring& path, const FILETIME* times);
    // The copy of one file and, once it is in place, the source's times.
    bool CopyAndTime(SyncEntry& entry, int source, const std::wstring& from, const std::wstring& to);
    bool UseCopyQueue();
    // Waits for the queued copies and keeps those that failed; an exception
    // on a copy thread is thrown here.
    void FinishCopies();
    // Waits for the queued copies of a walk that has ended, dropping what
    // they left.
    void WaitForCopies();

    bool m_recursive = true;
    SyncSpaceStats m_stats;
    CSyncRule m_rule;
    CFilters m_filters;
    SyncEntry m_root;
    SyncEntry* m_parent = nullptr;
    SyncEntry* m_current = nullptr;
    std::size_t m_position = 0;
    CProfile* m_profile = nullptr;
    std::wstring m_relativePath;
    std::wstring m_roots[2];
    std::wstring m_sourcePath;
    std::wstring m_targetPath;
    std::wstring m_paths[2];
    int m_itemCount = 0;
    std::uint32_t m_kindMask = 0;
    std::uint32_t m_clusterSize = 4096;
    std::unique_ptr<char[]> m_buffers[2];
    IFileSystem* m_fileSystems[2] = {};
    int m_side = 0;
    DWORD m_listingError = ERROR_SUCCESS;
    std::wstring m_listingFolder;
    std::wstring m_incomplete[2];
    std::vector<std::wstring> m_removedLeftovers;
    DWORD m_classifyError = ERROR_SUCCESS;
    // Folders waiting for their contents to go: the entry and the side
    // that holds it.
    std::vector<std::pair<SyncEntry*, int>> m_pendingRemovals;
    std::vector<Failure> m_lateFailures;
    unsigned m_copyThreads = 8;
    std::unique_ptr<CopyQueue> m_copies;
};
