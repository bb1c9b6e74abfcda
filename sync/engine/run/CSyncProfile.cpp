/*
 * Lists folder pairs, reserves drive space for them and walks them on a worker thread.
 * AddFolderPair configures and lists a pair before it joins the list; StartThread then leads
 * through ThreadMain and Run to RunAll, which lists everything again, walks the pairs of the
 * chosen kind one by one and lists once more. Failures of single items go to the listeners and do
 * not stop the run, while an exception ends it with a message box. A reservation is computed from
 * the pair's present state, so it has to be withdrawn before that state changes.
 */
#include "sync/engine/run/CSyncProfile.h"

#include "platform/zip/ZipException.h"
#include "security/encryption/CDiskSize.h"
#include "sync/engine/CProfile.h"
#include "sync/engine/PairNames.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/progress/PlumeProgressBar.h"

#include <algorithm>
#include <exception>

namespace {

constexpr int kFileFailure = 768;    // "Synchronization failed at file "%s"\n%s"
constexpr int kRunFailure = 769;     // "Synchronization failed"
constexpr std::size_t kMaxExceptionText = 8192;

// Answers an empty string for null, empty or unconvertible text. The length counts the terminator:
// "abc" gives 4, so the string is made 3 long, and the second call writes the closing zero onto
// the string's own terminator.
std::wstring WidenMessage(const char* text)
{
    if (text == nullptr || *text == '\0')
        return {};
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 1)
        return {};
    std::wstring wide(static_cast<std::size_t>(length - 1), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    if (wide.size() > kMaxExceptionText)
        wide.resize(kMaxExceptionText);
    return wide;
}

// Whether a listener with this mask hears a pair or run of that kind.
bool Hears(const ISyncNotification* listener, std::uint32_t kind)
{
    return (listener->m_kindMask & kind) != 0;
}

// Whether the pair's two folders stay where a run may touch them. The copy
// of a My Folders pair (a profile with a base folder) is the folder of the
// profile's name directly inside the base folder; a name such as "" or
// ".." would make it the base folder itself or one outside it. Neither
// copy may be, hold or lie inside its computer folder, nor a My Folders
// pair's computer folder the base folder: a mirror rule would delete the
// other pairs' copies.
bool PairStaysInPlace(const CProfile& profile, const std::wstring& computerRoot, const std::wstring& deviceRoot)
{
    if (FoldersOverlap(computerRoot, deviceRoot))
        return false;
    const std::wstring& base = profile.GetBaseFolder();
    if (base.empty())
        return true;
    return IsPlainIdentifier(profile.GetName()) && !FoldersOverlap(computerRoot, base);
}

} // namespace

CSyncProfile::CSyncProfile() = default;

CSyncProfile::~CSyncProfile()
{
    // The thread works on this object, so it has to end before the members are destroyed.
    WaitForThread();
}

std::uint64_t CSyncProfile::GetDiskTotalSize() const
{
    return m_diskSize ? m_diskSize->GetTotalBytes() : 0;
}

std::int64_t CSyncProfile::GetDiskUsedSize() const
{
    return m_diskSize ? m_diskSize->GetProjectedUsedBytes() : 0;
}

// Adds (+1) or withdraws (-1) what the pair needs now; without a tracker nothing is reserved. The
// amount is asked from the pair at each call and not remembered, so a withdrawal matches its
// reservation only if neither the rule nor the listing changed in between.
void CSyncProfile::Reserve(const CSyncFolders& pair, int sign)
{
    if (m_diskSize)
        m_diskSize->Reserve(sign * pair.GetSpaceNeeded(), kReserveKind);
}

// Hands the pair the filters and rule set at this moment. Later changes do not reach it by
// themselves: a new rule needs ApplyRuleToKind, and a new filter text needs another AddFolderPair
// for the profile. Both callers run this before Init, so the listing is made with these settings.
void CSyncProfile::Configure(CSyncFolders& pair, CProfile* profile, std::uint32_t kindMask)
{
    FileSystemManager* manager = profile->GetFileSystemManager();
    pair.SetFileSystems(manager->GetFileSystem(0), manager->GetFileSystem(1));
    pair.SetProfile(profile);
    pair.SetFilters(m_filters);
    pair.SetRule(m_rule);
    pair.SetKindMask(kindMask);
    if (m_diskSize)
        pair.SetClusterSize(m_diskSize->GetClusterSize());
}

CSyncFolders* CSyncProfile::FindPair(CProfile* profile) const
{
    for (const auto& pair : m_pairs)
        if (pair->GetProfile() == profile)
            return pair.get();
    return nullptr;
}

int CSyncProfile::AddFolderPair(const std::wstring& computerRoot, const std::wstring& deviceRoot, CProfile* profile,
                                std::uint32_t kindMask, bool recursive)
{
    // The computer root must start with a drive, as "C:" does; a network path such as
    // "\\server\share" has a backslash in second place and is refused. The null test also protects
    // the dereference of profile below.
    if (computerRoot.size() < 2 || computerRoot[1] != L':' || deviceRoot.empty() || profile == nullptr)
        return kBadRoots;
    if (!PairStaysInPlace(*profile, computerRoot, deviceRoot)) {
        // A pair this profile had keeps running no more.
        RemovePair(profile);
        return kBadRoots;
    }
    if (CSyncFolders* existing = FindPair(profile)) {
        // The old amount goes first, because Configure and Init may change what the pair needs.
        Reserve(*existing, -1);
        Configure(*existing, profile, kindMask);
        const int listed = existing->Init(computerRoot, deviceRoot, recursive);
        if (listed == CSyncFolders::kListingFailed)
            return ListingFailed(*existing);
        if (listed != CSyncFolders::kListed)
            return kCannotInit;
        Reserve(*existing, +1);
        return kAdded;
    }
    std::unique_ptr<CSyncFolders> pair;
    try {
        pair = std::make_unique<CSyncFolders>();
    } catch (const std::bad_alloc&) {
        return kCannotInit;
    }
    Configure(*pair, profile, kindMask);
    const int listed = pair->Init(computerRoot, deviceRoot, recursive);
    if (listed == CSyncFolders::kListingFailed)
        return ListingFailed(*pair);
    // A new pair that fails up to here was never in the list, so the smart pointer frees it and
    // the other pairs stay as they were.
    if (listed != CSyncFolders::kListed)
        return kCannotInit;
    // Reserved before the move, which leaves this pointer empty.
    Reserve(*pair, +1);
    AddOrReplacePair(std::move(pair));
    return kAdded;
}

// Copies the folder and error out of the pair, since a new pair is freed as soon as AddFolderPair
// returns. The fallbacks make sure that a failure is not shown with an empty folder while the
// device root is known, nor with the code for success.
int CSyncProfile::ListingFailed(const CSyncFolders& pair)
{
    m_failedListingFolder = pair.GetListingFolder().empty() ? pair.GetDeviceRoot() : pair.GetListingFolder();
    m_failedListingError = pair.GetListingError() != ERROR_SUCCESS ? pair.GetListingError() : ERROR_READ_FAULT;
    return kListingFailed;
}

void CSyncProfile::AddOrReplacePair(std::unique_ptr<CSyncFolders> pair)
{
    // Windows paths: "C:\Data" and "c:\data" are one folder.
    for (auto& slot : m_pairs) {
        if (SamePathIgnoringCase(slot->GetComputerRoot(), pair->GetComputerRoot())) {
            // The old pair is destroyed by the assignment below, so its reservation is withdrawn
            // while it can still be asked. The new pair takes over its position in the run order.
            Reserve(*slot, -1);
            slot = std::move(pair);
            m_cursorValid = false;
            return;
        }
    }
    m_pairs.push_back(std::move(pair));
}

bool CSyncProfile::RemovePair(CProfile* profile)
{
    const auto found = std::find_if(m_pairs.begin(), m_pairs.end(),
                                    [profile](const auto& pair) { return pair->GetProfile() == profile; });
    if (found == m_pairs.end())
        return false;
    // The erase frees the pair, so its amount has to be read before it.
    Reserve(**found, -1);
    m_pairs.erase(found);
    m_cursorValid = false;
    return true;
}

void CSyncProfile::ApplyRuleToKind()
{
    for (const auto& pair : m_pairs) {
        if (!pair->IsInKind(static_cast<std::uint32_t>(m_kind)))
            continue;
        // The order matters: with 5 MB needed under the old rule and 2 MB under the new one, this
        // gives 5 - 5 + 2 = 2. Setting the rule first would give 5 - 2 + 2 = 5, and the old amount
        // would stay reserved.
        Reserve(*pair, -1);
        pair->SetRule(m_rule);
        Reserve(*pair, +1);
    }
}

// Counts from the listings as they stand. InitInstance takes this as the bar's maximum before
// RunAll lists again, so files that came or went since then are not in it.
int CSyncProfile::GetTotalItems() const
{
    int total = 0;
    for (const auto& pair : m_pairs)
        if (pair->IsInKind(static_cast<std::uint32_t>(m_kind)))
            total += pair->GetItemCount();
    return total;
}

bool CSyncProfile::IsRunThread() const
{
    return m_threadId != 0 && ::GetCurrentThreadId() == m_threadId;
}

void CSyncProfile::WaitForOtherRun()
{
    if (!IsRunThread())
        WaitForThread();
}

// Adding a listener again only replaces its mask, so it is not called twice for one event. The
// list holds plain pointers and owns nothing: a listener has to be removed before it is destroyed.
void CSyncProfile::AddListener(ISyncNotification* listener, std::uint32_t mask)
{
    WaitForOtherRun();
    listener->m_kindMask = mask;
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void CSyncProfile::RemoveListener(ISyncNotification* listener)
{
    WaitForOtherRun();
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

bool CSyncProfile::StartThread()
{
    // A run that told its end may still be returning; the next one must
    // not share the pairs with it.
    WaitForThread();
    // With handle and id cleared first, a failed CreateThread leaves the object as if no run had
    // been started.
    m_thread.Reset();
    m_threadId = 0;
    DWORD id = 0;
    // Created suspended so that the handle and id are stored before the run begins; otherwise
    // IsRunThread could answer false on the run's own thread.
    HANDLE thread = ::CreateThread(nullptr, 0, &CSyncProfile::ThreadMain, this, CREATE_SUSPENDED, &id);
    if (thread == nullptr)
        return false;
    m_thread.Reset(thread);
    m_threadId = id;
    ::ResumeThread(thread);
    return true;
}

bool CSyncProfile::WaitForThread(DWORD timeoutMs)
{
    if (!m_thread)
        return true;
    // A thread that waits for its own end would never return, so the run thread gets false at
    // once.
    if (IsRunThread())
        return false;
    // An ended thread's handle stays signalled, so later calls answer true without waiting.
    return ::WaitForSingleObject(m_thread.Get(), timeoutMs) == WAIT_OBJECT_0;
}

// Leaves code untouched when it answers false. STILL_ACTIVE is 259, which a run does not return,
// so it cannot be mistaken for a result; -1 travels as 0xFFFFFFFF and is turned back by the cast.
bool CSyncProfile::GetExitCode(int& code)
{
    DWORD exitCode = STILL_ACTIVE;
    if (!m_thread || !::GetExitCodeThread(m_thread.Get(), &exitCode) || exitCode == STILL_ACTIVE)
        return false;
    code = static_cast<int>(exitCode);
    return true;
}

// An exception that left a thread function would end the whole process. Run handles those of the
// walk itself; this catch takes what InitInstance or the reporting in Run throws.
DWORD WINAPI CSyncProfile::ThreadMain(void* parameter)
{
    auto* self = static_cast<CSyncProfile*>(parameter);
    try {
        self->InitInstance();
        return static_cast<DWORD>(self->Run());
    } catch (...) {
        return static_cast<DWORD>(-1);
    }
}

bool CSyncProfile::InitInstance()
{
    if (m_bar) {
        m_bar->SetPos(0);
        m_bar->SetStep(1);
        m_bar->SetMax(static_cast<float>(GetTotalItems()));
    }
    return true;
}

int CSyncProfile::Run()
{
    int result = -1;
    try {
        // RunAll answers false only when there are no pairs. Items that failed do not change the
        // code: such a run still ends with 0.
        result = RunAll() ? 0 : 1;
        NotifyFinished();
        return result;
    } catch (const zip::ZipException& failure) {
        // This kind of exception knows its file and system error, so the report can name both.
        ReportException(kFileFailure, failure.SystemError(), failure.FileName(), WidenMessage(failure.what()));
    } catch (const std::exception& failure) {
        ReportException(kRunFailure, 0, {}, WidenMessage(failure.what()));
    } catch (...) {
        ReportException(kRunFailure, 0, {}, {});
    }
    // The listeners hear of the end after a failure too, so that a page waiting for it is not left
    // hanging.
    NotifyFinished();
    return -1;
}

// Whatever the dialog throws is swallowed here, so that Run still gets to NotifyFinished.
void CSyncProfile::ReportException(int ownCode, DWORD cause, const std::wstring& file, const std::wstring& text)
{
    // A dialog object without parent that is never shown: its error report
    // is the program's message box.
    try {
        IoProgressDlg box(nullptr);
        if (ownCode == kFileFailure)
            box.ReportError(ownCode, cause, file.c_str(), text.c_str());
        else
            box.ReportError(ownCode, 0);
    } catch (...) {
    }
}

bool CSyncProfile::RescanAll()
{
    // The entries are plain pointers into m_pairs, so the list is built anew with every listing.
    m_unlisted.clear();
    if (m_pairs.empty())
        return false;
    if (m_diskSize) {
        m_diskSize->Refresh();
        // Wipes the engine's whole reservation, which is why the loop below only adds and never
        // withdraws. Pairs whose listing failed are reserved for as well.
        m_diskSize->ClearReserved(kReserveKind);
    }
    bool all = true;
    for (const auto& pair : m_pairs) {
        if (!pair->Rescan()) {
            all = false;
            m_unlisted.push_back(pair.get());
        }
        Reserve(*pair, +1);
    }
    return all;
}

bool CSyncProfile::RunAll()
{
    if (m_pairs.empty())
        return false;
    // The result is not needed, because the failed pairs are in m_unlisted. Pairs of other kinds
    // are listed too, which keeps their reservations current.
    RescanAll();
    const auto kind = static_cast<std::uint32_t>(m_kind);
    for (std::size_t i = 0; i < m_pairs.size(); ++i) {
        const CSyncFolders& pair = *m_pairs[i];
        if (!pair.IsInKind(kind))
            continue;
        // A pair whose listing failed would do nothing while the run looks
        // clean: it is reported with its two roots and not walked.
        if (std::find(m_unlisted.begin(), m_unlisted.end(), &pair) != m_unlisted.end()) {
            // The fallback keeps a failed listing from reaching the listeners with the code for
            // success.
            const DWORD error = pair.GetListingError() != ERROR_SUCCESS ? pair.GetListingError() : ERROR_BAD_PATHNAME;
            ReportFailure(pair, pair.GetComputerRoot(), pair.GetDeviceRoot(), error);
            continue;
        }
        // An archive whose directory had to be rebuilt may lack items: the
        // user is told, and the walk deletes nothing for their absence.
        for (int side = 0; side < 2; ++side)
            if (!pair.GetIncompleteListing(side).empty())
                ReportFailure(pair, side == 0 ? pair.GetIncompleteListing(0) : pair.GetComputerRoot(),
                              side == 1 ? pair.GetIncompleteListing(1) : pair.GetDeviceRoot(), ERROR_FILE_CORRUPT);
        // SyncPair takes its pair from this index, so it has to be set before the call.
        m_cursor = i;
        m_cursorValid = true;
        SyncPair();
    }
    m_cursorValid = false;
    // The run has changed both sides, so the listings and reservations are brought up to date.
    RescanAll();
    return true;
}

void CSyncProfile::StepBar()
{
    if (m_bar)
        m_bar->StepIt(0);
}

// Walks the pair at m_cursor. Each item's situation from Classify is turned into an action by
// MapAction and carried out by Perform; a failed item is reported and the walk goes on. Only the
// first call of Next passes true as its second argument.
void CSyncProfile::SyncPair()
{
    CSyncFolders& pair = *m_pairs[m_cursor];
    pair.CreateRoots();
    for (bool more = pair.Next(true, true); more; more = pair.Next(true, false)) {
        const std::int32_t situation = pair.Classify();
        // Items in situation 1 or 2 move the bar by one step, all others by two.
        if (situation != 1 && situation != 2)
            StepBar();
        if (!pair.Perform(pair.MapAction(situation))) {
            // Read at once, because fetching the paths for the report could overwrite the thread's
            // last error.
            const DWORD error = ::GetLastError();
            ReportFailure(pair, pair.GetComputerPath(), pair.GetDevicePath(), error);
        }
        StepBar();
    }
    // Folders removed once the walk left them (named on their side alone)
    // and copies that failed on a copy thread.
    for (const auto& late : pair.GetLateFailures())
        ReportFailure(pair, late.computerPath, late.devicePath, late.error);
    // Sent after the late failures, and also when items failed, so it marks the end of the pair
    // and not its success.
    NotifyProfileSynced(pair);
}

// Listeners are chosen by the pair's own mask, not by the kind of the run.
void CSyncProfile::ReportFailure(const CSyncFolders& pair, const std::wstring& computer, const std::wstring& device,
                                 DWORD error)
{
    for (ISyncNotification* listener : m_listeners)
        if (Hears(listener, pair.GetKindMask()))
            listener->OnItem(computer, device, error);
}

void CSyncProfile::NotifyProfileSynced(const CSyncFolders& pair)
{
    for (ISyncNotification* listener : m_listeners)
        if (Hears(listener, pair.GetKindMask()))
            listener->OnProfileSynced(pair.GetProfile());
}

// Here the kind of the run decides: kind 2 reaches a listener with mask 3 but not one with mask 4.
// kEveryKind has all bits set and reaches each listener whose mask is not 0.
void CSyncProfile::NotifyFinished()
{
    for (ISyncNotification* listener : m_listeners)
        if (Hears(listener, static_cast<std::uint32_t>(m_kind)))
            listener->OnSyncFinished();
}
