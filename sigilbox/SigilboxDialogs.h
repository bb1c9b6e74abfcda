#pragma once
// The three dialogs of sigilbox.dll, each from its template in the library's
// own resources, run modally by the exports over the caller's window. Each
// listens to the library's language service from construction to
// destruction and sets its texts again at every switch.
#include "core/language/IMultilang.h"
#include "platform/framework/dialogs/Dialog.h"
#include "platform/framework/controls/ListView.h"
#include "platform/framework/windows/Module.h"

#include <string>

namespace sigilbox {

// A library dialog that relabels itself (Relabel also runs as it opens).
class CLibraryDialog : public fw::Dialog, public IMultilangSupport {
public:
    CLibraryDialog(UINT templateId, HWND parent);
    ~CLibraryDialog() override;
    CLibraryDialog(const CLibraryDialog&) = delete;
    CLibraryDialog& operator=(const CLibraryDialog&) = delete;

protected:
    bool OnInitDialog() override;
};

// The report list of both list dialogs: no behaviour of its own.
class CListViewCtrl_ddx : public fw::ListView {};

// Base of the two list dialogs: the site columns, the list filled through
// GetNextSite, the size limits and the big icon.
class CSiteListDialog : public CLibraryDialog {
public:
    using CLibraryDialog::CLibraryDialog;

    static constexpr int kMinTrackWidth = 350;
    static constexpr int kMinTrackHeight = 250;
    static constexpr int kMaxTrackWidth = 750;
    static constexpr int kMaxTrackHeight = 550;

protected:
    bool OnInitDialog() override;
    void Relabel() override;
    // Loads site_list for this dialog (the iterator then reads it).
    virtual void LoadSites() = 0;
    // Places the controls for a client area of cx by cy.
    virtual void Layout(int cx, int cy) = 0;
    // Refills the list, keeping the selection at its index (clamped).
    void FillList();
    int SelectedRow() const;

    CListViewCtrl_ddx m_list;

private:
    void OnSize(UINT type, int cx, int cy);
    LRESULT OnGetMinMaxInfo(WPARAM, LPARAM lParam);

    FW_DECLARE_MESSAGE_MAP()
};

class CSelectReplaceDlg : public CSiteListDialog {
public:
    enum Mode { kSaveMode = 1, kChooseMode = 2 };

    explicit CSelectReplaceDlg(HWND parent);
    void SetMode(int mode, const std::wstring& url);
    int ChosenSiteId() const noexcept { return m_chosenSiteId; }

    void Relabel() override;

protected:
    void LoadSites() override;
    void Layout(int cx, int cy) override;
    void OnOK() override;

private:
    void OnAddNew();
    void OnChoose();

    int m_mode = kSaveMode;
    std::wstring m_url;
    int m_chosenSiteId = 0;

    FW_DECLARE_MESSAGE_MAP()
};

class CConfigDlg : public CSiteListDialog {
public:
    explicit CConfigDlg(HWND parent);

    void Relabel() override;

protected:
    void LoadSites() override;
    void Layout(int cx, int cy) override;

private:
    void OnRemoveSelected();

    FW_DECLARE_MESSAGE_MAP()
};

class CAboutDlg : public CLibraryDialog {
public:
    explicit CAboutDlg(HWND parent);

    void Relabel() override;
};

} // namespace sigilbox
