#pragma once
// The Device Information sub-page of the Settings page (template 146): the
// device's name, size, serial number and protection, and for each feature's
// data on the device the space it takes and the date of its last
// synchronisation or backup, then the space used and available and the
// public area. Recomputed on every show (no cache). UI thread only.
#include "core/language/IMultilang.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/pages/PlumeDialogTab.h"

#include <array>
#include <cstdint>
#include <string>

class AppConfiguration;
class CSyncProfile;
class IUSBAdapter;

class CInfoDlg : public PlumeDialogTab, public IMultilangSupport {
public:
    static constexpr int kRows = 17;

    // vista: the mail row measures the Windows Mail backups (else Outlook
    // Express's); settings: row 12, data encryption.
    CInfoDlg(CSyncProfile* profile, wchar_t driveLetter, bool vista, AppConfiguration* settings, HWND parent);
    ~CInfoDlg() override;

    void UpdateInfo();
    // The device adapter asked in place of the start-up window's.
    void UseAdapter(IUSBAdapter* adapter) { m_adapter = adapter; }
    void Relabel() override;
    std::uint64_t ClusterSize() const { return m_clusterSize; }
    // The value shown in the row of value control id ("" for another id).
    std::wstring ValueText(UINT valueId) const;

    static std::wstring ReadLastFolderSyncTime();
    static std::wstring ReadLastFolderSyncDate();

protected:
    bool OnInitDialog() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnShowWindow(bool show, UINT status);
    void SetValue(UINT valueId, const std::wstring& text);
    std::uint64_t FileSize(const std::wstring& path) const;
    std::uint64_t FolderSize(const std::wstring& folder) const;

    IUSBAdapter* Adapter() const;

    CSyncProfile* m_profile;
    IUSBAdapter* m_adapter = nullptr;
    wchar_t m_driveLetter;
    bool m_vista;
    AppConfiguration* m_settings;
    std::uint64_t m_clusterSize;
    std::array<std::wstring, kRows> m_values;
    std::array<PlumeLabel, kRows> m_names;
    std::array<PlumeLabel, kRows> m_valueLabels;
    PlumeGroupBox m_deviceGroup;
    PlumeGroupBox m_zentavoGroup;
};
