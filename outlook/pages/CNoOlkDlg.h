#pragma once
// The pages the main window shows in place of a mail page whose program
// cannot be used here: CNoOlkDlg (template 155) for Outlook and
// CNoOutlookExpress (template 135) for Outlook Express. A title and a
// group box with the explanation. UI thread only.
#include "core/language/IMultilang.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/labels/PlumeLabel.h"

// What both pages share; the texts and page height differ.
class CNotAvailablePage : public PlumeDialog, public IMultilangSupport {
public:
    struct Texts {
        UINT title, group, text;
        int pageHeight;
    };

    CNotAvailablePage(UINT templateId, HWND parent, const Texts& texts);
    ~CNotAvailablePage() override;
    void Relabel() override;

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    HWND m_parent;
    Texts m_texts;
    PlumeLabel m_title;
    PlumeGroupBox m_group;
    PlumeLabel m_text;
};

class CNoOlkDlg : public CNotAvailablePage {
public:
    explicit CNoOlkDlg(HWND parent);
};

class CNoOutlookExpress : public CNotAvailablePage {
public:
    explicit CNoOutlookExpress(HWND parent);
};
