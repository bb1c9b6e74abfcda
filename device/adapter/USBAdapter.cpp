/*
 * Presents the attached USB sticks to the program and runs commands on the one that is selected.
 * Selecting a record has the factory build a chip manager in its slot, which m_holder points to.
 * Most chip commands become numbered jobs posted to one worker thread, which runs them in posting
 * order and posts a reply to the caller. The caller either waits for that reply or returns at
 * once, and several jobs then report through m_notifier. Volume events keep m_records current;
 * records and m_current are used under m_lock, and device events are sent after it is released.
 */
#include "device/adapter/USBAdapter.h"

#include "device/chipsets/UnknownUSBChipset.h"

#include "device/facade/DeviceNotification.h"
#include "device/light/DeviceDiscovery.h"
#include "device/scsi/IDeviceIoPort.h"

#include <cwctype>
#include <functional>
#include <map>
#include <vector>

namespace {

// The one shared adapter; it exists from the first acquire until the last matching release.
USBAdapter* g_instance = nullptr;

// The replies a thread's open waits still expect: the sequence number and,
// once it came, the result. A reply for a number not listed is stale.
thread_local std::map<uint32_t, std::optional<int>> t_pendingReplies;

void Wipe(std::wstring& text)
{
    // SecureZeroMemory is used because an ordinary fill of memory that is about to be given up may
    // be optimised away.
    SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

// The pointer stays valid until keep is next changed. The text getters below share m_text, so a
// caller must copy one answer before asking for another.
const wchar_t* Text(std::wstring& keep, const std::wstring& value)
{
    keep = value;
    return keep.c_str();
}

// 47 sectors of 512 bytes, the larger of the two transfer sizes the timing jobs use.
constexpr uint32_t kTimedBufferBytes = 24064;  // 47 sectors

USBNotifier* FullNotifier()
{
    // Answers null without an adapter instead of creating one.
    return g_instance ? &g_instance->Notifier() : nullptr;
}

IUSBAdapter* AcquireFull()
{
    return USBAdapter::AcquireInstance();
}

const FullAdapterLink kLink{&AcquireFull, &FullNotifier};

} // namespace

// Clears passwords and hint from memory wherever a block ends, be it after its job or after a
// failed post.
ChipJobParams::~ChipJobParams()
{
    Wipe(s0);
    Wipe(s1);
    Wipe(s2);
}

USBAdapter* USBAdapter::AcquireInstance()
{
    // An existing adapter keeps the parts it was made with, so no second port or discovery is
    // opened for another reference.
    if (g_instance)
        return AcquireInstance(USBAdapterParts{});
    return AcquireInstance(USBAdapterParts{OpenDeviceIoPort(), OpenDeviceDiscovery(), &SystemSleeper()});
}

USBAdapter* USBAdapter::AcquireInstance(USBAdapterParts parts)
{
    // The parts count only for the first caller, whose sleeper must not be null because the
    // constructor dereferences it. Each acquire adds a reference that needs its own Release.
    if (!g_instance)
        g_instance = new USBAdapter(std::move(parts));
    ++g_instance->m_references;
    return g_instance;
}

USBAdapter* USBAdapter::Instance()
{
    return g_instance;
}

void USBAdapter::RegisterFullAdapterLink()
{
    SetFullAdapterLink(&kLink);
}

void USBAdapter::Release()
{
    if (m_references > 0 && --m_references == 0) {
        // Cleared before the delete, so that lookups made while the destructor runs find no
        // adapter.
        g_instance = nullptr;
        delete this;
    }
}

// Members are initialised in the order of their declaration, so m_port and m_discovery must be
// declared before the members built from them.
USBAdapter::USBAdapter(USBAdapterParts parts)
    : m_port(std::move(parts.port)),
      m_discovery(std::move(parts.discovery)),
      m_sleeper(*parts.sleeper),
      m_watcher(*m_port, m_sleeper),
      m_setup(*m_discovery),
      m_mounts(*m_discovery),
      m_info(*m_port, m_sleeper),
      m_factory(*m_port, m_sleeper)
{
    m_info.SetControllerType(2);
    m_ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The stack size is the commit, not only the reservation.
    m_thread = CreateThread(nullptr, kWorkerStackBytes, &USBAdapter::ThreadMain, this, 0, &m_threadId);
    // Waits until the worker has its message queue, since a message posted to a thread without one
    // is lost. Without a thread, IsWorkerReady answers false and jobs are refused.
    if (m_thread)
        WaitForSingleObject(m_ready, INFINITE);
    else
        m_threadId = 0;
    m_files = std::make_unique<FileManager>(&m_notifier);
}

// The manager goes first, while the worker can still confirm that it has finished with it. Job 1
// then ends the worker's loop, and only after the thread is gone are the event, the file manager
// and the watcher taken down.
USBAdapter::~USBAdapter()
{
    m_restartId.reset();
    ReleaseChipManager();
    if (m_thread) {
        // Asked first so that the stop job is not sent to a worker that has already ended.
        if (IsWorkerReady()) {
            const uint32_t sequence = ++m_sequence;
            t_pendingReplies[sequence];
            if (PostThreadMessageW(m_threadId, kAdapterJobMessage, kDeviceJobBase + 1,
                                   static_cast<LPARAM>(GetCurrentThreadId()) |
                                       (static_cast<LPARAM>(sequence) << 32)))
                WaitForReply(sequence);
            else
                t_pendingReplies.erase(sequence);
        }
        // The wait is bounded, so a job stuck in a device command cannot hold up the shutdown for
        // ever; the thread is then ended by force.
        if (WaitForSingleObject(m_thread, kWorkerStopWaitMs) != WAIT_OBJECT_0)
            TerminateThread(m_thread, 1);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    if (m_ready)
        CloseHandle(m_ready);
    m_files.reset();
    m_watcher.Destroy();
}

// ---- worker -------------------------------------------------------------

DWORD WINAPI USBAdapter::ThreadMain(void* self)
{
    auto* adapter = static_cast<USBAdapter*>(self);
    MSG msg;
    // Looking into the queue makes Windows create it. This must happen before m_ready is set,
    // because the constructor takes the event as leave to post.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    SetEvent(adapter->m_ready);
    for (;;) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // 0 is WM_QUIT and -1 an error; either ends the worker.
        if (got == 0 || got == -1)
            break;
        TranslateMessage(&msg);
        // Serves windows this thread may own. Jobs are thread messages without a window, so
        // dispatching does nothing to them and they are handled below.
        DispatchMessageW(&msg);
        if (msg.message != kAdapterJobMessage)
            continue;
        // The upper half of the low 32 bits tells the two kinds of job apart, and the lower 16
        // bits carry the job number.
        const WPARAM high = msg.wParam & 0xFFFF0000;
        if (high == kDeviceJobBase) {
            if (!adapter->RunDeviceJob(msg.wParam, msg.lParam))
                break;
        } else if (high == kChipJobBase) {
            adapter->RunChipJob(msg.wParam, reinterpret_cast<ChipJobParams*>(msg.lParam));
        }
    }
    return 0;
}

GenericUSBManager* USBAdapter::Manager()
{
    // m_holder points to the factory's slot, not to the manager, so a slot that has been emptied
    // reads as null here.
    return m_holder ? m_holder->get() : nullptr;
}

// Runs a job that needs no parameter block and replies to the caller. False ends the worker, which
// job 1 alone does. Numbers without a case, job 0 among them, just answer 1, and IsWorkerReady
// relies on that.
bool USBAdapter::RunDeviceJob(WPARAM job, LPARAM param)
{
    GenericUSBManager* manager = Manager();
    const int n = static_cast<int>(job & 0xFFFF);
    int result = 1;
    switch (n) {
    case 1:
        if (manager)
            manager->DetachDeviceHandle();
        break;
    case 2:
        result = manager ? manager->Logout(1) : 1;
        // With this capability Logout does not wait, so the result reaches the program as a
        // progress event instead.
        if (manager && (manager->GetCapabilities() & kCapAsyncLogout))
            m_notifier.NotifyProgress(2, result, nullptr);
        break;
    case 3:
        result = manager ? manager->Open() : 1;
        break;
    case 4:
        if (manager) {
            result = manager->VerifyFinger();
            const int matched = manager->GetMatchedFinger();
            // A matched finger's number takes the place of the plain result when it is not 0.
            m_notifier.NotifyProgress(2, matched != 0 ? matched : result, nullptr);
        }
        break;
    case 5:
        result = manager ? AnswerReplug(manager->LowLevelFormat(false) ? kChipDone : kChipFailed) : 0;
        break;
    case 6:
        FinishRestart();
        break;
    case 7:
        if (manager) {
            bool state = false;
            manager->IsWriteProtected(state);
            result = state ? 1 : 0;
        }
        break;
    case 8:
        result = manager ? manager->QueryWriteProtection() : 1;
        break;
    case 9:
    case 10: {
        const bool reads = n == 9;
        // Both runs move the same amount, 6016 sectors: 6016 single ones, then 128 blocks of 47.
        const uint32_t t1 = reads ? TimeReads(1, 6016) : TimeWrites(1, 6016);
        const uint32_t t2 = reads ? TimeReads(47, 128) : TimeWrites(47, 128);
        // Packs both times in units of 16 ms. 3200 ms and 1600 ms become 200 and 100, packed as
        // 200 * 65536 + 100 = 13107300.
        result = static_cast<int>(((t1 >> 4) << 16) | ((t2 >> 4) & 0xFFFF));
        break;
    }
    default:
        break;
    }
    // Undoes the packing of the poster: 0x00000005000001A4 is thread 0x1A4 waiting for sequence 5.
    const DWORD caller = static_cast<DWORD>(param & 0xFFFFFFFF);
    const LPARAM sequence = static_cast<LPARAM>(static_cast<uint64_t>(param) >> 32);
    if (caller != 0)
        PostThreadMessageW(caller, kAdapterReplyMessage, static_cast<WPARAM>(result), sequence);
    // The reply goes out before the loop ends, so the destructor's wait gets its answer.
    return n != 1;
}

void USBAdapter::RunChipJob(WPARAM job, ChipJobParams* params)
{
    // Takes over the block that PostChipJob handed across, so it is freed and wiped when the job
    // returns.
    std::unique_ptr<ChipJobParams> block(params);
    GenericUSBManager* manager = Manager();
    const int n = static_cast<int>(job & 0xFFFF);
    int result = 1;
    switch (n) {
    case 0: {
        long r = kChipFailed;
        if (AcquireVolumes(true)) {
            // Read again because AcquireVolumes may have asked subscribers and waited in between.
            manager = Manager();
            if (manager) {
                // The sizes are widened before the multiplication: 4194304 KB is 4294967296 bytes,
                // one more than 32 bits can hold.
                r = manager->Repartition(block->s1, block->s0, block->s2, uint64_t(block->secureAreaKB) * 1024,
                                         uint64_t(block->programAreaKB) * 1024, static_cast<int>(block->value));
            } else {
                m_notifier.NotifyProgress(0, 0, nullptr);
            }
        }
        // Runs after failure as well as success, so the watcher leaves the taking mode and the
        // manager is attached to the handle that is current afterwards.
        AcquireVolumes(false);
        RefreshShellViews();
        // Sends a re-plug notice, if there is one, ahead of the final result.
        result = AnswerReplug(r);
        m_notifier.NotifyProgress(2, result, nullptr);
        break;
    }
    case 1:
        if (manager) {
            const int index = manager->AreaToPartitionIndex(static_cast<int>(block->value));
            // The steps stop at the first failure: an area without a partition gives a negative
            // index, and then nothing is selected or written.
            result = index >= 0 && m_files->SelectArea(static_cast<uint32_t>(index)) &&
                     m_files->WriteFile(block->s3, 0);
        }
        break;
    case 2:
        if (manager) {
            result = manager->Login(block->s1, 1);
            // The same capability bit decides in Login whether the caller waits, so the result is
            // notified just when nobody is waiting for it.
            if (manager->GetCapabilities() & kCapAsyncLogin)
                m_notifier.NotifyProgress(2, result, nullptr);
        }
        break;
    case 3:
        if (manager) {
            // s1 is the current password, s0 the new one and s2 the hint, as ChangePassword fills
            // them.
            result = manager->ChangePasswordChecked(block->s1, block->s0, block->s2);
            if (manager->GetCapabilities() & kCapAsyncLogin)
                m_notifier.NotifyProgress(2, result, nullptr);
        }
        break;
    case 4:
        if (manager) {
            result = manager->EnrollFinger(static_cast<int>(block->value));
            m_notifier.NotifyProgress(2, result, nullptr);
        }
        break;
    case 5:
        if (manager)
            result = manager->DeleteFingers(block->value);
        break;
    case 6:
        if (manager)
            result = manager->SetChipMode(static_cast<int>(block->value));
        break;
    case 7:
        if (manager)
            result = manager->SetHint(block->s2);
        break;
    case 8:
        if (manager)
            result = static_cast<IScsiIo*>(manager)->WriteSectors(block->lba, block->count, block->buffer);
        break;
    case 9:
        if (manager)
            result = static_cast<IScsiIo*>(manager)->ReadSectors(block->lba, block->count, block->buffer);
        break;
    default:
        break;
    }
    // The block is still owned here, so its thread and sequence can be read after the job.
    if (block->callerThread != 0)
        PostThreadMessageW(block->callerThread, kAdapterReplyMessage, static_cast<WPARAM>(result),
                           static_cast<LPARAM>(block->sequence));
}

// Reduces a chip result to success or failure. A result that calls for a re-plug counts as success
// and also tells the subscribers so.
bool USBAdapter::AnswerReplug(long result)
{
    if (result == kChipDone)
        return true;
    if (result == kChipDoneReplug) {
        m_notifier.NotifyProgress(3, 1, nullptr);
        return true;
    }
    return false;
}

uint32_t USBAdapter::TimeReads(uint32_t sectors, uint32_t rounds)
{
    GenericUSBManager* manager = Manager();
    if (!manager)
        return 0;
    std::vector<BYTE> buffer(kTimedBufferBytes);
    uint32_t total = 0;
    for (uint32_t i = 0; i < rounds; ++i) {
        const DWORD start = GetTickCount();
        // One failed read voids the whole measurement, since a partial sum would look like a fast
        // device.
        if (!static_cast<IScsiIo*>(manager)->ReadSectors(0, sectors, buffer.data()))
            return 0;
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        total += GetTickCount() - start;
    }
    return total;
}

uint32_t USBAdapter::TimeWrites(uint32_t sectors, uint32_t rounds)
{
    GenericUSBManager* manager = Manager();
    if (!manager)
        return 0;
    std::vector<BYTE> buffer(kTimedBufferBytes);
    IScsiIo* io = manager;
    // The sectors are read first so that the timed writes put back the content that was there. If
    // they cannot be read, nothing is written.
    if (!io->ReadSectors(0, sectors, buffer.data()))
        return 0;
    uint32_t total = 0;
    for (uint32_t i = 0; i < rounds; ++i) {
        const DWORD start = GetTickCount();
        if (!io->WriteSectors(0, sectors, buffer.data()))
            return 0;
        total += GetTickCount() - start;
    }
    return total;
}

// ---- posting and waiting -------------------------------------------------

int USBAdapter::WaitForReply(uint32_t sequence)
{
    auto& pending = t_pendingReplies;
    pending[sequence];
    std::optional<int> quitCode;
    int answer = 0;
    bool workerEnded = false;
    for (;;) {
        if (pending[sequence].has_value()) {
            answer = *pending[sequence];
            break;
        }
        MSG msg;
        bool any = false;
        while (!pending[sequence].has_value() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            any = true;
            if (msg.message == WM_QUIT) {
                // Quitting is held back until the wait is over and posted again below, so the
                // program's own message loop still gets to see it.
                quitCode = static_cast<int>(msg.wParam);
                continue;
            }
            if (msg.message == kAdapterReplyMessage && msg.hwnd == nullptr) {
                auto it = pending.find(static_cast<uint32_t>(msg.lParam));
                // A reply is stored only for a listed number that has no result yet.
                if (it != pending.end() && !it->second)
                    it->second = static_cast<int>(msg.wParam);
                // Any other reply is stale: dropped.
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (pending[sequence].has_value())
            continue;
        if (workerEnded)
            break;  // the queue was emptied after the worker had ended
        // The wait below wakes for input that came after the queue was last looked at, so it is
        // entered only after a pass that found the queue empty.
        if (any)
            continue;
        HANDLE thread = m_thread;
        // Watching the thread handle as well keeps a worker that dies during a job from leaving
        // the caller waiting for ever.
        const DWORD wait = thread ? MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT)
                                  : WAIT_OBJECT_0;
        if (wait == WAIT_OBJECT_0 || wait == WAIT_FAILED)
            workerEnded = true;  // one more pass for a reply it posted before ending
    }
    pending.erase(sequence);
    if (quitCode)
        PostQuitMessage(*quitCode);
    return answer;
}

// Sends the empty job 0 and waits for its answer. Jobs run in posting order, so true also means
// that jobs posted earlier have finished. Not for use on the worker, which would be waiting for
// itself.
bool USBAdapter::IsWorkerReady()
{
    // A thread handle is signalled once the thread has ended, so a timeout is the sign of a live
    // worker.
    if (!m_thread || WaitForSingleObject(m_thread, 0) != WAIT_TIMEOUT)
        return false;
    const uint32_t sequence = ++m_sequence;
    t_pendingReplies[sequence];
    if (!PostThreadMessageW(m_threadId, kAdapterJobMessage, kDeviceJobBase + 0,
                            static_cast<LPARAM>(GetCurrentThreadId()) | (static_cast<LPARAM>(sequence) << 32))) {
        t_pendingReplies.erase(sequence);
        return false;
    }
    return WaitForReply(sequence) != 0;
}

// With wait, answers the job's result; without it, 1 says only that the job was posted. 0 also
// stands for a worker that does not answer or a post that failed.
int USBAdapter::PostDeviceJob(int n, bool wait)
{
    if (!IsWorkerReady()) {
        m_notifier.NotifyError(1, 269, nullptr);
        return 0;
    }
    const uint32_t sequence = ++m_sequence;
    // A job nobody waits for is not listed, so its reply is dropped as stale by a later wait.
    if (wait)
        t_pendingReplies[sequence];
    const BOOL posted = PostThreadMessageW(m_threadId, kAdapterJobMessage, kDeviceJobBase + n,
                                           static_cast<LPARAM>(GetCurrentThreadId()) |
                                               (static_cast<LPARAM>(sequence) << 32));
    if (!wait)
        return posted ? 1 : 0;
    if (!posted) {
        t_pendingReplies.erase(sequence);
        return 0;
    }
    return WaitForReply(sequence);
}

ChipJobParams* USBAdapter::NewChipJobParams()
{
    // Checks the worker before anything is allocated. The block then belongs to the caller until
    // PostChipJob takes it.
    if (!IsWorkerReady())
        return nullptr;
    return new ChipJobParams();
}

bool USBAdapter::PostChipJob(int n, ChipJobParams* params, bool wait, int* reply)
{
    params->callerThread = GetCurrentThreadId();
    params->sequence = ++m_sequence;
    // Copied because the worker owns the block once it is posted and may already have deleted it.
    const uint32_t sequence = params->sequence;
    if (wait)
        t_pendingReplies[sequence];
    if (!PostThreadMessageW(m_threadId, kAdapterJobMessage, kChipJobBase + n, reinterpret_cast<LPARAM>(params))) {
        // The worker did not get the block, so it is freed here. Erasing a number that was not
        // listed does nothing.
        delete params;
        t_pendingReplies.erase(sequence);
        return false;
    }
    if (wait && reply)
        *reply = WaitForReply(sequence);
    return true;
}

// The common path of commands with parameters: check the worker, fill a block, post it and perhaps
// wait. Without wait, true means posted.
bool USBAdapter::ChipOperation(int n, bool wait, const std::function<void(ChipJobParams&)>& fill)
{
    ChipJobParams* params = NewChipJobParams();
    if (!params) {
        m_notifier.NotifyError(1, 269, nullptr);
        return false;
    }
    // Runs on the calling thread before the post, so the caller's strings are copied into the
    // block and need not outlive the call.
    fill(*params);
    int reply = 0;
    if (!PostChipJob(n, params, wait, &reply))
        return false;
    return wait ? reply != 0 : true;
}

bool USBAdapter::Repartition(const wchar_t* currentPassword, const wchar_t* newPassword, const wchar_t* hint,
                             uint32_t secureAreaKB, uint32_t programAreaKB, int mode)
{
    // Not waited for, since the job may take long; job 0 reports its outcome as a progress event.
    // Null texts become empty ones, because a std::wstring cannot be assigned from null.
    return ChipOperation(0, false, [&](ChipJobParams& p) {
        p.s1 = currentPassword ? currentPassword : L"";
        p.s0 = newPassword ? newPassword : L"";
        p.s2 = hint ? hint : L"";
        p.secureAreaKB = secureAreaKB;
        p.programAreaKB = programAreaKB;
        p.value = static_cast<uint32_t>(mode);
    });
}

bool USBAdapter::LowLevelFormat()
{
    // True says that the format was queued, not that it succeeded.
    return PostDeviceJob(5, false) != 0;
}

bool USBAdapter::QueryWriteProtection()
{
    return PostDeviceJob(8, true) != 0;
}

bool USBAdapter::ChangePassword(const wchar_t* oldPassword, const wchar_t* newPassword, const wchar_t* hint)
{
    // Waits unless the chip logs in asynchronously. The worker tests the same bit, so the result
    // arrives either as the return value or as a progress event.
    const bool wait = !(GetCapabilities() & kCapAsyncLogin);
    return ChipOperation(3, wait, [&](ChipJobParams& p) {
        p.s1 = oldPassword ? oldPassword : L"";
        p.s0 = newPassword ? newPassword : L"";
        p.s2 = hint ? hint : L"";
    });
}

bool USBAdapter::SetPassword(const wchar_t* newPassword)
{
    const bool wait = !(GetCapabilities() & kCapAsyncLogin);
    // Shares job 3 with ChangePassword; the current password and the hint stay empty.
    return ChipOperation(3, wait, [&](ChipJobParams& p) { p.s0 = newPassword ? newPassword : L""; });
}

bool USBAdapter::SetHint(const wchar_t* hint)
{
    return ChipOperation(7, true, [&](ChipJobParams& p) { p.s2 = hint ? hint : L""; });
}

bool USBAdapter::Login(const wchar_t* password)
{
    const bool wait = !(GetCapabilities() & kCapAsyncLogin);
    return ChipOperation(2, wait, [&](ChipJobParams& p) { p.s1 = password ? password : L""; });
}

bool USBAdapter::Logout()
{
    // Logging out has a capability bit of its own, so a chip can be asynchronous in one direction
    // and not in the other.
    const bool wait = !(GetCapabilities() & kCapAsyncLogout);
    return PostDeviceJob(2, wait) != 0;
}

bool USBAdapter::VerifyFinger()
{
    return PostDeviceJob(4, false) != 0;
}

bool USBAdapter::EnrollFinger(int finger)
{
    // Does not wait: job 4 notifies the result when the finger has been handled.
    return ChipOperation(4, false, [&](ChipJobParams& p) { p.value = static_cast<uint32_t>(finger); });
}

bool USBAdapter::DeleteFingers(int fingerMask)
{
    return ChipOperation(5, true, [&](ChipJobParams& p) { p.value = static_cast<uint32_t>(fingerMask); });
}

bool USBAdapter::WriteSectors(uint32_t lba, uint32_t sectorCount, const void* buffer)
{
    // The block carries the pointer, not the data, and the call returns before the job runs. The
    // caller must keep the buffer alive and unchanged until the worker has used it.
    return ChipOperation(8, false, [&](ChipJobParams& p) {
        p.lba = lba;
        p.count = sectorCount;
        p.buffer = const_cast<void*>(buffer);
    });
}

bool USBAdapter::ReadSectors(uint32_t lba, uint32_t sectorCount, void* buffer)
{
    // The worker fills the caller's buffer later, so the memory must outlive the call and its
    // content is not ready on return.
    return ChipOperation(9, false, [&](ChipJobParams& p) {
        p.lba = lba;
        p.count = sectorCount;
        p.buffer = buffer;
    });
}

// The upper 16 bits hold the time of the single-sector reads and the lower 16 that of the
// 47-sector reads, both in units of 16 ms. 0 also stands for a failure.
uint32_t USBAdapter::MeasureReadTime()
{
    return static_cast<uint32_t>(PostDeviceJob(9, true));
}

uint32_t USBAdapter::MeasureWriteTime()
{
    return static_cast<uint32_t>(PostDeviceJob(10, true));
}

bool USBAdapter::SetChipMode(int value)
{
    return ChipOperation(6, true, [&](ChipJobParams& p) { p.value = static_cast<uint32_t>(value); });
}

bool USBAdapter::CopyFileToArea(const wchar_t* path, int value)
{
    // The value is an area; the worker turns it into a partition index before it writes.
    return ChipOperation(1, true, [&](ChipJobParams& p) {
        p.s3 = path ? path : L"";
        p.value = static_cast<uint32_t>(value);
    });
}

// Begins a restart that the volume events complete later. The instance id and the expected number
// of volumes are taken first, because both come from the current device, which ReleaseChipManager
// lets go.
bool USBAdapter::RestartDevice()
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_current)
            m_restartId = m_current->GetInstanceId();
    }
    // The number of volumes that must come back; OnVolumeArrived counts it down before it selects
    // the device again.
    m_restartCount = static_cast<uint32_t>(GetPartitionState());
    m_watcher.StopWatching();
    ReleaseChipManager();
    // Posted without asking the worker first: a missing worker answers false.
    if (!m_thread)
        return false;
    return PostThreadMessageW(m_threadId, kAdapterJobMessage, kDeviceJobBase + 6,
                              static_cast<LPARAM>(GetCurrentThreadId()) |
                                  (static_cast<LPARAM>(++m_sequence) << 32)) != FALSE;
}

// The worker's half of the restart. It copies the id under the lock and restarts without holding
// it, so volume events that arrive meanwhile can be handled. Success is not reported here but by
// OnVolumeArrived, once the volumes are back.
void USBAdapter::FinishRestart()
{
    m_notifier.NotifyProgress(0, 0, nullptr);
    std::wstring id;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_restartId)
            id = *m_restartId;
    }
    if (id.empty() || !m_setup.RestartDevice(id))
        m_notifier.NotifyDeviceEvent(kDeviceRestartFailed, 0, nullptr);
}

// ---- devices -------------------------------------------------------------

void USBAdapter::SetControllerType(int type)
{
    m_info.SetControllerType(type);
}

bool USBAdapter::EnumerateDevices(bool refresh, IDeviceNotification* target)
{
    // Without a refresh the known records are announced again. Handles are gathered first and
    // notified after the lock is released, so a subscriber may call back and change the records.
    if (!refresh) {
        std::vector<DeviceHandle> handles;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            m_records.ResetCursor();
            while (USBDeviceRecord* record = m_records.NextRecord())
                handles.push_back(m_records.HandleOf(record));
        }
        for (DeviceHandle handle : handles)
            m_notifier.NotifyDeviceEvent(kDeviceArrived, handle, target);
        return true;
    }
    bool ok = m_watcher.CreateNotifyWindow();
    m_watcher.SetAdapter(this);
    const int type = m_info.ControllerType();
    if (type >= 12 && type <= 15)
        return CreateFingerprintDevice(type) && ok;
    // The scan stands first in the condition, so it runs even when the notify window could not be
    // made; the failure still shows in the answer.
    return ScanVolumes() && ok;
}

bool USBAdapter::ScanVolumes()
{
    if (m_mounts.GetLastError() != 0)
        return false;
    m_setup.ResetEnumeration();
    std::wstring usbId, path, physical;
    while (m_setup.NextStorageVolume(usbId, path, physical)) {
        // The physical device name is what ties the enumerated volume to its drive letter.
        const wchar_t letter = m_mounts.GetDriveLetter(physical);
        if (letter == 0) {
            m_notifier.NotifyError(0, static_cast<int>(m_mounts.GetLastError()), nullptr);
            continue;
        }
        const wchar_t upper = static_cast<wchar_t>(towupper(letter));
        if (upper == L'A' || upper == L'B')
            continue;
        std::unique_lock<std::recursive_mutex> guard(m_lock);
        USBDeviceRecord* record = nullptr;
        // Only a newly made record needs identifying. A further volume of a known device has just
        // added its letter.
        if (m_records.AddVolume(usbId, path, letter, record) != 1)
            continue;
        if (IdentifyVolume(letter, record)) {
            const DeviceHandle handle = m_records.HandleOf(record);
            // Released before the event, so subscribers are not called while the records are
            // locked.
            guard.unlock();
            m_notifier.NotifyDeviceEvent(kDeviceArrived, handle, nullptr);
        } else {
            DeviceHandle gone = 0;
            // The new record holds this one letter, so removing the letter deletes the record too.
            m_records.RemoveVolume(letter, gone);
        }
    }
    DeviceHandle only = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // A single device leaves no choice to the user and is selected at once.
        if (m_records.Count() == 1) {
            m_records.ResetCursor();
            only = m_records.HandleOf(m_records.NextRecord());
        }
    }
    // Selected by handle outside the lock: a record that has gone meanwhile is simply not found.
    if (only)
        SelectDevice(only);
    return true;
}

namespace {

// "\\.\X:", the path every controller command of a volume goes through.
std::wstring DrivePath(wchar_t letter)
{
    return std::wstring(L"\\\\.\\") + letter + L":";
}

} // namespace

// Opens the volume, asks the controller who it is and stores the answer in the record. The caller
// holds m_lock. False leaves the record in the map for the caller to remove.
bool USBAdapter::IdentifyVolume(wchar_t letter, USBDeviceRecord* record)
{
    HANDLE volume = m_watcher.OpenVolume(DrivePath(letter));
    if (!volume)
        return false;
    HANDLE holder = volume;
    // Hands over the address of a local variable, so the handle must be detached again before this
    // method returns.
    m_info.AttachDeviceHandle(&holder);
    std::wstring product, vendor, revision;
    int type = m_info.Identify(product, vendor, revision);
    if (type == controller_type::kUnknown) {
        // The family of unknown controllers stays only with a medium.
        // A manager of its own: the adapter's slot holds the current device's.
        UnknownUSBChipset probe(*FindChipTraits(type), *m_port, m_sleeper);
        probe.AttachDeviceHandle(&holder);
        if (!probe.CheckMedium())
            type = 0;
        probe.DetachDeviceHandle();
    }
    m_info.DetachDeviceHandle();
    // Closes what holder contains by now, because the code it was attached to has its address and
    // may have changed it.
    if (holder)
        m_port->Close(holder);
    if (type == 0)
        return false;
    return m_records.SetRecordIdentity(m_records.HandleOf(record), type, vendor, product);
}

bool USBAdapter::SelectDevice(DeviceHandle device)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return SelectRecord(m_records.FindRecord(device));
}

// Makes the record current by building a chip manager on the first of its volumes that allows one.
// The caller holds m_lock.
bool USBAdapter::SelectRecord(USBDeviceRecord* record)
{
    if (!record)
        return false;
    const DeviceHandle handle = m_records.HandleOf(record);
    record->ResetLetterCursor();
    const int type = record->GetControllerType();
    std::vector<std::pair<wchar_t, std::wstring>> letters;
    // The letters are copied out first, because the loop below may take letters from the record or
    // delete it.
    for (auto entry = record->NextLetter(); entry.first != 0 && !entry.second.empty(); entry = record->NextLetter())
        letters.push_back(entry);
    for (const auto& [letter, path] : letters) {
        ChipManagerSlot& slot = m_factory.CreateChipManager(type, m_watcher.WatchVolume(DrivePath(letter), false));
        if (slot) {
            slot->SetNotifier(&m_notifier);
            m_files->SetDevice(slot.get());
            slot->SetFileManager(m_files.get());
            // The slot's address is kept, so resetting or refilling the slot shows through Manager
            // at once.
            m_holder = &slot;
            m_current = record;
            m_chipOpened = false;
            return true;
        }
        m_holder = nullptr;
        if (type == controller_type::kUnknown) {
            DeviceHandle gone = 0;
            // 3 means that the record itself was deleted with its last letter, so the loop must
            // stop.
            if (m_records.RemoveVolume(letter, gone) == 3)
                break;
        }
    }
    (void)handle;
    m_watcher.StopWatching();
    return false;
}

bool USBAdapter::CreateFingerprintDevice(int type)
{
    // The fingerprint sensor's guest managers are not part of this build.
    (void)type;
    return false;
}

// Lets go of the current device and destroys its manager. m_current is cleared first, so that
// queries made during the wait below find no device.
void USBAdapter::ReleaseChipManager()
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_current = nullptr;
    }
    if (Manager()) {
        IsWorkerReady();  // no job runs past this exchange
        // Emptied only after the exchange, because a job still running would be using this
        // manager.
        m_factory.Slot().reset();
    }
    m_holder = nullptr;
}

// Opens the chip through a worker job when it is not open yet. Without a manager it answers true,
// so callers check for the manager themselves.
bool USBAdapter::EnsureChipOpen()
{
    m_chipOpened = true;
    GenericUSBManager* manager = Manager();
    if (manager && !manager->IsOpen())
        m_chipOpened = PostDeviceJob(3, true) != 0;
    return m_chipOpened;
}

GenericUSBManager* USBAdapter::OpenedManager()
{
    GenericUSBManager* manager = Manager();
    if (!manager || !EnsureChipOpen())
        return nullptr;
    // Read again, because waiting for the open job dispatches messages, and a removal event among
    // them may have released the manager.
    return Manager();
}

wchar_t USBAdapter::AreaDriveLetter(int x, int area)
{
    if (!IsWorkerReady())
        return 0;
    // Ten letters and a terminating null. GetDriveLetters answers -1 without a device, and the
    // loop then does not run.
    wchar_t letters[11] = {};
    const int count = GetDriveLetters(letters, 10);
    for (int i = 0; i < count && i < 10 && letters[i]; ++i) {
        HANDLE volume = m_watcher.OpenVolume(DrivePath(letters[i]));
        if (!volume)
            continue;
        bool flag = false;
        long answer = -1;
        // Fetched anew for each letter, so the loop does not hold on to an earlier pointer.
        if (GenericUSBManager* manager = Manager()) {
            const std::wstring password = std::to_wstring(x);
            // The area decides which question is put to the manager; the first volume with a
            // non-negative answer and a set flag wins.
            if (area == kAreaPublic)
                answer = manager->IsVolumeAccessible(volume, letters[i], password, flag);
            else if (area == kAreaSecure)
                answer = manager->IsVolumeLocked(volume, letters[i], password, flag);
            else
                answer = manager->IsVolumeSecure(volume, letters[i], password, flag);
        }
        m_port->Close(volume);
        if (answer >= 0 && flag)
            return letters[i];
    }
    return 0;
}

// Gets a volume handle from the watcher and attaches it to the manager. While there is none, each
// failure is put to the subscribers, and their answer decides whether to try again.
bool USBAdapter::AcquireVolumes(bool take)
{
    HANDLE* holder = m_watcher.WatchVolume(L"", take);
    // The watcher hands out a pointer to its handle, so both a null pointer and an empty handle
    // count as failure.
    for (int tries = 1; !holder || !*holder; ++tries) {
        // Give up without anyone to ask, when asked to, or after the cap.
        if (m_notifier.SubscriberCount() == 0 || tries >= kAcquireVolumeTries ||
            !m_notifier.NotifyError(1, 270, nullptr))
            return false;
        holder = m_watcher.WatchVolume(L"", take);
    }
    if (GenericUSBManager* manager = Manager())
        manager->AttachDeviceHandle(holder);
    return true;
}

// ---- volume events --------------------------------------------------------

int USBAdapter::OnVolumeArrived(wchar_t letter)
{
    const std::optional<std::wstring> path = m_mounts.GetVolumeInterfaceOfDrive(letter);
    if (!path) {
        if (m_mounts.GetLastError() != 0)
            return m_notifier.NotifyError(0, static_cast<int>(m_mounts.GetLastError()), nullptr);
        // The mount manager is working, so this is just a drive that is not a removable storage
        // volume, and nothing is reported.
        return 0;
    }
    const std::optional<std::wstring> id = m_setup.GetUsbIdOfVolume(*path);
    if (!id) {
        if (m_setup.GetLastError() != 0)
            return m_notifier.NotifyError(0, static_cast<int>(m_setup.GetLastError()), nullptr);
        return 0;
    }
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    const bool other = !(m_restartId && *m_restartId == *id);
    USBDeviceRecord* record = nullptr;
    const int r = m_records.AddVolume(*id, *path, letter, record);
    if (r == 1) {
        if (!IdentifyVolume(letter, record)) {
            DeviceHandle gone = 0;
            // The record was made for this letter alone, so this deletes it and answers 3.
            return m_records.RemoveVolume(letter, gone);
        }
        if (other) {
            const DeviceHandle handle = m_records.HandleOf(record);
            guard.unlock();
            m_notifier.NotifyDeviceEvent(kDeviceArrived, handle, nullptr);
            return 0;
        }
    } else if (r == 2) {
        if (other) {
            const DeviceHandle handle = m_records.HandleOf(record);
            guard.unlock();
            m_notifier.NotifyDeviceEvent(kDeviceEvent4, handle, nullptr);
            return 0;
        }
    } else {
        return 0;
    }
    // A volume of the device being re-plugged came back.
    if (m_restartPending && m_restartCount > 0 && --m_restartCount == 0) {
        m_restartPending = false;
        m_restartId.reset();
        const bool selected = SelectRecord(record);
        guard.unlock();
        // Completes the restart for the subscribers, after the lock has been released.
        m_notifier.NotifyProgress(2, selected ? 1 : 0, nullptr);
    }
    return 0;
}

void USBAdapter::OnVolumeRemoved(wchar_t letter)
{
    std::unique_lock<std::recursive_mutex> guard(m_lock);
    // Owner and current handle are read before the removal, which may delete the record that both
    // come from.
    const std::optional<std::wstring> owner = m_records.FindInstanceIdByVolume(letter);
    const bool other = !(m_restartId && owner && *m_restartId == *owner);
    const DeviceHandle current = CurrentHandle();
    DeviceHandle removed = 0;
    const int r = m_records.RemoveVolume(letter, removed);
    if (r == 3) {
        if (!other) {
            // The restarting device has lost its last letter; from now on its returning volumes
            // are counted.
            m_restartPending = true;
        } else if (removed == current && current != 0) {
            // The record is already deleted, so the pointer is dropped before the lock is
            // released. From here on the handle names the device.
            m_current = nullptr;
            guard.unlock();
            // Sent while the manager still exists, so subscribers can finish with it; the second
            // event follows once it is gone.
            m_notifier.NotifyDeviceEvent(kCurrentDeviceRemoving, removed, nullptr);
            ReleaseChipManager();
            m_notifier.NotifyDeviceEvent(kDeviceRemoved, removed, nullptr);
        }
        return;
    }
    if (m_restartPending)
        ++m_restartCount;
}

bool USBAdapter::QueryRemoveCurrent()
{
    // Passes on the subscribers' answer to the question whether the device may be removed.
    return m_notifier.NotifyDeviceEvent(kQueryRemoveDevice, CurrentHandle(), nullptr);
}

// ---- queries ----------------------------------------------------------------

DeviceHandle USBAdapter::CurrentHandle()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_current ? m_records.HandleOf(m_current) : 0;
}

// 0 stands for the current device. The caller holds m_lock, and the pointer is good only for as
// long as it does.
USBDeviceRecord* USBAdapter::RecordOf(DeviceHandle device)
{
    if (device == 0)
        return m_current;
    return m_records.FindRecord(device);
}

DeviceHandle USBAdapter::GetCurrentDevice()
{
    return CurrentHandle();
}

bool USBAdapter::HasDevice()
{
    return CurrentHandle() != 0;
}

bool USBAdapter::CheckPassword(const wchar_t* password)
{
    GenericUSBManager* manager = Manager();
    return manager && manager->CheckPassword(password ? password : L"");
}

int USBAdapter::GetPartitionState()
{
    GenericUSBManager* manager = Manager();
    // The exchange with the worker lets queued jobs finish before the manager is asked from this
    // thread.
    if (!manager || !HasDevice() || !IsWorkerReady())
        return 0;
    return manager->GetPartitionState();
}

uint32_t USBAdapter::GetCapabilities()
{
    GenericUSBManager* manager = Manager();
    return manager ? manager->GetCapabilities() : 0;
}

int USBAdapter::GetMaxPasswordLength()
{
    GenericUSBManager* manager = Manager();
    return manager ? manager->GetMaxPasswordLength() : 0;
}

int USBAdapter::GetMaxHintLength()
{
    GenericUSBManager* manager = Manager();
    return manager ? manager->GetMaxHintLength() : 0;
}

uint32_t USBAdapter::GetSecurityFlags()
{
    // This and the size queries below open the chip on first use, so they may wait for the worker.
    GenericUSBManager* manager = OpenedManager();
    return manager ? manager->GetSecurityFlags() : 0;
}

uint64_t USBAdapter::GetCapacity()
{
    GenericUSBManager* manager = OpenedManager();
    return manager ? manager->Capacity() : 0;
}

uint64_t USBAdapter::GetSecureAreaSize()
{
    GenericUSBManager* manager = OpenedManager();
    return manager ? manager->SecureSize() : 0;
}

uint64_t USBAdapter::GetPublicAreaSize()
{
    GenericUSBManager* manager = OpenedManager();
    if (!manager)
        return 0;
    const uint64_t used = manager->CdSize() + manager->SecureSize();
    // What the CD and secure areas leave over: 8000 with 600 and 3000 used gives 4400. If the
    // areas exceed the capacity the answer is 0, not a wrapped unsigned value.
    return manager->Capacity() >= used ? manager->Capacity() - used : 0;
}

const wchar_t* USBAdapter::GetHint()
{
    GenericUSBManager* manager = OpenedManager();
    if (!manager)
        return nullptr;
    return Text(m_text, manager->GetHint());
}

const wchar_t* USBAdapter::GetSerialNumber()
{
    GenericUSBManager* manager = OpenedManager();
    if (manager) {
        const std::wstring serial = manager->GetSerial();
        // The chip's own serial number is preferred; the record's is used when it is empty or the
        // chip cannot be opened. Without a device the text is empty, not null.
        if (!serial.empty())
            return Text(m_text, serial);
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return Text(m_text, m_current ? m_current->GetSerial() : std::wstring());
}

bool USBAdapter::IsWriteProtected(uint16_t* state)
{
    GenericUSBManager* manager = Manager();
    if (!manager)
        return false;
    bool protectedState = false;
    const bool ok = manager->IsWriteProtected(protectedState);
    // The caller may pass null to learn only whether the query worked.
    if (state)
        *state = protectedState ? 1 : 0;
    return ok;
}

// Answers the number of letters written, or -1 without a device or manager.
int USBAdapter::GetDriveLetters(wchar_t* out, uint32_t count)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!Manager() || !m_current)
        return -1;
    uint32_t written = 0;
    m_current->ResetLetterCursor();
    for (auto entry = m_current->NextLetter(); entry.first != 0 && written < count; entry = m_current->NextLetter()) {
        if (entry.second.empty())
            break;
        out[written++] = entry.first;
    }
    // Terminated only if there is room: letters E, F and G with a count of 2 fill the buffer and
    // leave no null, so the caller must go by the returned number.
    if (written < count)
        out[written] = 0;
    return static_cast<int>(written);
}

wchar_t USBAdapter::GetAreaDriveLetter1(int reserved)
{
    return AreaDriveLetter(reserved, kAreaPublic);
}

wchar_t USBAdapter::GetAreaDriveLetter2(int reserved)
{
    return AreaDriveLetter(reserved, kAreaSecure);
}

wchar_t USBAdapter::GetAreaDriveLetter4(int reserved)
{
    return AreaDriveLetter(reserved, kAreaCd);
}

wchar_t USBAdapter::GetProgramDriveLetter(int reserved)
{
    if (!Manager() || !HasDevice())
        return 0;
    const uint32_t flags = GetSecurityFlags();
    // A program area comes first and the public area stands in for it; with neither there is no
    // letter.
    if (flags & kSecProgramArea)
        return GetAreaDriveLetter4(reserved);
    if (flags & kSecPublicArea)
        return GetAreaDriveLetter1(reserved);
    return 0;
}

wchar_t USBAdapter::GetDataDriveLetter(int reserved)
{
    if (!Manager() || !HasDevice())
        return 0;
    const uint32_t flags = GetSecurityFlags();
    // Prefers the secure area for data and falls back to the public one.
    if (flags & kSecSecureArea)
        return GetAreaDriveLetter2(reserved);
    if (flags & kSecPublicArea)
        return GetAreaDriveLetter1(reserved);
    return 0;
}

const wchar_t* USBAdapter::GetProduct(DeviceHandle device)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    USBDeviceRecord* record = RecordOf(device);
    // Copied into m_text under the lock, so the text does not depend on the record staying in the
    // map.
    return record ? Text(m_text, record->GetProduct()) : nullptr;
}

void USBAdapter::ClearStringList(std::vector<std::wstring>& out)
{
    out.clear();
}

int USBAdapter::GetProductId(DeviceHandle device)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    USBDeviceRecord* record = RecordOf(device);
    // -1 marks an unknown handle, or handle 0 without a current device.
    return record ? record->GetProductId() : -1;
}

const wchar_t* USBAdapter::GetVendor(DeviceHandle device)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    USBDeviceRecord* record = RecordOf(device);
    return record ? Text(m_text, record->GetVendor()) : nullptr;
}

int USBAdapter::GetVendorId(DeviceHandle device)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    USBDeviceRecord* record = RecordOf(device);
    return record ? record->GetVendorId() : -1;
}

const wchar_t* USBAdapter::GetDeviceName(DeviceHandle device)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    USBDeviceRecord* record = RecordOf(device);
    return record ? Text(m_text, record->GetDeviceName()) : nullptr;
}

const wchar_t* USBAdapter::GetInstanceId(DeviceHandle device)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    USBDeviceRecord* record = RecordOf(device);
    return record ? Text(m_text, record->GetInstanceId()) : nullptr;
}

int USBAdapter::GetDeviceIndex(DeviceHandle device)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    USBDeviceRecord* record = RecordOf(device);
    // The index given out is the controller type; 0 means that no record was found.
    return record ? record->GetControllerType() : 0;
}

void USBAdapter::QueueHostFile(const wchar_t* path)
{
    if (path)
        m_files->AddFile(path);
}

void USBAdapter::ClearHostFiles()
{
    m_files->ClearFiles();
}

bool USBAdapter::DeleteAreaFile(const wchar_t* name, int area)
{
    // The deletion runs on the calling thread, so queued jobs are let finish and the chip is
    // opened first.
    if (!IsWorkerReady() || !Manager() || !EnsureChipOpen())
        return false;
    const int index = Manager()->AreaToPartitionIndex(area);
    if (index < 0)
        return false;
    m_files->SelectArea(static_cast<uint32_t>(index));
    return m_files->DeleteFile(name ? name : L"");
}

void USBAdapter::RefreshShellViews()
{
    if (Manager())
        RefreshDeviceShellViews(*this);
}

bool USBAdapter::AbortOperation()
{
    GenericUSBManager* manager = Manager();
    // Called directly and not as a job, since a queued abort would run only after the operation it
    // is meant to stop.
    return manager && manager->Abort();
}

bool USBAdapter::WriteHiddenData(const void* data, int length)
{
    GenericUSBManager* manager = OpenedManager();
    // A negative length is refused before the conversion, which would turn -1 into 4294967295.
    return manager && length >= 0 && manager->WriteHiddenData(data, static_cast<uint32_t>(length));
}

bool USBAdapter::ReadHiddenData(void* buffer, int* length)
{
    GenericUSBManager* manager = OpenedManager();
    if (!manager || !length)
        return false;
    // On entry length gives the room in the buffer; on return it holds the size the manager left
    // there, after a failure too.
    uint32_t size = static_cast<uint32_t>(*length);
    const bool ok = manager->ReadHiddenData(buffer, size);
    *length = static_cast<int>(size);
    return ok;
}
