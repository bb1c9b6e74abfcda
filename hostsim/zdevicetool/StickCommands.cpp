/*
 * Carries out the commands for a USB stick named by its drive letter: identifying it, copying
 * sectors, formatting, partitioning, and its password, fingerprint and hidden data functions. A
 * command opens the stick through a Session, which picks the chip manager that does the work;
 * identification needs only a Stick. Results are printed as name=value text. The return value is 2
 * for wrong arguments, 1 for a stick that cannot be used or an operation that failed, and 0 for
 * success. Commands that lend the manager a FileManager take it back before it goes out of scope.
 */
#include "hostsim/zdevicetool/StickCommands.h"

#include "device/chipsets/ChipManagerFactory.h"
#include "device/chipsets/SpecificUSBChipsetSM.h"
#include "device/facade/USBNotifier.h"
#include "device/fat/FileManager.h"
#include "device/scsi/IDeviceIoPort.h"
#include "device/scsi/InfoManager.h"
#include "device/scsi/Sleeper.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Prints what the layer reports; never asks for a retry.
class PrintingNotifier : public IoJobNotifier {
public:
    // Only collects; the commands print the sums at the end. Kind 0 replaces the total, kind 1
    // adds to the steps, kind 3 notes a replug request, and other kinds are ignored.
    void NotifyProgress(int kind, int value, IDeviceNotification*) override
    {
        if (kind == 0)
            total = value;
        else if (kind == 1)
            steps += value;
        else if (kind == 3)
            replug = true;
    }
    bool NotifyError(int kind, int code, IDeviceNotification*) override
    {
        std::wprintf(L"error kind=%d code=%d\n", kind, code);
        // ZDEVICE_ANSWERS: the user's answers in turn (y retries), then no.
        const wchar_t* answers = _wgetenv(L"ZDEVICE_ANSWERS");
        // The length is checked before the index is used. With "yn" the first error answers true,
        // the second false, and later ones false because the answers have run out.
        const bool yes = answers && answered < std::wcslen(answers) && answers[answered] == L'y';
        ++answered;
        return yes;
    }
    void NotifyInfo(int, int width, int height, IDeviceNotification*) override
    {
        std::wprintf(L"image=%dx%d\n", width, height);
    }
    size_t answered = 0;
    long long steps = 0;
    int total = 0;
    bool replug = false;
};

// The stick behind a drive letter, opened as the adapter opens a volume.
class Stick {
public:
    // Takes exactly one letter: "e" opens \\.\E:, while "E:" is refused and leaves the stick
    // closed without a message. An empty text fails the first test, so the second character is not
    // read past its end.
    explicit Stick(const wchar_t* letter) : m_port(OpenDeviceIoPort())
    {
        if (!std::iswalpha(letter[0]) || letter[1] != 0)
            return;
        const wchar_t path[] = {L'\\', L'\\', L'.', L'\\', wchar_t(std::towupper(letter[0])), L':', 0};
        // Both sharing modes are needed because a mounted volume is normally in use by the system
        // and other programs.
        HANDLE handle = m_port->OpenPath(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         OPEN_EXISTING, 0);
        // The failure value is not stored, so null is the one sign of a closed stick that IsOpen
        // and the destructor have to test.
        if (handle == INVALID_HANDLE_VALUE)
            std::fwprintf(stderr, L"cannot open %ls (%lu)\n", path, GetLastError());
        else
            m_handle = handle;
    }
    ~Stick()
    {
        if (m_handle)
            m_port->Close(m_handle);
    }
    bool IsOpen() const { return m_handle != nullptr; }
    IDeviceIoPort& Port() { return *m_port; }
    HANDLE* Holder() { return &m_handle; }

    // Hands over the address of m_handle rather than its value, as Manager does with the factory.
    // Manager passes false for print, so that just its own line appears in the output.
    int Identify(int preset, bool print)
    {
        InfoManager info(*m_port, SystemSleeper());
        info.SetControllerType(preset);
        info.AttachDeviceHandle(&m_handle);
        std::wstring product, vendor, revision;
        const int type = info.Identify(product, vendor, revision);
        if (print)
            std::wprintf(L"type=%d vendor=\"%ls\" product=\"%ls\" revision=\"%ls\"\n", type, vendor.c_str(),
                         product.c_str(), revision.c_str());
        return type;
    }

    // The manager of the stick's family, or the unknown controller's when
    // this build has no manager for that family.
    GenericUSBManager* Manager(ChipManagerFactory& factory)
    {
        int type = Identify(controller_type::kDefault, false);
        // Null here means that identification found nothing to work with; the hand-picked type
        // below cannot override that.
        if (type == controller_type::kNotUsable)
            return nullptr;
        // A family that identification never names (KTC) is picked by hand.
        uint32_t picked = 0;
        if (const wchar_t* text = _wgetenv(L"ZDEVICE_CHIP_TYPE"); text && ParseNumber(text, picked))
            type = int(picked);
        // Comes after the override, so a hand-picked type without a manager in this build also
        // falls back to the unknown controller.
        if (!ChipManagerFactory::IsBuilt(type))
            type = controller_type::kUnknown;
        // The caller gets a plain pointer and must not delete it.
        GenericUSBManager* manager = factory.CreateChipManager(type, &m_handle).get();
        if (manager)
            std::wprintf(L"manager=%ls\n", manager->Traits().name);
        return manager;
    }

private:
    std::unique_ptr<IDeviceIoPort> m_port;
    HANDLE m_handle = nullptr;
};

// The stick's chip manager with a notifier that prints, for the sector
// and format commands.
struct Session {
    // Manager stays null when the stick did not open or is not usable, so commands must test it
    // before use.
    explicit Session(const wchar_t* letter) : stick(letter), factory(stick.Port(), SystemSleeper())
    {
        manager = stick.IsOpen() ? stick.Manager(factory) : nullptr;
        if (manager)
            manager->SetNotifier(&notifier);
    }
    // The order of these members matters: the factory is built with the stick's port, and it is
    // destroyed before the stick closes the handle.
    Stick stick;
    ChipManagerFactory factory;
    PrintingNotifier notifier;
    GenericUSBManager* manager = nullptr;
};

// Sector I/O in chunks of 128 sectors from the caller's buffer.
bool Transfer(GenericUSBManager& manager, bool write, uint32_t lba, uint32_t count, uint8_t* data)
{
    for (uint32_t done = 0; done < count;) {
        const uint32_t chunk = count - done < 128 ? count - done : 128;
        // Widened before the multiplication, so that in a 64-bit build the byte offset can exceed
        // 32 bits.
        uint8_t* at = data + size_t(done) * IScsiIo::kSectorSize;
        if (!(write ? manager.WriteSectors(lba + done, chunk, at) : manager.ReadSectors(lba + done, chunk, at))) {
            std::wprintf(L"result=failed lba=%u\n", lba + done);
            return false;
        }
        done += chunk;
    }
    return true;
}

}  // namespace

// Decimal only, and the whole text must be used: an empty text, "12k" and "0x10" are refused.
// 4294967295 is the largest value taken, 4294967296 is refused. On failure out keeps its value, so
// callers can preset a default.
bool ParseNumber(const wchar_t* text, uint32_t& out)
{
    wchar_t* end = nullptr;
    const unsigned long long value = std::wcstoull(text, &end, 10);
    if (!*text || *end || value > 0xFFFFFFFFull)
        return false;
    out = uint32_t(value);
    return true;
}

// The arguments start with the drive letter, not with the command's name. The optional second one
// replaces the default controller type given to the identification.
int IdentifyCommand(int argc, wchar_t** argv)
{
    uint32_t preset = controller_type::kDefault;
    if (argc < 1 || (argc > 1 && !ParseNumber(argv[1], preset)))
        return 2;
    Stick stick(argv[0]);
    if (!stick.IsOpen())
        return 1;
    return stick.Identify(int(preset), true) == controller_type::kNotUsable ? 1 : 0;
}

int ReadCommand(int argc, wchar_t** argv)
{
    uint32_t lba = 0, count = 0;
    if (argc != 4 || !ParseNumber(argv[1], lba) || !ParseNumber(argv[2], count))
        return 2;
    Session session(argv[0]);
    std::vector<uint8_t> data(size_t(count) * IScsiIo::kSectorSize);
    // The whole range is read before the output file is created, so a failed read leaves an
    // existing file as it was.
    if (!session.manager || !Transfer(*session.manager, false, lba, count, data.data()))
        return 1;
    FILE* file = _wfopen(argv[3], L"wb");
    const bool written = file && std::fwrite(data.data(), 1, data.size(), file) == data.size();
    if (file)
        std::fclose(file);
    std::wprintf(L"result=%ls\n", written ? L"ok" : L"failed");
    return written ? 0 : 1;
}

int WriteCommand(int argc, wchar_t** argv)
{
    uint32_t lba = 0;
    if (argc != 3 || !ParseNumber(argv[1], lba))
        return 2;
    // The input is read completely before the stick is opened, so a file that cannot be opened
    // leaves the device untouched.
    std::vector<uint8_t> data;
    FILE* file = _wfopen(argv[2], L"rb");
    if (!file) {
        std::fwprintf(stderr, L"cannot read %ls\n", argv[2]);
        return 1;
    }
    uint8_t buffer[4096];
    for (size_t read; (read = std::fread(buffer, 1, sizeof(buffer), file)) > 0;)
        data.insert(data.end(), buffer, buffer + read);
    std::fclose(file);
    // Rounds up to whole sectors: a file one byte longer than two sectors takes three. An empty
    // file gives zero sectors and counts as success.
    const uint32_t count = uint32_t((data.size() + IScsiIo::kSectorSize - 1) / IScsiIo::kSectorSize);
    // Fills the rest of the last sector with zeros, since Transfer reads whole sectors from the
    // buffer.
    data.resize(size_t(count) * IScsiIo::kSectorSize);
    Session session(argv[0]);
    if (!session.manager || !Transfer(*session.manager, true, lba, count, data.data()))
        return 1;
    std::wprintf(L"sectors=%u result=ok\n", count);
    return 0;
}

int LowFormatCommand(int argc, wchar_t** argv)
{
    if (argc < 1)
        return 2;
    Session session(argv[0]);
    if (!session.manager)
        return 1;
    // Declared after the session and so destroyed before it. The manager would be left with a
    // dangling pointer if it were not reset right after the format.
    FileManager files(&session.notifier);
    files.SetDevice(session.manager);
    // All arguments behind the drive letter are files handed to the format.
    for (int i = 1; i < argc; ++i)
        files.AddFile(argv[i]);
    session.manager->SetFileManager(&files);
    const bool ok = session.manager->LowLevelFormat(true);
    session.manager->SetFileManager(nullptr);
    std::wprintf(L"total=%d steps=%lld replug=%d\nresult=%ls\n", session.notifier.total, session.notifier.steps,
                 session.notifier.replug ? 1 : 0, ok ? L"ok" : L"failed");
    return ok ? 0 : 1;
}

namespace {

// The security commands' ending: "result=ok|failed", exit 0 or 1.
int Finish(bool ok)
{
    std::wprintf(L"result=%ls\n", ok ? L"ok" : L"failed");
    return ok ? 0 : 1;
}

// "name=value" of an option argument; false for anything else.
bool TakeOption(const wchar_t* arg, const wchar_t* name, std::wstring& value)
{
    // With the name "hint", "hint=abc" gives "abc", "hint=" gives an empty value and still counts
    // as taken, and "hints=x" is refused. Reading arg[length] is within bounds, because a matching
    // prefix leaves at least the terminator there.
    const size_t length = std::wcslen(name);
    if (std::wcsncmp(arg, name, length) != 0 || arg[length] != L'=')
        return false;
    value = arg + length + 1;
    return true;
}

}  // namespace

int OpenCommand(int argc, wchar_t** argv)
{
    if (argc != 1)
        return 2;
    Session session(argv[0]);
    if (!session.manager)
        return 1;
    // Serial, hint and flags are asked for only after Open succeeded; a failed open prints just
    // the result line.
    const bool ok = session.manager->Open();
    if (ok)
        std::wprintf(L"serial=\"%ls\" hint=\"%ls\" flags=%u\n", session.manager->GetSerial().c_str(),
                     session.manager->GetHint().c_str(), session.manager->GetSecurityFlags());
    return Finish(ok);
}

int LoginCommand(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    Session session(argv[0]);
    // Without a manager the command returns 1 and prints no result line, so a caller that reads
    // the output must look at the exit code too.
    return session.manager ? Finish(session.manager->Login(argv[1], 1)) : 1;
}

int LogoutCommand(int argc, wchar_t** argv)
{
    if (argc != 1)
        return 2;
    // Each command builds a new manager, so nothing an earlier command kept in memory is known
    // here.
    Session session(argv[0]);
    return session.manager ? Finish(session.manager->Logout(1)) : 1;
}

int SetPasswordCommand(int argc, wchar_t** argv)
{
    std::wstring current, hint;
    bool change = false;
    if (argc < 2)
        return 2;
    // An unknown argument ends the command before the stick is opened. Giving an option is what
    // selects the change, even with an empty value such as "current=".
    for (int i = 2; i < argc; ++i) {
        const bool taken = TakeOption(argv[i], L"current", current) || TakeOption(argv[i], L"hint", hint);
        if (!taken)
            return 2;
        change = true;
    }
    Session session(argv[0]);
    if (!session.manager)
        return 1;
    // With the current password (or a hint) the password is changed as the
    // adapter's chip job does it; otherwise set on the open device.
    return Finish(change ? session.manager->ChangePasswordChecked(current, argv[1], hint)
                         : session.manager->SetPassword(argv[1]));
}

int SetHintCommand(int argc, wchar_t** argv)
{
    if (argc != 2)
        return 2;
    Session session(argv[0]);
    return session.manager ? Finish(session.manager->SetHint(argv[1])) : 1;
}

int RepartitionCommand(int argc, wchar_t** argv)
{
    uint32_t secureKb = 0, cdKb = 0, mode = 0;
    if (argc < 4 || !ParseNumber(argv[1], secureKb) || !ParseNumber(argv[2], cdKb) || !ParseNumber(argv[3], mode))
        return 2;
    std::wstring current, password, hint, iso;
    std::vector<std::wstring> hostFiles;
    // Whatever is not one of the four options is taken as a host file, so a misspelt option name
    // ends up in the file list. If an option is repeated, the last one counts.
    for (int i = 4; i < argc; ++i)
        if (!TakeOption(argv[i], L"current", current) && !TakeOption(argv[i], L"password", password) &&
            !TakeOption(argv[i], L"hint", hint) && !TakeOption(argv[i], L"iso", iso))
            hostFiles.push_back(argv[i]);
    Session session(argv[0]);
    if (!session.manager)
        return 1;
    // Only managers derived from SpecificUSBChipsetSM can take an image; for others the option is
    // ignored without a message.
    if (!iso.empty())
        if (auto* sm = dynamic_cast<SpecificUSBChipsetSM*>(session.manager))
            sm->SetIsoImagePath(iso);
    FileManager files(&session.notifier);
    files.SetDevice(session.manager);
    for (const std::wstring& file : hostFiles)
        files.AddFile(file);
    session.manager->SetFileManager(&files);
    // The sizes come in as units of 1024 bytes and are widened before the multiplication: 4194304
    // becomes 4294967296, which no longer fits into 32 bits.
    const long answer = session.manager->Repartition(current, password, hint, uint64_t(secureKb) * 1024,
                                                     uint64_t(cdKb) * 1024, int(mode));
    session.manager->SetFileManager(nullptr);
    // Two answers mean success, and the printed value tells them apart. Any other answer is shown
    // as -1.
    const bool ok = answer == kChipDone || answer == kChipDoneReplug;
    // replug= is a request the manager sent itself; answer=1 leaves it to the caller.
    std::wprintf(L"total=%d steps=%lld answer=%ld replug=%d\n", session.notifier.total, session.notifier.steps,
                 ok ? answer : -1L, session.notifier.replug ? 1 : 0);
    return Finish(ok);
}

// The fingerprint sensor commands; each prints the security flags after it.
namespace {

// Needs a session with a manager. Callers run the operation while forming the ok argument or
// before, so the state printed here is the one after it.
int FingerFinish(Session& session, bool ok)
{
    std::wprintf(L"flags=0x%x loggedin=%d matched=%d\n", session.manager->GetSecurityFlags(),
                 session.manager->IsLoggedIn() ? 1 : 0, session.manager->GetMatchedFinger());
    return Finish(ok);
}

}  // namespace

int EnrollCommand(int argc, wchar_t** argv)
{
    uint32_t finger = 0;
    // The number is checked for its form only; whether such a finger exists is left to the
    // manager.
    if (argc != 2 || !ParseNumber(argv[1], finger))
        return 2;
    Session session(argv[0]);
    return session.manager ? FingerFinish(session, session.manager->EnrollFinger(int(finger))) : 1;
}

int VerifyCommand(int argc, wchar_t** argv)
{
    // The second argument may only be the word "abort"; anything else is refused before the stick
    // is opened.
    if (argc != 1 && !(argc == 2 && std::wcscmp(argv[1], L"abort") == 0))
        return 2;
    Session session(argv[0]);
    if (!session.manager)
        return 1;
    if (argc == 1)
        return FingerFinish(session, session.manager->VerifyFinger());
    // Abort from another thread while the capture waits: asked again until
    // the verification ends, since a capture may not have started yet.
    std::atomic<bool> done{false};
    // The thread uses session and done by reference, so it must be joined before either goes out
    // of scope.
    std::thread aborter([&] {
        while (!done) {
            session.manager->Abort();
            ::Sleep(200);
        }
    });
    const bool ok = session.manager->VerifyFinger();
    // Must come before the join, which would otherwise wait forever. The thread may still be in
    // its pause, so the join can take about 200 ms, and one more Abort can arrive after the
    // verification has ended.
    done = true;
    aborter.join();
    std::wprintf(L"cancelled=%d\n", session.manager->IsCancelled() ? 1 : 0);
    return FingerFinish(session, ok);
}

int DeleteFingersCommand(int argc, wchar_t** argv)
{
    uint32_t mask = 0;
    // The mask is given in decimal: 5 sets bits 0 and 2. It is passed on unchecked.
    if (argc != 2 || !ParseNumber(argv[1], mask))
        return 2;
    Session session(argv[0]);
    return session.manager ? FingerFinish(session, session.manager->DeleteFingers(mask)) : 1;
}

int HiddenDataCommand(int argc, wchar_t** argv)
{
    if (argc < 2)
        return 2;
    Session session(argv[0]);
    if (!session.manager)
        return 1;
    // A "write" with any other number of arguments falls through to the check for "read" below and
    // returns 2.
    if (std::wcscmp(argv[1], L"write") == 0 && argc == 3) {
        // The text's bytes as UTF-8, or LENGTH bytes of 'x' for "#LENGTH".
        std::string bytes;
        uint32_t length = 0;
        // "#10" writes ten times 'x'. A text such as "#abc" is no number, so it is written as it
        // stands.
        if (argv[2][0] == L'#' && ParseNumber(argv[2] + 1, length))
            bytes.assign(length, 'x');
        else
            for (const wchar_t* c = argv[2]; *c; ++c)
                bytes += char(*c);
        return Finish(session.manager->WriteHiddenData(bytes.data(), uint32_t(bytes.size())));
    }
    uint32_t length = 100;
    if (std::wcscmp(argv[1], L"read") != 0 || argc > 3 || (argc == 3 && !ParseNumber(argv[2], length)))
        return 2;
    // Never smaller than 100 bytes and filled with zeros, because the print below looks at up to
    // 100 bytes even if fewer were asked for.
    std::vector<char> buffer(length > 100 ? length : 100, 0);
    const bool ok = session.manager->ReadHiddenData(buffer.data(), length);
    // Shows the data up to its first zero byte and at most 100 characters, though length is
    // printed as requested. The temporary string lives until the end of this statement, so its
    // c_str() must not be kept in a variable.
    std::wprintf(L"length=%u data=\"%hs\"\n", length, ok ? std::string(buffer.data(), strnlen(buffer.data(), 100)).c_str() : "");
    return Finish(ok);
}
