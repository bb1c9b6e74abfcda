/*
 * Describes a simulated flash stick as device tree text, opens its volume through the device port
 * and passes test control lines to it by serial. The tree is set up before the port, and both
 * outlive the closing of the handles in the destructor. Handles sit in a deque, so a reference
 * given out stays good when more volumes are opened.
 */
#include "device/tests/scsi/SimulatedStick.h"

#include "device/light/DescribedTreeLibrary.h"

#include <gtest/gtest.h>

namespace {
using ControlFn = BOOL (*)(const wchar_t*, const wchar_t*, wchar_t*, DWORD);

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}
}  // namespace

std::string FlashStickText(const std::string& serial, char letter, const std::string& diskKeys)
{
    // The disk number is the letter's code less 60: 'P' is 80, so that stick becomes disk 20.
    return "device serial=" + serial + " vid=13fe pid=1d00\n" + "disk vendor=Vrokmar product=\"Flash " + serial +
           "\" serial=" + serial + " number=" + std::to_string(letter - 60) + " " + diskKeys + "\n" +
           "volume letter=" + std::string(1, letter) + " type=2\n";
}

SimulatedSticks::SimulatedSticks(const std::string& treeText) : m_tree(treeText), m_port(OpenDeviceIoPort()) {}

SimulatedSticks::~SimulatedSticks()
{
    for (HANDLE& handle : m_handles)
        if (handle)
            m_port->Close(handle);
}

HANDLE& SimulatedSticks::Open(char letter)
{
    const std::wstring path = L"\\\\.\\" + std::wstring(1, wchar_t(letter)) + L":";
    HANDLE handle = m_port->OpenPath(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     OPEN_EXISTING, 0);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << "open " << letter << " error " << GetLastError();
    // A failed open is kept as null, so the caller still gets a reference and the destructor skips
    // it.
    m_handles.push_back(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
    return m_handles.back();
}

std::string SimulatedSticks::Control(const std::string& serial, const std::string& line)
{
    static const auto control = DescribedTreeFunction<ControlFn>("HostSimFlash_Control");
    EXPECT_NE(control, nullptr) << "hostsim_devicetree.dll in the system folder";
    if (!control)
        return {};
    std::wstring answer(65536, L'\0');
    EXPECT_TRUE(control(Wide(serial).c_str(), Wide(line).c_str(), answer.data(), DWORD(answer.size())))
        << serial << ": " << line;
    answer.resize(wcslen(answer.c_str()));
    return std::string(answer.begin(), answer.end());
}
