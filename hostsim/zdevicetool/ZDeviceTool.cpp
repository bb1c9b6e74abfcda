// zdevice-tool: drives the device layer over simulated sticks and image files.
//
//   zdevice-tool list LETTER
//       what the light adapter sees of one drive letter: "letter=E serial=...
//       vid=0781 pid=5567 letters=E", exit 1 when the letter is no USB stick
//   zdevice-tool fat-format IMAGE FIRST COUNT
//       lays a FAT file system onto sectors FIRST..FIRST+COUNT-1 of IMAGE
//   zdevice-tool fat-copy IMAGE FIRST COUNT HOSTFILE...
//       copies host files into the area's root (an older copy is replaced)
//   zdevice-tool fat-delete IMAGE FIRST COUNT NAME...
//       deletes files from the area's root by name
//
//   zdevice-tool identify LETTER [PRESET]
//       the controller type of the stick behind the letter and its INQUIRY
//       texts: "type=6 vendor="..." product="..." revision="..."" (PRESET:
//       the preset controller type, 1 takes every signature as unknown)
//   zdevice-tool read LETTER LBA COUNT OUTFILE
//   zdevice-tool write LETTER LBA HOSTFILE
//       sector I/O through the stick's chip manager (the unknown
//       controller's where the family's is not built), "manager=NAME"
//   zdevice-tool low-format LETTER [HOSTFILE...]
//       FORMAT UNIT, the progress poll, one FAT volume over the whole stick
//       and the host files in its root: "total=T steps=N replug=1"
//   zdevice-tool open LETTER | logout LETTER
//   zdevice-tool login LETTER PASSWORD | set-hint LETTER HINT
//   zdevice-tool set-password LETTER PASSWORD [current=PW] [hint=TEXT]
//       the chip manager's security operations on the stick (with current=
//       or hint= a change of the password after a login with the current)
//   zdevice-tool repartition LETTER SECUREKB CDKB MODE [current=PW]
//                [password=PW] [hint=TEXT] [iso=FILE] [HOSTFILE...]
//       lays the stick's areas (MODE 2: the CD area from the ISO file) and
//       writes the host files: "total=T steps=N answer=0|1 replug=0|1"
//       (answer 1: the stick must be re-plugged; replug 1: the manager
//       asked for it itself)
//   zdevice-tool enroll LETTER FINGER | verify LETTER [abort]
//   zdevice-tool delete-fingers LETTER MASK
//   zdevice-tool hidden-data LETTER write TEXT|#LENGTH | read [LENGTH]
//       the fingerprint sensor operations (the vendor sensor library beside
//       the tool), each ending with "flags=0x... loggedin=0|1 matched=BIT";
//       ZDEVICE_ANSWERS=yn... answers the questions in turn (y: try again)
// The stick commands print "error kind=K code=C" for every error the layer
// reports (answered: no retry) and end with "result=ok" or "result=failed".
//
// Every image command writes only inside the named area (others are refused
// and reported as "guard=N first=LBA+COUNT"), prints "steps=N" (progress
// steps reported) and "writes=N", and ends with 0 when every operation
// succeeded. ZDEVICE_FAIL_WRITE=N fails the Nth sector write.
// ZDEVICE_CHIP_TYPE=N makes the stick commands use the manager of
// controller type N whatever identification says (KTC: 8).
#include "device/facade/USBNotifier.h"
#include "device/fat/FatFormatter.h"
#include "device/fat/FileManager.h"
#include "device/light/UsbAdapterLight.h"
#include "hostsim/imageio/ImageScsiIo.h"
#include "hostsim/zdevicetool/StickCommands.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>

namespace {

class CountingNotifier : public IoJobNotifier {
public:
    void NotifyProgress(int kind, int value, IDeviceNotification*) override
    {
        if (kind == 1)
            steps += value;
    }
    bool NotifyError(int, int, IDeviceNotification*) override { return true; }
    void NotifyInfo(int, int, int, IDeviceNotification*) override {}
    long long steps = 0;
};

int Usage()
{
    std::fwprintf(stderr, L"usage: zdevice-tool list LETTER\n"
                          L"       zdevice-tool fat-format IMAGE FIRST COUNT\n"
                          L"       zdevice-tool fat-copy IMAGE FIRST COUNT HOSTFILE...\n"
                          L"       zdevice-tool fat-delete IMAGE FIRST COUNT NAME...\n"
                          L"       zdevice-tool identify LETTER [PRESET]\n"
                          L"       zdevice-tool read LETTER LBA COUNT OUTFILE\n"
                          L"       zdevice-tool write LETTER LBA HOSTFILE\n"
                          L"       zdevice-tool low-format LETTER [HOSTFILE...]\n"
                          L"       zdevice-tool open|logout LETTER\n"
                          L"       zdevice-tool login|set-password|set-hint LETTER TEXT\n"
                          L"       zdevice-tool set-password LETTER PW [current=PW] [hint=TEXT]\n"
                          L"       zdevice-tool enroll LETTER FINGER | verify LETTER [abort]\n"
                          L"       zdevice-tool delete-fingers LETTER MASK\n"
                          L"       zdevice-tool hidden-data LETTER write TEXT|#LENGTH | read [LENGTH]\n"
                          L"       zdevice-tool repartition LETTER SECUREKB CDKB MODE [current=PW] [password=PW]"
                          L" [hint=TEXT] [iso=FILE] [HOSTFILE...]\n");
    return 2;
}

int List(const wchar_t* letter)
{
    if (!std::iswalpha(letter[0]))
        return Usage();
    UsbAdapterLight* adapter = UsbAdapterLight::AcquireInstance();
    int code = 1;
    if (adapter->EnumerateDevices(true, nullptr) && adapter->SelectDevice(letter[0])) {
        wchar_t letters[27] = {};
        adapter->GetDriveLetters(letters, 26);
        const DeviceHandle device = adapter->GetCurrentDevice();
        std::wprintf(L"letter=%lc serial=%ls vid=%04x pid=%04x letters=%ls\n", static_cast<wint_t>(device),
                     adapter->GetSerialNumber(), static_cast<unsigned>(adapter->GetVendorId(device)),
                     static_cast<unsigned>(adapter->GetProductId(device)), letters);
        code = 0;
    } else {
        std::wprintf(L"letter=%lc none\n", static_cast<wint_t>(std::towupper(letter[0])));
    }
    adapter->Release();
    return code;
}

}  // namespace

// The commands on drive letters: name and handler of the arguments after it.
struct StickCommand {
    const wchar_t* name;
    int (*run)(int argc, wchar_t** argv);
};
const StickCommand kStickCommands[] = {
    {L"identify", &IdentifyCommand},
    {L"read", &ReadCommand},
    {L"write", &WriteCommand},
    {L"low-format", &LowFormatCommand},
    {L"open", &OpenCommand},
    {L"login", &LoginCommand},
    {L"logout", &LogoutCommand},
    {L"set-password", &SetPasswordCommand},
    {L"set-hint", &SetHintCommand},
    {L"repartition", &RepartitionCommand},
    {L"enroll", &EnrollCommand},
    {L"verify", &VerifyCommand},
    {L"delete-fingers", &DeleteFingersCommand},
    {L"hidden-data", &HiddenDataCommand},
};

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wcscmp(argv[1], L"list") == 0)
        return List(argv[2]);
    for (const StickCommand& command : kStickCommands)
        if (argc >= 3 && std::wcscmp(argv[1], command.name) == 0) {
            const int code = command.run(argc - 2, argv + 2);
            return code == 2 ? Usage() : code;
        }
    if (argc < 5)
        return Usage();
    const std::wstring command = argv[1];
    uint32_t first = 0, count = 0;
    if (!ParseNumber(argv[3], first) || !ParseNumber(argv[4], count))
        return Usage();
    hostsim::ImageScsiIo device(argv[2]);
    if (!device.IsOpen()) {
        std::fwprintf(stderr, L"cannot open %ls (%lu)\n", argv[2], GetLastError());
        return 1;
    }
    device.SetGuard(first, count);
    if (const wchar_t* failAt = _wgetenv(L"ZDEVICE_FAIL_WRITE"))
        device.FailWrite(unsigned(std::wcstoul(failAt, nullptr, 10)));
    CountingNotifier notifier;
    bool ok = true;
    if (command == L"fat-format" && argc == 5) {
        FatFormatter formatter(&device, &notifier);
        std::wprintf(L"planned=%d\n", formatter.GetStepCount(count));
        ok = formatter.Format(first, count);
    } else if (command == L"fat-copy" || command == L"fat-delete") {
        FileManager files(&notifier);
        files.SetDevice(&device);
        ok = files.SelectArea(first);
        for (int i = 5; ok && i < argc; ++i) {
            if (command == L"fat-copy") {
                // As a copy into an area does: an older copy goes first.
                const wchar_t* name = wcsrchr(argv[i], L'\\');
                files.DeleteFile(name ? name + 1 : argv[i]);
                ok = files.WriteFile(argv[i], 0);
            } else {
                ok = files.DeleteFile(argv[i]);
            }
            if (!ok)
                std::fwprintf(stderr, L"failed: %ls\n", argv[i]);
        }
    } else {
        return Usage();
    }
    std::wprintf(L"steps=%lld writes=%u\n", notifier.steps, device.Writes());
    if (device.GuardHits() != 0)
        std::wprintf(L"guard=%u first=%ls\n", device.GuardHits(), device.FirstGuardHit().c_str());
    std::wprintf(L"result=%ls\n", ok ? L"ok" : L"failed");
    return ok && device.GuardHits() == 0 ? 0 : 1;
}
