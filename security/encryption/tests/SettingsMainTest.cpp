// The Security Settings container's pages and tabs for each kind of device.
#include "security/encryption/CSettingsMain.h"
#include "security/encryption/EncryptionPagesRes.h"

#include <gtest/gtest.h>

TEST(SettingsMain, PagesTabsAndFirstPageByDevice)
{
    struct Case {
        bool controller;
        uint32_t capabilities;
        std::vector<UINT> pages, tabs;
        UINT first;
    };
    const Case cases[] = {
        {true, 0x10 | 0x10000, {122, 465, 148}, {IDC_SETTINGS_TAB_FINGER, IDC_SETTINGS_TAB_SETTINGS, IDC_SETTINGS_TAB_ADVANCED}, 465},
        {true, 0x10, {122, 148}, {IDC_SETTINGS_TAB_SETTINGS, IDC_SETTINGS_TAB_ADVANCED}, 122},
        {true, 0x10000, {122, 465}, {IDC_SETTINGS_TAB_FINGER, IDC_SETTINGS_TAB_SETTINGS}, 465},
        {true, 0, {122}, {IDC_SETTINGS_TAB_SETTINGS}, 122},
        // Capabilities do not matter without a known controller.
        {false, 0x10 | 0x10000, {150}, {IDC_SETTINGS_TAB_ENCRYPTION}, 150},
    };
    for (const Case& c : cases) {
        const CSettingsMain::Device device{c.controller, c.capabilities};
        EXPECT_EQ(CSettingsMain::PagesFor(device), c.pages) << c.controller << " " << c.capabilities;
        EXPECT_EQ(CSettingsMain::TabsFor(device), c.tabs) << c.controller << " " << c.capabilities;
        EXPECT_EQ(CSettingsMain::FirstPage(device), c.first) << c.controller << " " << c.capabilities;
    }
}
