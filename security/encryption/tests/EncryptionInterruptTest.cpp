// For encryption_change_checks.py: one encryption change over a device the
// check built, cut by a failed write or by the process ending at a write
// the check picks. The check then reads every file and the settings rows
// with outside tools.
//
// ZENTAVO_CHANGE_ROOT  the device (data, settings, rows\computerIndependent.ini)
// ZENTAVO_CHANGE_OP    protect | change | remove
// ZENTAVO_CHANGE_FAIL  the write (counted from 1 within the operation) that
//                      fails, as on a full device
// ZENTAVO_CHANGE_END   the write at which the process ends, as when the
//                      device is pulled
// Without FAIL or END it prints "writes N", the writes of the operation.
// change and remove start from the device protected under kOldPassword.
#include "EncryptionTestSupport.h"

#include "core/security/DataEncryptionPassword.h"
#include "storage/tests/FaultingCalls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr const wchar_t* kOldPassword = L"Alt-Kennwort 1";
constexpr const wchar_t* kNewPassword = L"Neu-Kennwort 2";

int EnvNumber(const wchar_t* name)
{
    const wchar_t* value = _wgetenv(name);
    return value ? static_cast<int>(std::wcstol(value, nullptr, 10)) : 0;
}

} // namespace

TEST(EncryptionOnDisk, InterruptedForTheOutsideCheck)
{
    const wchar_t* root = _wgetenv(L"ZENTAVO_CHANGE_ROOT");
    const wchar_t* op = _wgetenv(L"ZENTAVO_CHANGE_OP");
    if (!root || !op)
        GTEST_SKIP() << "only for the outside check";
    LoadEnglishTexts();
    AreaDevice device(root);
    AppConfiguration settings;
    settings.SetIndependentFile((device.root + L"\\rows\\computerIndependent.ini").c_str());
    settings.SetDependentFile((device.root + L"\\rows\\computerDependent.ini").c_str());
    CryptEngineAreas areas = AreaDevice::EngineAreas(settings);
    std::vector<std::wstring> errors;
    DataEncryptionChange change(settings, areas, [&](const std::wstring& text) { errors.push_back(text); }, [] {});
    ClearDataEncryptionPassword();

    const std::wstring operation = op;
    if (operation != L"protect")
        ASSERT_TRUE(change.Protect(kOldPassword, L"old hint"));

    store_test::FaultingCalls faults;
    const int failAt = EnvNumber(L"ZENTAVO_CHANGE_FAIL");
    const int endAt = EnvNumber(L"ZENTAVO_CHANGE_END");
    if (endAt > 0)
        faults.ArmEnd(store_test::FaultKind::Write, endAt);
    else
        faults.Arm(store_test::FaultKind::Write, failAt);
    bool done = false;
    if (operation == L"protect")
        done = change.Protect(kNewPassword, L"new hint");
    else if (operation == L"change")
        done = change.Change(kNewPassword, L"new hint");
    else if (operation == L"remove")
        done = change.Remove();
    else
        FAIL() << "unknown operation";
    const int writes = faults.Calls();
    const bool fired = faults.Fired();
    faults.Disarm();

    std::printf("writes %d\n", writes);
    for (const std::wstring& text : errors)
        std::printf("error: %ls\n", text.c_str());
    if (failAt > 0) {
        // A failure the operation met must come back as one, with a message.
        if (fired) {
            EXPECT_FALSE(done && errors.empty()) << "a failed write reported as success";
        }
    } else {
        EXPECT_TRUE(done);
        EXPECT_TRUE(errors.empty());
    }
    ClearDataEncryptionPassword();
}
