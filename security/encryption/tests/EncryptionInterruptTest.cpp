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
// ZENTAVO_CHANGE_KIND  write (default), rename or delete: the calls FAIL
//                      and END count
// ZENTAVO_CHANGE_ENC   0 for plain names; else encrypted files bear ".enc"
//                      from the first protection on, as in the program
// Without FAIL or END it prints "writes N", the calls of that kind the
// operation makes. change and remove start from the device protected under
// kOldPassword. The operations finish-protect, finish-change and
// finish-remove are the next run after a cut one: on the device as the cut
// run left it, under the password its rows name, the change once more
// (protect and change as a change to kNewPassword while the rows say on).
#include "EncryptionTestSupport.h"

#include "core/security/DataEncryptionPassword.h"
#include "security/encryption/PasswordVerifier.h"
#include "storage/filesystem/EncFileExtensionSetting.h"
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
    const wchar_t* encSetting = _wgetenv(L"ZENTAVO_CHANGE_ENC");
    const bool encNames = !encSetting || std::wcscmp(encSetting, L"0") != 0;
    // Row 7 is written before every encryption; the program then reloads
    // its flag from it.
    DataEncryptionChange change(settings, areas, [&](const std::wstring& text) { errors.push_back(text); },
                                [encNames] { EncFileExtensionSetting::Set(encNames); });
    ClearDataEncryptionPassword();

    std::wstring operation = op;
    const bool finishing = operation.rfind(L"finish-", 0) == 0;
    if (finishing) {
        operation = operation.substr(7);
        // The start-up of the next run: row 7 and the password the rows name.
        EncFileExtensionSetting::Set(encNames && std::wstring(settings.ReadSettingString(7, L"")) == L"1");
        const std::wstring row6 = settings.ReadSettingString(6, L"");
        for (const wchar_t* password : {kOldPassword, kNewPassword})
            if (PasswordMatchesStored(password, row6))
                SetDataEncryptionPassword(password);
    } else if (operation != L"protect") {
        ASSERT_TRUE(change.Protect(kOldPassword, L"old hint"));
    }

    store_test::FaultingCalls faults;
    const int failAt = EnvNumber(L"ZENTAVO_CHANGE_FAIL");
    const int endAt = EnvNumber(L"ZENTAVO_CHANGE_END");
    const wchar_t* kindName = _wgetenv(L"ZENTAVO_CHANGE_KIND");
    const std::wstring kind = kindName ? kindName : L"write";
    const store_test::FaultKind faultKind = kind == L"rename"   ? store_test::FaultKind::Rename
                                            : kind == L"delete" ? store_test::FaultKind::Delete
                                                                : store_test::FaultKind::Write;
    if (endAt > 0)
        faults.ArmEnd(faultKind, endAt);
    else
        faults.Arm(faultKind, failAt);
    const bool on = settings.ReadSettingInt(12, 0) != 0;
    bool done = false;
    if (finishing && operation == L"remove")
        done = !on || change.Remove();
    else if (finishing)
        done = on ? change.Change(kNewPassword, L"new hint") : change.Protect(kNewPassword, L"new hint");
    else if (operation == L"protect")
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
