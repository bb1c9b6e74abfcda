// The harness's demo device E: described as a stick, for harness_stick_checks.py,
// which writes the tree, names it in the registry, sets ZENTAVO_PROBE_DIR and
// unplugs the stick with hostsim_device once probe.txt is there. Writes
// probe.txt (letter, drive type, capacity) and removal.txt (whether the
// adapter still had a device when the window heard of the removal).
// Skipped in ordinary runs.
#include "device/facade/SharedNotifier.h"
#include "device/tests/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void WriteProbe(const std::wstring& dir, const wchar_t* name, const std::string& text)
{
    const std::wstring temp = dir + L"\\" + name + L".tmp";
    FILE* file = _wfopen(temp.c_str(), L"wb");
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
    MoveFileExW(temp.c_str(), (dir + L"\\" + name).c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

TEST(HarnessStick, DemoDeviceIsTheCurrentStickUntilUnplugged)
{
    const wchar_t* dir = _wgetenv(L"ZENTAVO_PROBE_DIR");
    if (!dir)
        GTEST_SKIP() << "run by harness_stick_checks.py";
    SetUseSharedDeviceNotifier(true);
    {
        Recorder window;
        IUSBAdapter& adapter = *window.GetAdapter();
        ASSERT_TRUE(adapter.EnumerateDevices(true, nullptr));
        const std::string text = "letter " + std::string(1, static_cast<char>(adapter.GetCurrentDevice())) + "\n" +
                                 "type " + std::to_string(GetDriveTypeW(L"E:\\")) + "\n" +
                                 "capacity " + std::to_string(adapter.GetCapacity()) + "\n";
        WriteProbe(dir, L"probe.txt", text);
        ASSERT_TRUE(PumpUntil([&] { return !window.events.empty(); }, 120000)) << "the stick never left";
        WriteProbe(dir, L"removal.txt",
                   "events " + Joined(window.events) + "\nhad-device " +
                       (window.hasDeviceAtRemoval.at(0) ? "yes" : "no") + "\ncurrent " +
                       std::to_string(adapter.GetCurrentDevice()) + "\n");
    }
    SetUseSharedDeviceNotifier(false);
}
