#pragma once
// The end-user agreement dialog (template 141) that the start-up shows until
// this version's agreement was accepted: Accept ends it with IDOK, Decline
// (also Escape and the close box) with IDCANCEL. UI thread only.
#include "core/language/IMultilang.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/edits/PlumeRichEdit.h"

#include <string>

class EulaDlg : public PlumeDialog, public IMultilangSupport {
public:
    explicit EulaDlg(HWND parent);
    ~EulaDlg() override;

    void Relabel() override;
    const std::wstring& GetAgreementText() const { return m_text; }

protected:
    bool OnInitDialog() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnDestroy();
    LRESULT OnLink(NMHDR* header);

    PlumeRichEdit m_richEdit;
    PlumeButton m_accept;
    PlumeButton m_decline;
    PlumeLabel m_title;
    PlumeLabel m_line1;
    PlumeLabel m_line2;
    std::wstring m_text;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
};
