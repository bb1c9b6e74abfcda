// The settings store: rows resolved to files, sections and keys.
#include "core/settings/AppConfiguration.h"
#include "core/security/DeviceSecurity.h"
#include "core/environment/EnvironmentMap.h"
#include "core/settings/SettingsTable.h"
#include "core/tests/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

// The store on a host file and a device file in two folders.
struct StoreFixture {
    StoreFixture(const std::wstring& hostRoot, const std::wstring& deviceRoot)
    {
        environment.Set(L"QVX_HOST_APPDATA_PATH", hostRoot + L"\\Vrokmar\\Zentavo");
        store.UseHostFile(environment);
        independentFile = deviceRoot + L"\\ZentavoSettings\\computerIndependent.ini";
        store.SetIndependentFile(independentFile.c_str());
        hostFile = hostRoot + L"\\Vrokmar\\Zentavo\\Zentavo.ini";
    }
    EnvironmentMap environment;
    AppConfiguration store;
    std::wstring hostFile;
    std::wstring independentFile;
};

std::wstring ReadIni(const std::wstring& file, const wchar_t* section, const wchar_t* key)
{
    wchar_t buffer[256] = {};
    GetPrivateProfileStringW(section, key, L"<missing>", buffer, 256, file.c_str());
    return buffer;
}

} // namespace

TEST(SettingsTable, RowsAndKinds)
{
    std::wstring key, section;
    bool dependent = true;
    AppConfiguration store;
    ASSERT_TRUE(store.ResolveRow(12, key, section, dependent));
    EXPECT_EQ(key, L"deviceUID");
    EXPECT_EQ(section, L"Settings");
    EXPECT_FALSE(dependent);
    ASSERT_TRUE(store.ResolveRow(0, key, section, dependent));
    EXPECT_EQ(section, L"Eula");
    EXPECT_TRUE(dependent);
    AppConfiguration u3(true);
    ASSERT_TRUE(u3.ResolveRow(0, key, section, dependent));
    EXPECT_FALSE(dependent);   // kind 2 goes to the device file in the U3 variant
    for (int unused : {-1, 1, 2, 3, 13, 14, 53})
        EXPECT_FALSE(store.ResolveRow(unused, key, section, dependent)) << unused;
    EXPECT_EQ(FindSettingsRow(51)->section, 7u);
    for (int row = 32; row < 51; ++row)   // no Deskbolt key is used twice
        EXPECT_NE(std::wstring(FindSettingsRow(row)->key), FindSettingsRow(51)->key);
    EXPECT_TRUE(IsDependentKind(kSettingsHostOrDependent, true));
    EXPECT_FALSE(IsDependentKind(kSettingsIndependent, false));
    EXPECT_TRUE(IsDependentKind(kSettingsIndependentOrDependent, true));
    EXPECT_FALSE(IsDependentKind(kSettingsIndependentOrDependent, false));
}

TEST(AppConfiguration, DefaultsAndFiles)
{
    AppConfiguration unconfigured;
    EXPECT_FALSE(unconfigured.IsConfigured(false));
    EXPECT_FALSE(unconfigured.IsConfigured(true));
    EXPECT_STREQ(unconfigured.ReadSettingString(5, L"hint"), L"hint");
    EXPECT_EQ(unconfigured.ReadSettingInt(4, -1), -1);
    EXPECT_FALSE(unconfigured.WriteSetting(5, L"x"));

    ScratchFolder host, device;
    StoreFixture fixture(host.Path(), device.Path());
    EXPECT_TRUE(fixture.store.IsConfigured(false));
    EXPECT_TRUE(fixture.store.IsConfigured(true));
    EXPECT_EQ(fixture.store.ReadSettingInt(12, 0), 0);    // no device file yet: encryption off
    EXPECT_EQ(fixture.store.ReadSettingInt(4, -1), -1);   // no language chosen
    EXPECT_STREQ(fixture.store.ReadSettingString(37, L""), L"");

    ASSERT_TRUE(fixture.store.WriteSetting(0, L"3.0.3.0;"));
    ASSERT_TRUE(fixture.store.WriteSetting(5, L"my hint"));
    EXPECT_EQ(ReadIni(fixture.hostFile, L"Eula", L"acceptedInVersions"), L"3.0.3.0;");
    EXPECT_EQ(ReadIni(fixture.independentFile, L"Settings", L"encryptionHint"), L"my hint");
    EXPECT_EQ(ReadIni(fixture.hostFile, L"Settings", L"encryptionHint"), L"<missing>");

    // Letters read as 0, leading digits count, a missing key gives the default.
    ASSERT_TRUE(fixture.store.WriteSetting(33, L"abc"));
    EXPECT_EQ(fixture.store.ReadSettingInt(33, 1), 0);
    ASSERT_TRUE(fixture.store.WriteSetting(33, L"42.5h"));
    EXPECT_EQ(fixture.store.ReadSettingInt(33, 1), 42);
    ASSERT_TRUE(fixture.store.WriteSetting(38, L"-48"));
    EXPECT_EQ(fixture.store.ReadSettingInt(38, 0), -48);

    // Rows 11 and 12 share a section; writing one leaves the other.
    ASSERT_TRUE(fixture.store.WriteSetting(11, L"1"));
    ASSERT_TRUE(fixture.store.WriteSetting(12, L"0"));
    EXPECT_EQ(fixture.store.ReadSettingInt(11, 0), 1);
    EXPECT_EQ(fixture.store.ReadSettingInt(12, 1), 0);

    // Two reads in a row on one thread share the buffer.
    LPCWSTR first = fixture.store.ReadSettingString(5, L"");
    LPCWSTR second = fixture.store.ReadSettingString(0, L"");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, L"3.0.3.0;");

    // A long value comes back cut to 8191 characters.
    const std::wstring longValue(9000, L'v');
    ASSERT_TRUE(fixture.store.WriteSetting(36, longValue.c_str()));
    EXPECT_EQ(wcslen(fixture.store.ReadSettingString(36, L"")), 8191u);

    // Another device: same host file, other device file.
    ScratchFolder otherDevice;
    fixture.store.SetIndependentFile((otherDevice.Path() + L"\\ZentavoSettings\\computerIndependent.ini").c_str());
    EXPECT_STREQ(fixture.store.ReadSettingString(0, L""), L"3.0.3.0;");
    EXPECT_STREQ(fixture.store.ReadSettingString(5, L""), L"");
}

TEST(AppConfiguration, U3VariantUsesTheComputerDependentFile)
{
    ScratchFolder device;
    AppConfiguration store(true);
    const std::wstring dependent = device / L"ZentavoSettings\\PC0105\\computerDependent.ini";
    const std::wstring independent = device / L"ZentavoSettings\\computerIndependent.ini";
    store.SetDependentFile(dependent.c_str());
    store.SetIndependentFile(independent.c_str());
    ASSERT_TRUE(store.WriteSetting(28, L"1"));
    ASSERT_TRUE(store.WriteSetting(4, L"3"));
    EXPECT_EQ(ReadIni(dependent, L"Sigilbox", L"SigilboxUserOption"), L"1");
    EXPECT_EQ(ReadIni(independent, L"Settings", L"lang"), L"3");
}

// Workers read settings while the user-interface thread reads others: each
// thread's text stays its own until that thread reads again.
TEST(AppConfiguration, ThreadsReadIntoTheirOwnBuffers)
{
    ScratchFolder host, device;
    StoreFixture fixture(host.Path(), device.Path());
    ASSERT_TRUE(fixture.store.WriteSetting(5, L"device hint"));
    ASSERT_TRUE(fixture.store.WriteSetting(36, L"serial 1234"));
    std::atomic<int> wrong{0};
    auto reader = [&](int row, const wchar_t* expected) {
        for (int i = 0; i < 300; ++i) {
            LPCWSTR text = fixture.store.ReadSettingString(row, L"");
            Sleep(0);
            if (wcscmp(text, expected) != 0)
                ++wrong;
        }
    };
    std::thread a(reader, 5, L"device hint"), b(reader, 36, L"serial 1234");
    a.join();
    b.join();
    EXPECT_EQ(wrong, 0);
}

// Threads come and go (workers of the progress dialogs); the buffer each
// one read into must go with it.
TEST(AppConfiguration, AThreadsReadBufferIsFreedWhenItEnds)
{
    ScratchFolder host, device;
    StoreFixture fixture(host.Path(), device.Path());
    ASSERT_TRUE(fixture.store.WriteSetting(5, L"device hint"));
    fixture.store.ReadSettingString(5, L"");   // this thread's own buffer stays
    const long before = AppConfiguration::LiveReadBuffers();
    struct Job {
        AppConfiguration* store;
        bool read;
    } job{&fixture.store, false};
    auto entry = [](void* parameter) -> DWORD {
        auto* job = static_cast<Job*>(parameter);
        job->read = wcscmp(job->store->ReadSettingString(5, L""), L"device hint") == 0;
        return 0;
    };
    for (int i = 0; i < 20; ++i) {
        HANDLE thread = CreateThread(nullptr, 0, entry, &job, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
        CloseHandle(thread);
        ASSERT_TRUE(job.read);
    }
    std::thread worker([&] { fixture.store.ReadSettingString(5, L""); });
    worker.join();
    EXPECT_EQ(AppConfiguration::LiveReadBuffers(), before);
}

// Writes every row into a host file and a device file. With
// ZENTAVO_CORE_EXPORT set, the files stay in C:\<name> and E:\<name> for the
// check script, which reads them with Python's configparser.
TEST(AppConfiguration, WritesEveryRow)
{
    wchar_t exportName[128] = {};
    const bool keep = GetEnvironmentVariableW(L"ZENTAVO_CORE_EXPORT", exportName, 128) > 0;
    std::unique_ptr<ScratchFolder> host, device;
    std::wstring hostRoot, deviceRoot;
    if (keep) {
        hostRoot = std::wstring(L"C:\\") + exportName;
        deviceRoot = std::wstring(L"E:\\") + exportName;
    } else {
        host = std::make_unique<ScratchFolder>();
        device = std::make_unique<ScratchFolder>(L"E:\\");
        hostRoot = host->Path();
        deviceRoot = device->Path();
    }
    DeviceSecurity::Instance().SetDataDriveLetter(L'E');
    StoreFixture fixture(hostRoot, deviceRoot);
    for (int row = 0; row < kSettingsRowCount; ++row) {
        if (!FindSettingsRow(row))
            continue;
        const std::wstring value = L"row-" + std::to_wstring(row);
        ASSERT_TRUE(fixture.store.WriteSetting(row, value.c_str())) << row;
        EXPECT_EQ(fixture.store.ReadSettingString(row, L""), value);
    }
    DeviceSecurity::Instance().SetDataDriveLetter(L'_');
    EXPECT_TRUE(Exists(fixture.hostFile));
    EXPECT_TRUE(Exists(fixture.independentFile));
}
