#pragma once
// The My Documents page (template 124) of the File Synchronization
// container: the folder tree of My Documents on the computer or on the
// device, the direction and compression of the device copy, and
// Synchronize, which runs the ticked folders (sync kind 4) through the main
// window's run object under the modal progress dialog. The main window
// loads the tree (RefreshListIfNeeded) when it shows the page and before
// Sync All, which calls RunSync.
//
// UI thread; the loader's window work and the run's rebuild are posted
// here from their threads.
#include "core/language/IMultilang.h"
#include "platform/framework/threads/ThreadQueue.h"
#include "sync/engine/run/ISyncNotification.h"
#include "sync/pages/CMyDocumentsListCtrl.h"
#include "ui/buttons/CButtonTips.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/pictures/PlumePicture.h"

#include <functional>
#include <memory>

class CProfile;
class CSyncProfile;

class CMyDocumentsDlg : public PlumeDialogTab, public ISyncNotification, public IMultilangSupport {
public:
    CMyDocumentsDlg(CSyncProfile* run, HWND parent);
    ~CMyDocumentsDlg() override;

    // Before the window is created.
    void SetEncryptionSource(std::function<bool()> source) { m_tree.SetEncryptionSource(std::move(source)); }
    void SetControllerDevice(bool controller) { m_tree.SetControllerDevice(controller); }
    void SetBusyHandler(std::function<void(bool)> handler);

    // Loads the area's settings and the tree the first time.
    void RefreshListIfNeeded();
    // Synchronises the ticked folders under the progress dialog; true when
    // the run ended with no failure.
    bool RunSync();

    // The commands of the page's controls.
    void OnSynchronize();
    void OnShowComputer() { ShowView(CMyDocumentsListCtrl::kComputer, nullptr); }
    void OnShowDevice() { ShowView(CMyDocumentsListCtrl::kDevice, nullptr); }
    void OnToComputer() { SelectDirection(kToComputer); }
    void OnBothWays() { SelectDirection(kBothWays); }
    void OnToDevice() { SelectDirection(kToDevice); }
    void OnCompressionClicked();
    void OnCompressionPicture();

    // The rule of the selected direction: 1, 0 or 2.
    int SelectedRule() const;
    bool IsStale() const { return m_stale; }
    CMyDocumentsListCtrl& Tree() { return m_tree; }
    const std::wstring& ExplanationText() const { return m_explanation.GetText(); }

    // ISyncNotification, on the sync thread.
    void OnSyncFinished() override;
    void OnProfileSynced(CProfile*) override {}
    void Relabel() override;

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    static constexpr UINT kToComputer = 1034;
    static constexpr UINT kBothWays = 1035;
    static constexpr UINT kToDevice = 1036;

    static unsigned LoadWorker(void* self);
    // The steps of the loader, on its thread.
    void LoadAreaSettings();
    void CheckAreaArchive();
    void LoadView();
    void SelectDirection(UINT id);
    void UpdateDirectionText();
    void ApplyDirection();
    void ShowView(int side, const MyDocumentsScan* scan);
    void OnCloseMessage();
    void SetBusy(bool busy)
    {
        if (m_busy)
            m_busy(busy);
    }
    bool IsChecked(UINT id) const { return ::SendMessageW(::GetDlgItem(m_hwnd, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

    bool m_stale = true;
    bool m_computerView = true;
    CSyncProfile* m_run;
    std::unique_ptr<CProfile> m_area;
    CMyDocumentsListCtrl m_tree;
    PlumeGroupBox m_frame;
    PlumePicture m_compressionPicture;
    PlumeButton m_synchronize;
    PlumeButton m_hardDisk;
    PlumeButton m_device;
    PlumeButton m_compression;
    CButtonTips m_toComputer;
    CButtonTips m_bothWays;
    CButtonTips m_toDevice;
    PlumeLabel m_explanation;
    std::function<void(bool)> m_busy;
    fw::ThreadQueue m_ui;
};
