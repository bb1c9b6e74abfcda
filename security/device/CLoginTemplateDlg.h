#pragma once
// What the two dialogs on template 123 share (the device password dialog
// and the data-encryption password prompt): the skinned caption with the
// program's icon, the 423 x 187 window, the controls placed, bound and
// skinned, Login as the default button, the place on the open-dialog
// stack and the labels. UI thread only.
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/edits/PlumeEditBox.h"
#include "ui/labels/PlumeHyperLink.h"
#include "ui/labels/PlumeLabel.h"

class CLoginTemplateDlg : public PlumeDialog {
protected:
    explicit CLoginTemplateDlg(HWND parent);
    ~CLoginTemplateDlg() override;

    // Everything above, with the focus on the password edit; false.
    bool OnInitDialog() override;
    // Sets the texts of the controls and the caption in the current language.
    void RelabelControls();

    PlumeLabel m_intro;
    PlumeLabel m_editCaption;
    PlumeLabel m_hintLine;
    PlumeLabel m_settingsLine;
    PlumeEditBox m_password;
    PlumeButton m_login;
    PlumeButton m_cancel;
    PlumeHyperLink m_reminder;
    PlumeHyperLink m_settingsLink;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnDestroy();

    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
};
