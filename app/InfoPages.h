/*
 * Declares two dialogs that share one shape: each derives from PlumeDialog and IMultilangSupport
 * and overrides OnInitDialog and Relabel. Controls are held by value, so they are destroyed with
 * the dialog object, right after its destructor body. The about dialog also has its own message
 * map and keeps a text that callers can read.
 */
#pragma once
// The welcome page (template 139) and the about page (template 136) of the
// main window's page area. UI thread only.
#include "core/language/IMultilang.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/labels/PlumeHyperLink.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/pictures/PlumePicture.h"
#include "ui/edits/PlumeRichEdit.h"

#include <string>

// The maker's addresses that the about page links to.
inline constexpr wchar_t kMakerWebSite[] = L"https://www.zentavo.example/";
inline constexpr wchar_t kMakerOnlineHelp[] = L"https://www.zentavo.example/help/";

class CWelcomeDlg : public PlumeDialog, public IMultilangSupport {
public:
    explicit CWelcomeDlg(HWND parent);
    ~CWelcomeDlg() override;
    void Relabel() override;

protected:
    bool OnInitDialog() override;

private:
    PlumePicture m_picture;
};

class CWinAboutDlg : public PlumeDialog, public IMultilangSupport {
public:
    explicit CWinAboutDlg(HWND parent);
    ~CWinAboutDlg() override;
    void Relabel() override;
    // The reference points into the dialog: it must not be used after the dialog is gone, and a
    // later change of m_text shows through it.
    const std::wstring& GetAgreementText() const { return m_text; }

protected:
    bool OnInitDialog() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnCheckForUpdates();
    LRESULT OnLink(NMHDR* header);

    PlumePicture m_header;
    PlumeLabel m_version;
    PlumeLabel m_updateLabel;
    PlumeLabel m_agreementTitle;
    PlumeLabel m_notice;
    PlumeGroupBox m_updateGroup;
    PlumeHyperLink m_webSite;
    PlumeHyperLink m_help;
    PlumeButton m_update;
    PlumeRichEdit m_richEdit;
    std::wstring m_text;
};
