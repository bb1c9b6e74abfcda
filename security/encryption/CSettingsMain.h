#pragma once
// The page behind the main window's "Security Settings" button: a row of
// tab buttons over the security pages the current device supports. On a
// device without a known controller that is the encryption settings page
// alone. UI thread.
#include "core/language/IMultilang.h"
#include "ui/pages/PageContainer.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/labels/PlumeLabel.h"

#include <cstdint>
#include <functional>
#include <vector>

class AppConfiguration;

class CSettingsMain : public PlumeDialog, public IMultilangSupport {
public:
    struct Device {
        bool controller = false;        // g_bControllerDevice
        uint32_t capabilities = 0;      // 0x10 re-partitioning, 0x10000 fingerprint sensor
    };
    // makeEncryptionPage makes page 150 with the container as its parent;
    // makeDevicePage makes the controller device's pages (122, 148) and
    // answers null for a page it does not make (an empty page stands in).
    using DevicePageMaker = std::function<PageDialog*(UINT pageId, HWND frame)>;
    CSettingsMain(HWND parent, Device device, std::function<PageDialog*(HWND)> makeEncryptionPage,
                  DevicePageMaker makeDevicePage = {});
    ~CSettingsMain() override;

    void ShowPage(UINT pageId);
    PageDialog* GetPage(UINT pageId) const { return m_pages.FindPage(pageId); }
    void Relabel() override;

    // The pages and tab buttons, left to right, for a device.
    static std::vector<UINT> PagesFor(Device device);
    static std::vector<UINT> TabsFor(Device device);
    static UINT FirstPage(Device device);

protected:
    bool OnInitDialog() override;
    FW_DECLARE_MESSAGE_MAP()
    void OnTab(UINT id);
    void OnTabSettings() { OnTab(1298); }
    void OnTabAdvanced() { OnTab(1299); }
    void OnTabEncryption() { OnTab(1300); }
    void OnTabFinger() { OnTab(1447); }
    void OnDestroy();

private:
    void CreatePages();
    PlumeButton* TabFor(UINT buttonId);

    HWND m_parent;
    Device m_device;
    std::function<PageDialog*(HWND)> m_makeEncryptionPage;
    DevicePageMaker m_makeDevicePage;
    PageContainer m_pages;
    PlumeLabel m_title;
    PlumeButton m_tabs[4];   // 1298, 1299, 1300, 1447
};
