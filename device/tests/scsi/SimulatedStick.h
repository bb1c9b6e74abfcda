#pragma once
// Test pieces for the controller layer: a tree of simulated flash sticks
// named by the registry value, the port that reaches them, their test
// controls, a sleeper that only records, and a notifier that records what
// the layer reports and answers error questions from a script.
#include "device/facade/USBNotifier.h"
#include "device/scsi/GenericUSBManager.h"
#include "device/scsi/IDeviceIoPort.h"
#include "device/scsi/Sleeper.h"
#include "device/tests/DeviceTestSupport.h"

#include <deque>
#include <string>
#include <vector>

class FakeSleeper : public ISleeper {
public:
    void Wait(DWORD milliseconds) override { waits.push_back(milliseconds); }
    std::vector<DWORD> waits;
};

class RecordingNotifier : public IoJobNotifier {
public:
    void NotifyProgress(int kind, int value, IDeviceNotification*) override
    {
        progress.push_back(std::to_string(kind) + ":" + std::to_string(value));
    }
    // The next scripted answer; false when the script is used up.
    bool NotifyError(int kind, int code, IDeviceNotification*) override
    {
        errors.push_back(std::to_string(kind) + ":" + std::to_string(code));
        if (always)
            return true;
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void NotifyInfo(int, int, int, IDeviceNotification*) override {}

    std::deque<bool> answers;
    bool always = false;
    std::vector<std::string> errors;
    std::vector<std::string> progress;
};

// One stick line set for the tree: the letter and the disk's extra keys.
std::string FlashStickText(const std::string& serial, char letter, const std::string& diskKeys);

class SimulatedSticks {
public:
    explicit SimulatedSticks(const std::string& treeText);
    ~SimulatedSticks();

    IDeviceIoPort& Port() { return *m_port; }
    // Opens "\\.\X:" as the adapter does; the handle goes when the sticks go.
    HANDLE& Open(char letter);
    // One test control line for the stick of that serial; its answer.
    std::string Control(const std::string& serial, const std::string& line);
    unsigned Sends(const std::string& serial) { return std::stoul(Control(serial, "sends")); }

private:
    DescribedTreeFile m_tree;
    std::unique_ptr<IDeviceIoPort> m_port;
    std::deque<HANDLE> m_handles;
};

// One stick P (serial in the tree text) and a manager of the given family
// over it, with a recording sleeper and notifier.
template <class Manager = GenericUSBManager>
struct StickUnderTest {
    StickUnderTest(const std::string& serial, const std::string& diskKeys, int type = 1)
        : serial(serial), sticks(FlashStickText(serial, 'P', diskKeys)), handle(sticks.Open('P')),
          manager(*FindChipTraits(type), sticks.Port(), sleeper)
    {
        manager.AttachDeviceHandle(&handle);
        manager.SetNotifier(&notifier);
    }
    std::string Control(const std::string& line) { return sticks.Control(serial, line); }
    unsigned Sends() { return sticks.Sends(serial); }
    // How many logged commands start with these CDB bytes ("F1 11").
    size_t Commands(const std::string& start)
    {
        const std::string log = Control("log");
        size_t count = 0;
        for (size_t at = 0; (at = log.find(start, at)) != std::string::npos; ++at)
            count += at == 0 || log[at - 1] == '\n';
        return count;
    }
    // Whether the manager asked for a re-plug itself.
    bool Replugs() const
    {
        for (const std::string& p : notifier.progress)
            if (p[0] == '3')
                return true;
        return false;
    }
    // The steps reported; total gets the sum of the announced totals.
    long Steps(long& total) const
    {
        long steps = 0;
        total = 0;
        for (const std::string& p : notifier.progress)
            if (p[0] == '0' || p[0] == '1')
                (p[0] == '0' ? total : steps) += std::stol(p.substr(2));
        return steps;
    }

    std::string serial;
    SimulatedSticks sticks;
    HANDLE& handle;
    FakeSleeper sleeper;
    RecordingNotifier notifier;
    Manager manager;
};
